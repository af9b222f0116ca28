// The object the page reaches, without a web view: an offscreen application.
#include "host_bridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QThreadPool>

#include <vector>

namespace zx {
namespace {

// Wires a HostBridge to a command table, a dispatcher and a worker pool, and records both of its
// signals, so a test can call the bridge as the page would and then compare everything that came
// back, in order.
class Bridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static too. The application is created once for the suite and is not deleted.
        static int argc = 1;
        static char name[] = "host_bridge_test";
        static char* argv[] = {name, nullptr};
        static auto* app = new QApplication(argc, argv);
        (void)app;
    }
    void SetUp() override {
        // With no context object the connection is direct: the lambda runs on the emitting thread.
        // The vectors have no lock, so they rely on the bridge emitting on the main thread.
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
        // Lets a test compare whole vectors of replies, which checks ids, outcomes, texts and
        // order at once.
        bool operator==(const Reply&) const = default;
    };
    // Runs the event loop until `done` or five seconds have passed.
    template <typename Done>
    void waitFor(Done done) {
        // The time limit turns a lost reply into a failed comparison in the caller instead of a
        // hang. Nothing is asserted here, so callers must check the result themselves.
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Declaration order matters: the objects below take earlier ones in their initializers, and
    // members are built from the top down and destroyed from the bottom up.
    CommandTable table;
    // Tasks handed to this runner are dropped. No test adds a command to `table`, so nothing here
    // depends on one running.
    Dispatcher dispatcher{table, [](Dispatcher::Task) {}};
    QThreadPool workers;
    // Unlike the dispatcher's runner, this one really starts the task on the pool, which the
    // worker test below needs.
    RequestRegistry requests{[this](Dispatcher::Task task) { workers.start(std::move(task)); }};
    HostBridge bridge{dispatcher, requests, workers};
    std::vector<Reply> replies;
    std::vector<QString> delivered;
};

TEST_F(Bridge, alertShowsItsTextAsItIs) {
    const QString text = QStringLiteral("<b>bold</b> & <a href=\"https://x\">link</a>");
    bridge.showMessage(text);
    QMessageBox* box = nullptr;
    // The box is looked up among the open windows, so showMessage has to return while the box is
    // still showing.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QMessageBox*>(widget)) box = found;
    ASSERT_NE(box, nullptr);
    QLabel* shown = nullptr;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->text() == text) shown = label;
    ASSERT_NE(shown, nullptr) << "the text, markup and all";
    // QLabel::text() gives back the source text even when it is rendered as rich text, so the
    // match above is not enough; the format shows that the tags are not interpreted.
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
    // The ids tie each reply to its call: 3 and 4 are refused with a reason, while 5, which had no
    // payload, succeeds and is delivered as `null`.
    EXPECT_EQ(replies, (std::vector<Reply>{{1, true, "0"}, {2, true, "null"}, {3, false, refusal},
                                           {4, false, refusal}, {5, true, "null"}}));
    EXPECT_EQ(delivered, (std::vector<QString>{good, QStringLiteral("null")}));
}

// Each table's requests through the one slot, the page's faces' names.
TEST_F(Bridge, narrowRequestsReachOnlyTheirOwnTable) {
    CommandTable attention, shell, contacts;
    attention.add("call_ringing", RunsOn::MainThread, [](const Args& args) { return Result::ok(args.string("call")); });
    shell.add("shell_settings", RunsOn::MainThread,
              [](const Args& args) { return Result::ok(args.boolean("keep_running")); });
    contacts.add("contacts_get", RunsOn::MainThread, [](const Args& args) { return Result::ok(args.integer("id")); });
    requests.addTable("attention", attention);
    requests.addTable("shell", shell);
    requests.addTable("contacts", contacts);

    // table, request, arguments -> reply
    const std::vector<std::tuple<QString, QString, QString, Reply>> cases = {
        {"attention", "call_ringing", R"({"call":"a"})", {0, true, "\"a\""}},
        {"shell", "shell_settings", R"({"keep_running":false})", {0, true, "false"}},
        {"contacts", "contacts_get", R"({"id":7})", {0, true, "7"}},
        {"shell", "call_ringing", "{}", {0, false, "\"Command call_ringing not found\""}},
        {"attention", "shell_settings", "{}", {0, false, "\"Command shell_settings not found\""}},
        {"contacts", "shell_settings", "{}", {0, false, "\"Command shell_settings not found\""}},
        {"recordings", "contacts_get", R"({"id":7})",
         {0, false, "\"the host has no table of requests named `recordings`\""}},
    };
    // The 0 in each case is a placeholder. Real ids count up from 1 in case order, so the expected
    // list can be rebuilt from the same table.
    int id = 0;
    for (const auto& [name, request, args, reply] : cases) bridge.request(++id, name, request, args);
    // invoke goes to the dispatcher's own empty table, so a name registered only in `contacts` is
    // not found there. After seven cases this call has id 8.
    bridge.invoke(++id, QStringLiteral("contacts_get"), QStringLiteral(R"({"id":7})"));
    QCoreApplication::processEvents();

    std::vector<Reply> expected;
    for (const auto& [name, request, args, reply] : cases)
        expected.push_back({int(expected.size()) + 1, reply.ok, reply.json});
    expected.push_back({id, false, QStringLiteral("\"Command contacts_get not found\"")});
    EXPECT_EQ(replies, expected);
}

// A store's request runs on a worker; its reply and what it publishes reach
// the page from the main thread, the publication first.
TEST_F(Bridge, aWorkersReplyAndPublicationGoOutOnTheMainThread) {
    CommandTable contacts;
    QThread* ranOn = nullptr;
    contacts.add("contacts_save", RunsOn::WorkerInOrder, [&](const Args&) {
        ranOn = QThread::currentThread();
        // Published from the worker before the command returns its result, so the page must see
        // the change before the reply.
        bridge.publish(QStringLiteral("contacts://changed"), QStringLiteral(R"({"change":"saved"})"));
        return Result::ok(1);
    });
    requests.addTable("contacts", contacts);
    std::vector<QString> order;
    QThread* emittedOn = nullptr;
    QObject::connect(&bridge, &HostBridge::delivered, [&](int, const QString& channel, const QString&) {
        order.push_back(channel);
        emittedOn = QThread::currentThread();
    });
    QObject::connect(&bridge, &HostBridge::replied, [&](int id, bool, const QString&) {
        order.push_back(QString::number(id));
        // One pointer vouches for both signals: a reply on another thread than the publication
        // clears it, and the last check then fails. The reply to listen comes before any
        // publication, when the pointer is still null.
        if (emittedOn != QThread::currentThread()) emittedOn = nullptr;
    });
    bridge.listen(1, QStringLiteral("contacts://changed"));
    bridge.request(2, QStringLiteral("contacts"), QStringLiteral("contacts_save"), QStringLiteral("{}"));
    // Two replies are due, one to listen and one to the save. The publication precedes the second,
    // so it needs no wait of its own.
    waitFor([&] { return replies.size() == 2; });

    EXPECT_EQ(order, (std::vector<QString>{"1", "contacts://changed", "2"}));
    EXPECT_EQ(delivered, std::vector<QString>{QStringLiteral(R"({"change":"saved"})")});
    EXPECT_NE(ranOn, QThread::currentThread());
    EXPECT_EQ(emittedOn, QThread::currentThread());
}

}  // namespace
}  // namespace zx
