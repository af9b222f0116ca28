/*
 * Remembers which call rings, which one is in front and whether that one is muted, as the page
 * last reported them, and turns a button press into a message to the page. A press leaves these
 * fields as they are: they change when the page reports again through headset_calls, which then
 * runs changed_ so that the lights can be read anew. The USB device list takes its own path:
 * setDevices stores and publishes it, and headset_devices answers with it.
 */
#include "call_buttons.h"

#include "utf8.h"

#include <utility>

namespace zx {

namespace {

const std::string kActionChannel = "headset://action";
const std::string kDevicesChannel = "headset://devices";

// A call's id as the page names it: "" for none, else at most kMaxIdLength
// characters of one line.
std::string callId(const Args& args, const std::string& key) {
    std::string id = args.string(key);
    const std::size_t length = codePointCount(id);
    // The limit counts code points, not bytes, so 256 characters of two UTF-8 bytes each still
    // pass.
    if (length > CallButtons::kMaxIdLength)
        args.refuse(key, "invalid length " + std::to_string(length) + ", expected at most " +
                             std::to_string(CallButtons::kMaxIdLength) + " characters");
    // The unsigned type matters: where plain char is signed, the bytes of a non-ASCII character
    // would be negative and so fall below 0x20.
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7f) args.refuse(key, "invalid value: a call id holds no control characters");
    return id;
}

}  // namespace

CallButton callButtonOf(HeadsetInput input) {
    switch (input) {
        case HeadsetInput::OffHook: return CallButton::OffHook;
        case HeadsetInput::OnHook: return CallButton::OnHook;
        case HeadsetInput::HookPressed: return CallButton::HookPressed;
        case HeadsetInput::MutePressed: return CallButton::MutePressed;
        case HeadsetInput::FlashPressed: break;
    }
    return CallButton::FlashPressed;
}

CallButtons::CallButtons(std::function<void(const std::string&, const Json&)> publish, std::function<void()> changed)
    : publish_(std::move(publish)), changed_(std::move(changed)) {
    requests_.add("headset_calls", RunsOn::MainThread, [this](const Args& args) {
        auto ringing = callId(args, "ringing");
        auto active = callId(args, "active");
        const bool muted = args.boolean("muted");
        // Two empty ids are equal as well, but that is the plain state without calls, so only a
        // named call is refused.
        if (!ringing.empty() && ringing == active) args.refuse("active", "the ringing call cannot be the one in front");
        // Compared before the moves below overwrite the fields. changed_ runs after them, so a
        // lights() call made from it sees the new state.
        const bool same = ringing == ringing_ && active == active_ && muted == muted_;
        ringing_ = std::move(ringing);
        active_ = std::move(active);
        muted_ = muted && !active_.empty();
        if (!same) changed_();
        return Result::ok();
    });
    requests_.add("headset_devices", RunsOn::MainThread, [this](const Args&) { return Result::ok(devicesJson()); });
}

void CallButtons::act(const char* action, const std::string& call) {
    publish_(kActionChannel, Json{{"action", action}, {"call", call}});
}

void CallButtons::press(CallButton button) {
    const bool rings = !ringing_.empty();
    const bool up = !active_.empty();
    switch (button) {
        case CallButton::PlayPause:
            if (rings) act("accept", ringing_);
            else if (up) act("hangup", active_);
            break;
        case CallButton::Play:
            if (rings) act("accept", ringing_);
            break;
        case CallButton::Pause:
            if (!rings && up) act("hangup", active_);
            break;
        case CallButton::Stop:
            if (rings) act("decline", ringing_);
            else if (up) act("hangup", active_);
            break;
        case CallButton::OffHook:
            if (rings && !up) act("accept", ringing_);
            break;
        case CallButton::OnHook:
            if (up) act("hangup", active_);
            break;
        case CallButton::HookPressed:
            if (up) act("hangup", active_);
            else if (rings) act("accept", ringing_);
            break;
        case CallButton::MutePressed:
            // "on" is the state wanted, not the present one: with muted_ false the page gets true.
            // muted_ itself waits for the page's next report, so a second press before that sends
            // the same value again.
            if (up) publish_(kActionChannel, Json{{"action", "mute"}, {"call", active_}, {"on", !muted_}});
            break;
        case CallButton::FlashPressed:
            if (rings) act("accept", ringing_);
            else if (up) act("hold", active_);
            break;
    }
}

HeadsetLights CallButtons::lights(bool ringPhase) const {
    return {.offHook = !active_.empty(), .ring = !ringing_.empty() && ringPhase, .mute = !active_.empty() && muted_};
}

Json CallButtons::devicesJson() const {
    Json list = Json::array();
    for (const HeadsetDevice& device : devices_)
        list.push_back(Json{{"name", device.name}, {"buttons", device.buttons}});
    return list;
}

void CallButtons::setDevices(std::vector<HeadsetDevice> devices) {
    // The comparison covers order, names and the buttons flag, so a known device that becomes
    // opened is published too.
    if (devices == devices_) return;
    devices_ = std::move(devices);
    publish_(kDevicesChannel, Json{{"devices", devicesJson()}});
}

}  // namespace zx
