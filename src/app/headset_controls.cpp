/*
 * Passes presses from the media player and the USB headsets to the call buttons, and the state of
 * the calls back to both. follow() is the way back: it runs when the buttons report a change or
 * the devices do, and sets the player, the blink timer and the lights.
 */
#include "headset_controls.h"

namespace zx {

namespace {

// The ring light: half a second on, half off.
constexpr int kBlinkMs = 500;

}  // namespace

HeadsetControls::HeadsetControls(std::function<void(const std::string&, const Json&)> publish, QObject* parent)
    : QObject(parent), buttons_(std::move(publish), [this] { follow(); }) {
    blink_.setInterval(kBlinkMs);
    connect(&blink_, &QTimer::timeout, this, &HeadsetControls::blink);
    connect(&player_, &MediaPlayer::pressed, this, [this](CallButton button) { buttons_.press(button); });
    connect(&player_, &MediaPlayer::raiseRequested, this, &HeadsetControls::raiseRequested);
    connect(&usb_, &HidHeadsets::pressed, this, [this](CallButton button) { buttons_.press(button); });
    connect(&usb_, &HidHeadsets::devicesChanged, this, [this] {
        buttons_.setDevices(usb_.devices());
        follow();
    });
}

void HeadsetControls::start() { usb_.start(); }

void HeadsetControls::follow() {
    player_.follow(buttons_.calling(), buttons_.ringing());
    const bool blinking = buttons_.ringing() && usb_.anyOpen();
    if (!blinking) {
        blink_.stop();
        // Back to the lit phase, so that the lights shown without blinking do not depend on where
        // the last ring stopped.
        ringPhase_ = true;
    } else if (!blink_.isActive()) {
        // Reached only when the timer is idle: restarting it at each change during a ring would
        // upset the rhythm.
        ringPhase_ = true;
        blink_.start();
    }
    usb_.show(buttons_.lights(ringPhase_));
}

void HeadsetControls::blink() {
    ringPhase_ = !ringPhase_;
    usb_.show(buttons_.lights(ringPhase_));
}

}  // namespace zx
