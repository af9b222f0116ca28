/*
 * Matches what the caller wants, a sleep lock or none, with a request that is answered later.
 * hold() notes the wish and asks logind unless a lock or a request already exists; the answer's
 * handler keeps the descriptor, or closes it if release() came first. A failure is logged and
 * leaves no lock, so a later hold() asks again.
 */
#include "logind_sleep.h"

#include "logger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zx {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
// A logind that does not answer within this is taken for absent.
constexpr int kCallTimeoutMs = 5000;

}  // namespace

LogindSleep::LogindSleep(QObject* parent) : QObject(parent) {}

LogindSleep::~LogindSleep() { closeLock(); }

bool LogindSleep::connectToBus() {
    // Without this, each hold() that gets here would subscribe again and one sleep would be
    // announced several times.
    if (connected_) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        unavailable(QStringLiteral("no system bus: ") + bus.lastError().message());
        return false;
    }
    // The slot is named as text: renaming it or changing its parameter still compiles, but the
    // signal no longer arrives.
    bus.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                SLOT(onPrepareForSleep(bool)));
    connected_ = true;
    return true;
}

// Warns the first time and drops to debug afterwards, as each further hold() may fail the same
// way.
void LogindSleep::unavailable(const QString& why) {
    auto log = logger("power");
    const std::string text = "the phone is not signed out before the system sleeps: " + why.toStdString();
    if (saidAbsent_) {
        log->debug("{}", text);
        return;
    }
    saidAbsent_ = true;
    log->warn("{}", text);
}

void LogindSleep::hold() {
    wanted_ = true;
    // The bus comes last, so it is not touched when a lock or a request exists. With hold(),
    // release(), hold() before the answer, the third call returns here and the first request's
    // lock is kept.
    if (lock_ >= 0 || asking_ || !connectToBus()) return;
    asking_ = true;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Zirvex Phone") << QStringLiteral("Signs the phone out before sleep")
         << QStringLiteral("delay");
    // As a child of this object the watcher goes with it, so the handler cannot run on a destroyed
    // LogindSleep.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        // Cleared before the error check, or one failed request would block all later ones.
        asking_ = false;
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answered;
        if (reply.isError()) {
            unavailable(reply.error().message());
            return;
        }
        // Our own descriptor, closed on exec: a program the phone starts
        // must not keep the system awake.
        lock_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        // A failed duplication leaves -1, the same value as no lock, so closeLock() does nothing.
        if (lock_ < 0) logger("power")->warn("cannot keep the sleep lock: {}", std::strerror(errno));
        if (!wanted_) closeLock();  // let go while it was on its way
    });
}

void LogindSleep::release() {
    wanted_ = false;
    closeLock();
}

void LogindSleep::closeLock() {
    if (lock_ < 0) return;
    ::close(lock_);
    // Makes a second close harmless: the number may by then belong to another open file.
    lock_ = -1;
}

void LogindSleep::onPrepareForSleep(bool sleeping) { emit prepareForSleep(sleeping); }

}  // namespace zx
