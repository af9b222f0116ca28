#pragma once
// Sleep and wake: while the phone runs it holds a lock that delays the
// system's sleep; when sleep comes, the page is told (it signs out) and the
// lock is let go as soon as the page says it is ready, or after
// kPageWaitMs, whichever comes first; at wake a new lock is taken and the
// page is told.  The system's side (logind on Linux) sits behind
// `SystemSleep` and the timer behind `Later`, so the rules run without a bus
// or an event loop.

#include "command_table.h"
#include "result.h"
#include "shared_limits.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zx {

// The lock that delays the system's sleep.  Both calls return at once.
class SystemSleep {
public:
    virtual ~SystemSleep() = default;
    // Takes a lock; without a sleep service nothing is held and nothing fails.
    virtual void hold() = 0;
    // Lets the lock go (one still on its way is let go as it arrives).
    virtual void release() = 0;
};

class SleepDelay {
public:
    // The longest the system's sleep waits for the page.
    static constexpr int kPageWaitMs = limits::kSleepWaitMs;

    // Runs `work` once after `ms`, on the calling thread.
    using Later = std::function<void(int ms, std::function<void()> work)>;
    // Hands the page {} on "host://sleep" or "host://wake".
    using Publish = std::function<void(const std::string& channel, const Json& payload)>;

    SleepDelay(SystemSleep& system, Later later, Publish publish);
    SleepDelay(const SleepDelay&) = delete;
    SleepDelay& operator=(const SleepDelay&) = delete;

    // Takes the first lock.
    void start();
    // The system is about to sleep (true) or has woken (false).
    void prepareForSleep(bool sleeping);

    // The page's request, on the main thread:
    //   sleep_ready {}  (signed out: the system may sleep now)
    const CommandTable& requests() const { return requests_; }

private:
    void hold();
    void letSleep();

    SystemSleep& system_;
    Later later_;
    Publish publish_;
    CommandTable requests_;
    bool held_ = false;        // a lock asked for and not let go since
    bool waiting_ = false;     // sleep comes and waits for the page
    std::uint64_t sleeps_ = 0; // which sleep a timer belongs to
};

}  // namespace zx
