// The object the page reaches, without a web view: an offscreen application.
#include "host_bridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QThreadPool>

#include <vector>

namespace zx {
namespace {

class Bridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "host_bridge_test";
        static char* argv[] = {name, nullptr};
        static auto* app = new QApplication(argc, argv);
        (void)app;
    }
    void SetUp() override {
        QObject::connect(&bridge, &HostBridge::replied, [this](int id, bool ok, const QString& json) {
            replies.push_back({id, ok, json});
        });
        QObject::connect(&bridge, &HostBridge::delivered, [this](int, const QString&, const QString& payload) {
            delivered.push_back(payload);
        });
    }

    struct Reply {
        int id;
        bool ok;
        QString json;
        bool operator==(const Reply&) const = default;
    };
    CommandTable table;
    Dispatcher dispatcher{table, [](Dispatcher::Task) {}};
    QThreadPool workers;
    HostBridge bridge{dispatcher, workers};
    std::vector<Reply> replies;
    std::vector<QString> delivered;
};

TEST_F(Bridge, alertShowsItsTextAsItIs) {
    const QString text = QStringLiteral("<b>bold</b> & <a href=\"https://x\">link</a>");
    bridge.showMessage(text);
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QMessageBox*>(widget)) box = found;
    ASSERT_NE(box, nullptr);
    QLabel* shown = nullptr;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->text() == text) shown = label;
    ASSERT_NE(shown, nullptr) << "the text, markup and all";
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    box->close();
}

TEST_F(Bridge, publishesOnlyJsonText) {
    bridge.listen(1, QStringLiteral("linphone:event"));
    const QString good = QStringLiteral(R"({"type":"MessageReceived","text":"half \ud83d"})");
    bridge.publishFromPage(2, QStringLiteral("linphone:event"), good);
    bridge.publishFromPage(3, QStringLiteral("linphone:event"), QStringLiteral("{bad"));
    bridge.publishFromPage(4, QStringLiteral("linphone:event"), QStringLiteral("undefined"));
    bridge.publishFromPage(5, QStringLiteral("linphone:event"), QString());  // no payload: null
    QCoreApplication::processEvents();

    const QString refusal = QStringLiteral("\"the payload is not JSON text: nothing was published\"");
    EXPECT_EQ(replies, (std::vector<Reply>{{1, true, "0"}, {2, true, "null"}, {3, false, refusal},
                                           {4, false, refusal}, {5, true, "null"}}));
    EXPECT_EQ(delivered, (std::vector<QString>{good, QStringLiteral("null")}));
}

TEST_F(Bridge, attentionRequestsReachOnlyTheirOwnTable) {
    bridge.attention(1, QStringLiteral("call_ringing"), QStringLiteral("{}"));  // none set: refused
    CommandTable requests;
    requests.add("call_ringing", RunsOn::MainThread, [](const Args& args) { return Result::ok(args.string("call")); });
    Dispatcher attention(requests, [](Dispatcher::Task) {});
    bridge.setAttention(&attention);
    bridge.attention(2, QStringLiteral("call_ringing"), QStringLiteral(R"({"call":"a"})"));
    bridge.attention(3, QStringLiteral("cmd_get_history"), QStringLiteral("{}"));
    bridge.invoke(4, QStringLiteral("call_ringing"), QStringLiteral(R"({"call":"a"})"));
    QCoreApplication::processEvents();

    EXPECT_EQ(replies, (std::vector<Reply>{
                           {1, false, QStringLiteral("\"the desktop's attention is not available\"")},
                           {2, true, QStringLiteral("\"a\"")},
                           {3, false, QStringLiteral("\"Command cmd_get_history not found\"")},
                           {4, false, QStringLiteral("\"Command call_ringing not found\"")},
                       }));
}

TEST_F(Bridge, shellRequestsReachOnlyTheirOwnTable) {
    bridge.shell(1, QStringLiteral("shell_status"), QStringLiteral("{}"));  // none set: refused
    CommandTable shellRequests;
    shellRequests.add("shell_settings", RunsOn::MainThread, [](const Args& args) {
        return Result::ok(args.boolean("keep_running"));
    });
    CommandTable attentionRequests;
    attentionRequests.add("call_ringing", RunsOn::MainThread, [](const Args&) { return Result::ok(); });
    Dispatcher shell(shellRequests, [](Dispatcher::Task) {});
    Dispatcher attention(attentionRequests, [](Dispatcher::Task) {});
    bridge.setShell(&shell);
    bridge.setAttention(&attention);
    bridge.shell(2, QStringLiteral("shell_settings"), QStringLiteral(R"({"keep_running":false})"));
    bridge.shell(3, QStringLiteral("call_ringing"), QStringLiteral("{}"));
    bridge.attention(4, QStringLiteral("shell_settings"), QStringLiteral(R"({"keep_running":false})"));
    bridge.invoke(5, QStringLiteral("shell_settings"), QStringLiteral(R"({"keep_running":false})"));
    QCoreApplication::processEvents();

    EXPECT_EQ(replies, (std::vector<Reply>{
                           {1, false, QStringLiteral("\"the desktop shell is not available\"")},
                           {2, true, QStringLiteral("false")},
                           {3, false, QStringLiteral("\"Command call_ringing not found\"")},
                           {4, false, QStringLiteral("\"Command shell_settings not found\"")},
                           {5, false, QStringLiteral("\"Command shell_settings not found\"")},
                       }));
}

TEST_F(Bridge, contactsRequestsReachOnlyTheirOwnTable) {
    bridge.contacts(1, QStringLiteral("contacts_get"), QStringLiteral(R"({"id":1})"));  // none set: refused
    CommandTable contactsRequests;
    contactsRequests.add("contacts_get", RunsOn::MainThread, [](const Args& args) { return Result::ok(args.integer("id")); });
    CommandTable shellRequests;
    shellRequests.add("shell_settings", RunsOn::MainThread, [](const Args&) { return Result::ok(); });
    Dispatcher contacts(contactsRequests, [](Dispatcher::Task) {});
    Dispatcher shell(shellRequests, [](Dispatcher::Task) {});
    bridge.setContacts(&contacts);
    bridge.setShell(&shell);
    bridge.contacts(2, QStringLiteral("contacts_get"), QStringLiteral(R"({"id":7})"));
    bridge.contacts(3, QStringLiteral("shell_settings"), QStringLiteral("{}"));
    bridge.shell(4, QStringLiteral("contacts_get"), QStringLiteral(R"({"id":7})"));
    bridge.invoke(5, QStringLiteral("contacts_get"), QStringLiteral(R"({"id":7})"));
    QCoreApplication::processEvents();

    EXPECT_EQ(replies, (std::vector<Reply>{
                           {1, false, QStringLiteral("\"contacts are not available\"")},
                           {2, true, QStringLiteral("7")},
                           {3, false, QStringLiteral("\"Command shell_settings not found\"")},
                           {4, false, QStringLiteral("\"Command contacts_get not found\"")},
                           {5, false, QStringLiteral("\"Command contacts_get not found\"")},
                       }));
}

}  // namespace
}  // namespace zx
