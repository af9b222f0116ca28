#include "sleep_delay.h"

#include <utility>

namespace zx {

SleepDelay::SleepDelay(SystemSleep& system, Later later, Publish publish)
    : system_(system), later_(std::move(later)), publish_(std::move(publish)) {
    requests_.add("sleep_ready", RunsOn::MainThread, [this](const Args&) {
        if (waiting_) letSleep();
        return Result::ok();
    });
}

void SleepDelay::start() { hold(); }

void SleepDelay::prepareForSleep(bool sleeping) {
    if (sleeping) {
        // A repeated signal while the page is still at it changes nothing:
        // one timer, one release.
        if (waiting_) return;
        waiting_ = true;
        const std::uint64_t sleep = ++sleeps_;
        publish_("host://sleep", Json::object());
        later_(kPageWaitMs, [this, sleep] {
            if (waiting_ && sleep == sleeps_) letSleep();
        });
        return;
    }
    // Woken (or the sleep was called off while the page was at it).
    if (waiting_) letSleep();
    hold();
    publish_("host://wake", Json::object());
}

void SleepDelay::hold() {
    if (held_) return;
    held_ = true;
    system_.hold();
}

void SleepDelay::letSleep() {
    waiting_ = false;
    if (!held_) return;
    held_ = false;
    system_.release();
}

}  // namespace zx
