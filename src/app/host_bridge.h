#pragma once
// The object the page reaches over QWebChannel: command calls, the event
// relay, and the shell facilities the page may use (opening links, the
// message box, reading deep links, the attention, tray and contacts requests).
// Nothing else of the shell is offered.

#include "command_table.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class QThreadPool;
class QWidget;

namespace zx {

class HostBridge : public QObject {
    Q_OBJECT
public:
    // `workers` also opens links, which waits for the system's opener.
    HostBridge(const Dispatcher& dispatcher, QThreadPool& workers, QObject* parent = nullptr);
    ~HostBridge() override;

    // Publishes to every subscription of the channel, as the page's own
    // publications are.
    void publish(const QString& channel, const QString& payloadJson);
    void setDeepLinks(const QStringList& links);
    void setDialogParent(QWidget* parent) { dialogParent_ = parent; }
    // The desktop's attention: the page's few requests about calls and
    // messages (Attention::requests()); without it they are refused.
    void setAttention(const Dispatcher* requests) { attention_ = requests; }
    // The tray, closing into it and starting at login: the page's two
    // requests (DesktopShell::requests()); without it they are refused.
    void setShell(const Dispatcher* requests) { shell_ = requests; }
    // The address book: the page's contacts requests (ContactRequests::requests());
    // without it they are refused.
    void setContacts(const Dispatcher* requests) { contacts_ = requests; }

    static bool isValidChannelName(const QString& channel);

public slots:
    void invoke(int callId, const QString& name, const QString& argsJson);
    void listen(int callId, const QString& channel);
    void unlisten(int subscriptionId);
    // Refuses a payload that is not JSON text: every listener parses it.
    void publishFromPage(int callId, const QString& channel, const QString& payloadJson);
    void openLink(const QString& address);
    // A message box with the text as it is, never read as markup.
    void showMessage(const QString& text);
    void currentDeepLinks(int callId);
    void attention(int callId, const QString& request, const QString& argsJson);
    void shell(int callId, const QString& request, const QString& argsJson);
    void contacts(int callId, const QString& request, const QString& argsJson);
    // Replies once every delivery queued before it has gone out: a barrier.
    void settle(int callId);
    // The page has handled "quitting" (see below).
    void readyToQuit();

signals:
    // `json` is the result, or the failure text as a JSON string when !ok.
    void replied(int callId, bool ok, const QString& json);
    void delivered(int subscriptionId, const QString& channel, const QString& payloadJson);
    // To the page: the program ends.  It takes in what is still on its way,
    // writes what it holds, and answers with readyToQuit().
    void quitting();
    // To the host, on readyToQuit().
    void pageSettled();

private:
    void reply(int callId, const Result& result);
    void dispatch(const Dispatcher& dispatcher, int callId, const QString& name, const QString& argsJson);
    // A narrow table's request, refused with `unavailable` while it is not set.
    void dispatchNarrow(const Dispatcher* requests, const char* unavailable, int callId, const QString& request,
                        const QString& argsJson);

    struct ReplyTarget;
    const Dispatcher& dispatcher_;
    QThreadPool& workers_;
    std::shared_ptr<ReplyTarget> target_;
    std::map<int, QString> subscriptions_;  // id -> channel
    int nextSubscription_ = 0;
    QStringList deepLinks_;
    QWidget* dialogParent_ = nullptr;
    const Dispatcher* attention_ = nullptr;
    const Dispatcher* shell_ = nullptr;
    const Dispatcher* contacts_ = nullptr;
};

}  // namespace zx
