#pragma once
// What the phone follows of the desktop: the system's sleep and wake, and its
// network: the page signs out before the system sleeps (and says so in its
// "power" table), and connects again at wake and when the network comes
// back; the sound devices as they come and go (the web view raises no event
// for a device that udev does not announce: Bluetooth, virtual ones); the
// headset's buttons and the media keys answer and end calls (the "headset"
// table; the presses reach the page on "headset://action").
// Nothing here asks the system bus before start().

#include "headset_controls.h"
#include "logind_sleep.h"
#include "network_watch.h"
#include "request_registry.h"
#include "shell.h"
#include "sleep_delay.h"
#include "sound_server_watch.h"

namespace zx {

struct DesktopWatches {
    LogindSleep systemSleep;
    SleepDelay sleepDelay;
    NetworkWatch network;
    SoundServerWatch sound;
    HeadsetControls headset;

    DesktopWatches(Shell& shell, RequestRegistry& requests);
    DesktopWatches(const DesktopWatches&) = delete;
    DesktopWatches& operator=(const DesktopWatches&) = delete;

    // Once the page has loaded.
    void start();
};

}  // namespace zx
