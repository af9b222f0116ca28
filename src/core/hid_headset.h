#pragma once
// One USB telephony headset as its hidraw device speaks: the input reports
// read into the presses of its buttons, the state of the call written as
// output reports that light its LEDs.  Over a file descriptor, so a socket
// can stand for /dev/hidrawN.

#include "hid_descriptor.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zx {

enum class HeadsetInput {
    OffHook,      // the hook switch lifted (an absolute switch going on)
    OnHook,       // the hook switch put down (going off)
    HookPressed,  // a hook button that reports presses (a relative one)
    MutePressed,
    FlashPressed,
};

struct HeadsetLights {
    bool offHook = false;
    bool ring = false;
    bool mute = false;
    bool operator==(const HeadsetLights&) const = default;
};

// Where a telephony collection keeps the hook switch, the mute and flash
// buttons and the off-hook, ring and mute LEDs, and how to read and write them.
class HeadsetLayout {
public:
    // Nothing without a Telephony collection (Phone or Headset).
    static std::optional<HeadsetLayout> of(const hid::Descriptor& descriptor);

    bool hasHookSwitch() const { return hook_.has_value(); }
    bool hasLights() const { return !lights_.empty(); }

    // One input report as hidraw reads it (its id first when the device
    // numbers its reports): the presses since `previous`, which it updates.
    struct Held {
        bool hook = false;
        bool mute = false;
        bool flash = false;
    };
    std::vector<HeadsetInput> read(std::span<const std::uint8_t> report, Held& previous) const;

    // The output reports that show `lights`, as hidraw writes them: the id
    // first, 0 when the device numbers none.  Other outputs of those reports
    // are written as 0.
    std::vector<std::vector<std::uint8_t>> lightReports(const HeadsetLights& lights) const;

private:
    // One usage's place in an input field.
    struct Control {
        hid::Field field;
        std::uint32_t index;  // its value's index in a variable field, its index in an array
        std::uint32_t usage;
    };
    struct Light {
        std::uint8_t reportId;
        std::uint32_t bitOffset;
        std::uint32_t bitSize;
        std::uint32_t usage;
    };
    static std::optional<Control> findControl(const hid::Descriptor& descriptor, std::uint32_t usage);
    static std::optional<bool> active(const Control& control, std::uint8_t reportId,
                                      std::span<const std::uint8_t> data);

    bool numbered_ = false;
    std::optional<Control> hook_;
    std::optional<Control> mute_;
    std::optional<Control> flash_;
    std::vector<Light> lights_;
    std::vector<std::pair<std::uint8_t, std::size_t>> lightReportBytes_;  // report id, data bytes
};

// The device, opened: it owns the file descriptor (made non-blocking) and
// closes it.
class HidHeadset {
public:
    HidHeadset(int fd, HeadsetLayout layout);
    ~HidHeadset();
    HidHeadset(const HidHeadset&) = delete;
    HidHeadset& operator=(const HidHeadset&) = delete;

    int fd() const { return fd_; }
    const HeadsetLayout& layout() const { return layout_; }

    // Everything the device has sent: the presses, and the system error
    // number once it is gone (unplugged: ENODEV; the other end closed: EPIPE).
    struct Reading {
        std::vector<HeadsetInput> inputs;
        int gone = 0;
    };
    Reading read();

    // Writes the lights' reports when they differ from the last shown;
    // answers 0 or the system error number.
    int show(const HeadsetLights& lights);

private:
    int fd_;
    HeadsetLayout layout_;
    HeadsetLayout::Held held_;
    std::optional<HeadsetLights> shown_;
};

}  // namespace zx
