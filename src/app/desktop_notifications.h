#pragma once
// The freedesktop notification service (org.freedesktop.Notifications) over
// the session bus.  Each notification is named by a key of ours; showing
// under a key again replaces it, withdrawing closes it.  Nothing touches the
// bus before the first notification, and every call is asynchronous: where
// no service runs, nothing shows, nothing fails and nothing waits.

#include "attention.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>
#include <optional>
#include <vector>

namespace zx {

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(QObject* parent = nullptr);

    void show(const QString& key, const Notice& notice);
    void withdraw(const QString& key);

signals:
    // The user chose `action` ("default" for the notification itself).
    void actionInvoked(const QString& key, const QString& action);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    struct Entry {
        uint id = 0;                  // the server's, 0 until it answered
        bool sending = false;         // a Notify is on its way
        bool wanted = true;           // false once withdrawn
        std::optional<Notice> next;   // shown once the one on its way is answered
    };

    bool connectToBus();
    // Runs `then` once the server has said whether it reads markup in
    // bodies, `otherwise` when no server answers.
    void withBodyMarkupKnown(std::function<void()> then, std::function<void()> otherwise);
    void send(const QString& key, const Notice& notice);
    void close(uint id);
    void forget(const QString& key);

    bool connected_ = false;
    // Whether the server reads markup in bodies; unknown until it said so.
    std::optional<bool> bodyMarkup_;
    bool askingCapabilities_ = false;
    std::vector<std::pair<std::function<void()>, std::function<void()>>> waitingForCapabilities_;
    QHash<QString, Entry> entries_;
    QHash<uint, QString> keys_;
};

}  // namespace zx
