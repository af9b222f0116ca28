/*
 * Turns keyed notices into Notify calls on the session bus, and the service's signals back into
 * keys. show() marks the key's entry as sending and waits for the service's capabilities; send()
 * then makes the call, and its reply stores the id and sends a notice queued meanwhile. A key has
 * at most one Notify under way, so a replacement can carry the id the server gave. entries_ leads
 * from key to state and keys_ from server id to key, and the two must change together.
 */
#include "desktop_notifications.h"

#include "logger.h"
#include "qt_text.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace zx {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDesktopEntry = QStringLiteral("com.zirvex.phone");
const QString kAppName = QStringLiteral("Zirvex Phone");
// A service that does not answer within this is taken for absent.
constexpr int kCallTimeoutMs = 5000;

QDBusMessage method(const QString& name) { return QDBusMessage::createMethodCall(kService, kPath, kInterface, name); }

void logUnavailable(const QString& doing, const QDBusError& error) {
    logger("notifications")->debug("{}: {}", doing.toStdString(), error.message().toStdString());
}

}  // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {}

bool DesktopNotifications::connectToBus() {
    // Stays false after a failure, so the next show() tries the bus again; once true, the signals
    // are not connected a second time, which would deliver them twice.
    if (connected_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logUnavailable(QStringLiteral("no session bus"), bus.lastError());
        return false;
    }
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onClosed(uint, uint)));
    connected_ = true;
    return true;
}

// Callers arriving while GetCapabilities is under way join the waiting list, so one call answers
// them all. Once known, the answer is kept and `then` runs before this returns.
void DesktopNotifications::withBodyMarkupKnown(std::function<void()> then, std::function<void()> otherwise) {
    if (bodyMarkup_) {
        then();
        return;
    }
    waitingForCapabilities_.push_back({std::move(then), std::move(otherwise)});
    if (askingCapabilities_) return;
    askingCapabilities_ = true;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(method(QStringLiteral("GetCapabilities")), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QStringList> reply = *call;
        askingCapabilities_ = false;
        // No service answering: nothing to show now; the next notification asks again.
        if (reply.isError())
            logUnavailable(QStringLiteral("no notification service"), reply.error());
        else
            bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
        // Moved out before the callbacks run: one that asks again then adds to a new list, not to
        // the one being walked.
        auto waiting = std::move(waitingForCapabilities_);
        waitingForCapabilities_.clear();
        // Tests whether an answer is there, not what it says: a server that reads no markup holds
        // false here and still gets `then`.
        for (auto& [then, otherwise] : waiting) bodyMarkup_ ? then() : otherwise();
    });
}

void DesktopNotifications::show(const QString& key, const Notice& notice) {
    if (!connectToBus()) return;
    Entry& entry = entries_[key];
    // Also takes back a withdrawal made while a Notify is on its way: the entry still exists then,
    // and its reply goes on to the queued notice.
    entry.wanted = true;
    if (entry.sending) {
        entry.next = notice;  // replaces the one on its way once that has an id
        return;
    }
    // Set before the wait, so that another show() queues its notice. `entry` must not be used past
    // this point, as the callbacks may run at once and erase it.
    entry.sending = true;
    withBodyMarkupKnown([this, key, notice] { send(key, notice); }, [this, key] {
        entries_[key].sending = false;
        forget(key);
    });
}

void DesktopNotifications::send(const QString& key, const Notice& notice) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    // Withdrawn while the capabilities were being asked. No Notify has gone out for this entry, so
    // there is no id to close.
    if (!it->wanted) {
        it->sending = false;
        forget(key);
        return;
    }
    QStringList actions;
    // The service takes actions as one flat list, identifier and label by turns: "default", "Open"
    // is a single action.
    for (const auto& [action, label] : notice.actions) actions << qtText(action) << qtText(label);
    QVariantMap hints;
    // The specification wants urgency as a byte, 1 for normal and 2 for critical; a plain int
    // would go out as another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(notice.critical ? 2 : 1));
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    if (!notice.category.empty()) hints.insert(QStringLiteral("category"), qtText(notice.category));
    // The value is there by now, since send() is reached only after the server has answered.
    // Escaping for a server without markup would show the user "&amp;" for "&".
    const std::string body = *bodyMarkup_ ? escapeBodyMarkup(notice.body) : notice.body;

    QDBusMessage call = method(QStringLiteral("Notify"));
    // The order and types are those of Notify's signature. An id of 0 asks for a new notification,
    // another one replaces that notification; a timeout of 0 means it does not expire, -1 leaves
    // it to the server.
    call << kAppName << it->id << kDesktopEntry << qtText(notice.summary) << qtText(body) << actions << hints
         << (notice.persistent ? 0 : -1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        QDBusPendingReply<uint> reply = *answered;
        // Looked up afresh, because entries added or removed during the call may have invalidated
        // the earlier iterator.
        auto it = entries_.find(key);
        if (it == entries_.end()) return;
        it->sending = false;
        if (reply.isError()) {
            logUnavailable(QStringLiteral("notification not shown"), reply.error());
        } else {
            // A server may answer a replacement with a new id. If 7 was replaced and 9 comes back,
            // 7 leaves keys_, so that a late signal for 7 no longer finds this key.
            if (it->id && it->id != reply.value()) keys_.remove(it->id);
            it->id = reply.value();
            keys_.insert(it->id, key);
        }
        if (!it->wanted) {
            if (it->id) close(it->id);
            forget(key);
        } else if (it->next) {
            // The queued notice is taken out before sending; left in place, the next reply would
            // find it and send it again without end.
            Notice next = *it->next;
            it->next.reset();
            it->sending = true;
            send(key, next);
        } else if (!it->id) {
            // Refused with nothing on screen. An entry that still has an id stays, as the earlier
            // notification may still be showing.
            forget(key);
        }
    });
}

void DesktopNotifications::withdraw(const QString& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    it->wanted = false;
    it->next.reset();
    if (it->sending) return;  // closed once the server has answered with its id
    if (it->id) close(it->id);
    forget(key);
}

void DesktopNotifications::close(uint id) {
    QDBusMessage call = method(QStringLiteral("CloseNotification"));
    call << id;
    QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs);
}

void DesktopNotifications::forget(const QString& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    if (it->id) keys_.remove(it->id);
    entries_.erase(it);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action) {
    // An id not in keys_, such as that of another program's notification, gives an empty key and
    // is dropped.
    const QString key = keys_.value(id);
    if (!key.isEmpty()) emit actionInvoked(key, action);
}

void DesktopNotifications::onClosed(uint id, uint) {
    const QString key = keys_.take(id);
    auto it = entries_.find(key);
    if (key.isEmpty() || it == entries_.end() || it->id != id) return;
    it->id = 0;
    // With a Notify under way the entry has to stay: its reply needs it to store the new id or to
    // send the queued notice.
    if (!it->sending) entries_.erase(it);
}

}  // namespace zx
