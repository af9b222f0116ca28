#pragma once
// What a headset's buttons do in each state of the calls, and what its
// lights and the media player on the session bus show.  The page says what
// the calls are (one narrow request); these rules turn a press into an
// action for the page, which acts as its own buttons would.  The buttons
// arrive from the media keys (the MPRIS player, for Bluetooth headsets) and
// from USB headsets' hook switch, mute and flash buttons.
//
//   state                  PlayPause  Stop     lifted   put down  hook press  mute  flash
//   a call rings           accept     decline  accept   -         accept      -     accept
//   a call is up           hang up    hang up  -        hang up   hang up     mute  hold/resume
//   one rings, one is up   accept     decline  -        hang up   hang up     mute  accept
//   no call                -          -        -        -         -           -     -
// Play answers only and Pause only hangs up, as PlayPause would.
// ("lifted" and "put down": an absolute hook switch; "hook press": a hook
// button that reports presses.)  Putting the hook down never declines: a
// headset whose switch fell out of step with the call only comes back in
// step when the lights say off-hook is off.

#include "command_table.h"
#include "hid_headset.h"
#include "result.h"

#include <functional>
#include <string>
#include <vector>

namespace zx {

enum class CallButton { PlayPause, Play, Pause, Stop, OffHook, OnHook, HookPressed, MutePressed, FlashPressed };

CallButton callButtonOf(HeadsetInput input);

// A USB headset the host found, for the settings.
struct HeadsetDevice {
    std::string name;
    bool buttons = false;  // opened: its buttons and lights are in use
    bool operator==(const HeadsetDevice&) const = default;
};

class CallButtons {
public:
    static constexpr std::size_t kMaxIdLength = 256;

    // `publish(channel, payload)` hands the page "headset://action" (see
    // press) and "headset://devices" ({"devices": [...]}, on every change);
    // `changed()` tells the edge that what it shows must follow.
    CallButtons(std::function<void(const std::string&, const Json&)> publish, std::function<void()> changed);
    CallButtons(const CallButtons&) = delete;
    CallButtons& operator=(const CallButtons&) = delete;

    // The page's requests, on the main thread:
    //   headset_calls {ringing, active, muted}  the call that rings (not yet
    //       answered or declined) and the one in front, by id ("" for none);
    //       whether the one in front is muted
    //   headset_devices {}  answers [{name, buttons}]
    const CommandTable& requests() const { return requests_; }

    // A press: the action it stands for, to the page on "headset://action":
    // {"action": "accept" | "decline" | "hangup" | "hold", "call": id} or
    // {"action": "mute", "call": id, "on": bool}.  Nothing when no call wants it.
    void press(CallButton button);

    // While a call rings or is up, the media player is on the bus.
    bool calling() const { return !ringing_.empty() || !active_.empty(); }
    bool ringing() const { return !ringing_.empty(); }
    // The lights; `ringPhase` is the blink's on half.
    HeadsetLights lights(bool ringPhase) const;

    void setDevices(std::vector<HeadsetDevice> devices);
    const std::vector<HeadsetDevice>& devices() const { return devices_; }

private:
    void act(const char* action, const std::string& call);
    Json devicesJson() const;

    std::function<void(const std::string&, const Json&)> publish_;
    std::function<void()> changed_;
    CommandTable requests_;
    std::string ringing_;
    std::string active_;
    bool muted_ = false;
    std::vector<HeadsetDevice> devices_;
};

}  // namespace zx
