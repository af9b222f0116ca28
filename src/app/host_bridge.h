#pragma once
// The object the page reaches over QWebChannel: command calls, the event
// relay, the shell facilities the page may use (opening links, the message
// box, reading deep links), and the requests of the host's narrow tables (the
// attention, the tray, the contacts, ...) through one slot.  Nothing else of
// the shell is offered.

#include "command_table.h"
#include "request_registry.h"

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
    // `requests` holds the narrow tables, registered before or after the
    // bridge is made.  `workers` also opens links, which waits for the
    // system's opener.
    HostBridge(const Dispatcher& dispatcher, const RequestRegistry& requests, QThreadPool& workers,
               QObject* parent = nullptr);
    ~HostBridge() override;

    // Publishes to every subscription of the channel, as the page's own
    // publications are.  Safe from any thread: delivery happens on the
    // bridge's.
    void publish(const QString& channel, const QString& payloadJson);
    void setDeepLinks(const QStringList& links);
    void setDialogParent(QWidget* parent) { dialogParent_ = parent; }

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
    // A request of the narrow table `table` (ZXHost.<table>.request in the page).
    void request(int callId, const QString& table, const QString& name, const QString& argsJson);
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
    // Hands a reply, from the main thread or a worker, to the main thread.
    Dispatcher::Reply replyLater(int callId) const;

    struct ReplyTarget;
    const Dispatcher& dispatcher_;
    const RequestRegistry& requests_;
    QThreadPool& workers_;
    std::shared_ptr<ReplyTarget> target_;
    std::map<int, QString> subscriptions_;  // id -> channel
    int nextSubscription_ = 0;
    QStringList deepLinks_;
    QWidget* dialogParent_ = nullptr;
};

}  // namespace zx
