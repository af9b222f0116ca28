/*
 * Turns calls from the page into work for the dispatcher or the request tables, and sends the
 * results back as signals carrying the caller's callId. Work handed over answers through a shared
 * target that may outlive the bridge, while calls settled here answer directly. Events take
 * another path: a publication is queued on the bridge's thread, then matched against the
 * subscriptions held at that moment. Worker replies, deliveries and settle() share that queue, so
 * they go out in the order they were posted.
 */
#include "host_bridge.h"

#include "json_reader.h"
#include "opener.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThreadPool>

#include <mutex>

namespace zx {

namespace {

// Invalid UTF-8 in a string becomes the replacement character; the default handler would throw
// here instead.
QString toJsonText(const Json& value) {
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

// Replies from workers go through this, so that a reply finishing after the
// bridge is gone is dropped instead of reaching a dead object.
struct HostBridge::ReplyTarget {
    // Held both while a reply is posted and while the destructor clears `bridge`, so the bridge
    // cannot go between the null check and the posting.
    std::mutex mutex;
    HostBridge* bridge = nullptr;
};

HostBridge::HostBridge(const Dispatcher& dispatcher, const RequestRegistry& requests, QThreadPool& workers,
                       QObject* parent)
    : QObject(parent),
      dispatcher_(dispatcher),
      requests_(requests),
      workers_(workers),
      target_(std::make_shared<ReplyTarget>()) {
    target_->bridge = this;
}

HostBridge::~HostBridge() {
    // Waits for a reply being posted right now. Those already queued are discarded by Qt together
    // with the bridge.
    std::lock_guard guard(target_->mutex);
    target_->bridge = nullptr;
}

bool HostBridge::isValidChannelName(const QString& channel) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9/:_-]+$"));
    return allowed.match(channel).hasMatch();
}

void HostBridge::reply(int callId, const Result& result) {
    // Wrapping the error in Json quotes and escapes it, so the page can parse both outcomes the
    // same way.
    emit replied(callId, result.isOk(), toJsonText(result.isOk() ? result.value() : Json(result.error())));
}

void HostBridge::invoke(int callId, const QString& name, const QString& argsJson) {
    dispatcher_.invoke(name.toStdString(), argsJson.toStdString(), replyLater(callId));
}

void HostBridge::request(int callId, const QString& table, const QString& name, const QString& argsJson) {
    requests_.invoke(table.toStdString(), name.toStdString(), argsJson.toStdString(), replyLater(callId));
}

// The closure shares `target_` and does not capture `this`, which may be gone when a worker
// answers.
Dispatcher::Reply HostBridge::replyLater(int callId) const {
    return [target = target_, callId](const Result& result) {
        // Called on the main thread or on a worker; the signal goes out on
        // the main thread either way.
        std::lock_guard guard(target->mutex);
        if (!target->bridge) return;
        // Queued even on the main thread, so reply() runs after the mutex is released and never
        // inside the call that produced the result.
        QMetaObject::invokeMethod(
            target->bridge, [bridge = target->bridge, callId, result] { bridge->reply(callId, result); },
            Qt::QueuedConnection);
    };
}

void HostBridge::listen(int callId, const QString& channel) {
    if (!isValidChannelName(channel)) {
        reply(callId, Result::fail("invalid channel name: " + channel.toStdString()));
        return;
    }
    // Ids count up from 0 and are not reused after unlisten(), so a late event cannot reach a
    // newer subscription.
    int id = nextSubscription_++;
    subscriptions_[id] = channel;
    reply(callId, Result::ok(id));
}

void HostBridge::unlisten(int subscriptionId) { subscriptions_.erase(subscriptionId); }

void HostBridge::publishFromPage(int callId, const QString& channel, const QString& payloadJson) {
    if (!isValidChannelName(channel)) {
        reply(callId, Result::fail("invalid channel name: " + channel.toStdString()));
        return;
    }
    // An empty payload is published as null, which listeners can parse.
    const QString payload = payloadJson.isEmpty() ? QStringLiteral("null") : payloadJson;
    if (!isJsonText(payload.toStdString())) {
        reply(callId, Result::fail("the payload is not JSON text: nothing was published"));
        return;
    }
    // The publisher hears of success before its own listeners get the event, which is still to be
    // queued.
    reply(callId, Result::ok());
    publish(channel, payload);
}

void HostBridge::publish(const QString& channel, const QString& payloadJson) {
    // Queued, so that delivery never happens inside the publishing call.
    QMetaObject::invokeMethod(
        this,
        [this, channel, payloadJson] {
            // Looked up at delivery, on the bridge's thread: a listener removed since the
            // publishing is skipped, one added since is served. Two subscriptions to one channel
            // get two deliveries.
            for (const auto& [id, subscribed] : subscriptions_)
                if (subscribed == channel) emit delivered(id, channel, payloadJson);
        },
        Qt::QueuedConnection);
}

void HostBridge::openLink(const QString& address) {
    std::string text = address.toStdString();
    if (!isOpenableAddress(text)) return;
    // The text is captured by value because the task outlives this call.
    workers_.start([text] { openAddress(text); });
}

void HostBridge::showMessage(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, dialogParent_);
    box->setTextFormat(Qt::PlainText);  // by default the box guesses, and shows markup as rich text
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();  // returns at once; the page does not wait for the box
}

void HostBridge::settle(int callId) {
    // After publish A, settle(7), publish B, the reply to 7 goes out behind A's deliveries and
    // ahead of B's.
    QMetaObject::invokeMethod(this, [this, callId] { reply(callId, Result::ok()); }, Qt::QueuedConnection);
}

void HostBridge::readyToQuit() { emit pageSettled(); }

// Replaces the earlier links. They are published for a page already listening and kept for one
// that asks later through currentDeepLinks().
void HostBridge::setDeepLinks(const QStringList& links) {
    deepLinks_ = links;
    Json list = Json::array();
    for (const auto& link : links) list.push_back(link.toStdString());
    publish(QStringLiteral("deep-link://new-url"), toJsonText(list));
}

// Reading does not clear the links: asking twice gives the same list, and no links give an empty
// array.
void HostBridge::currentDeepLinks(int callId) {
    Json list = Json::array();
    for (const auto& link : deepLinks_) list.push_back(link.toStdString());
    reply(callId, Result::ok(list));
}

}  // namespace zx
