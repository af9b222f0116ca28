#pragma once
// The system's sleep on Linux: logind (org.freedesktop.login1) on the system
// bus.  The lock is a delay inhibitor, a file descriptor that delays sleep
// until it is closed (or logind's own limit passes); PrepareForSleep says
// that sleep comes (true) or has passed (false).  Nothing touches the bus
// before the first hold(), and every call is asynchronous: without logind,
// nothing is held, one line is logged, and the phone runs on.  Another
// system supplies its own SystemSleep.

#include "sleep_delay.h"

#include <QObject>

namespace zx {

class LogindSleep : public QObject, public SystemSleep {
    Q_OBJECT
public:
    explicit LogindSleep(QObject* parent = nullptr);
    ~LogindSleep() override;

    void hold() override;
    void release() override;

signals:
    // logind's PrepareForSleep, heard from the first hold() on: sleep comes
    // (true) or has passed (false).
    void prepareForSleep(bool sleeping);

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    bool connectToBus();
    void unavailable(const QString& why);
    void closeLock();

    bool connected_ = false;
    bool wanted_ = false;     // hold() asked for a lock, release() has not let it go
    bool asking_ = false;     // an Inhibit is on its way
    bool saidAbsent_ = false; // the one line about a missing logind was logged
    int lock_ = -1;
};

}  // namespace zx
