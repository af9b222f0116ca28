#pragma once
// The headset's buttons, wired: the call buttons' rules (the "headset"
// table of requests) fed by the media player on the session bus and by the
// USB headsets, whose lights and the player's presence follow the calls the
// page reports; the ring light blinks while a call rings.

#include "call_buttons.h"
#include "hid_headsets.h"
#include "media_player.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>

namespace zx {

class HeadsetControls : public QObject {
    Q_OBJECT
public:
    // `publish(channel, payload)` reaches the page (see CallButtons).
    explicit HeadsetControls(std::function<void(const std::string&, const Json&)> publish, QObject* parent = nullptr);

    const CommandTable& requests() const { return buttons_.requests(); }
    // Looks for USB headsets (after the first screen: sysfs is read then).
    void start();

signals:
    // The desktop asked through the media player to see the phone.
    void raiseRequested();

private:
    void follow();
    void blink();

    CallButtons buttons_;
    MediaPlayer player_;
    HidHeadsets usb_;
    QTimer blink_;
    bool ringPhase_ = true;
};

}  // namespace zx
