/*
 * Turns a headset's raw input reports into button events and the call's state into LED reports. A
 * layout is built once from the parsed descriptor, remembering where each telephony usage sits,
 * and is then used to decode input and to build output. The device object owns the descriptor and
 * keeps two pieces of state between calls: which buttons were last held, so that only changes
 * become events, and which lights were last written, so that unchanged ones cost no write.
 */
#include "hid_headset.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zx {

namespace {

bool telephonyField(const hid::Field& field) {
    return field.application == hid::kPhone || field.application == hid::kHeadset;
}

}  // namespace

std::optional<HeadsetLayout::Control> HeadsetLayout::findControl(const hid::Descriptor& descriptor,
                                                                  std::uint32_t usage) {
    // The first matching field wins. Control takes a copy of it, so the layout does not depend on
    // the descriptor staying alive.
    for (const hid::Field& field : descriptor.fields) {
        if (field.kind != hid::ReportKind::Input || field.constant || !telephonyField(field)) continue;
        // readBits takes at most 32 bits, so a wider field could not be read later.
        if (field.bitSize > 32) continue;
        if (auto index = field.indexOf(usage)) return Control{field, *index, usage};
    }
    return std::nullopt;
}

std::optional<HeadsetLayout> HeadsetLayout::of(const hid::Descriptor& descriptor) {
    // Past this check any control may still be absent; the optionals and the light list record
    // what was found.
    if (!hid::isTelephony(descriptor)) return std::nullopt;
    HeadsetLayout layout;
    layout.numbered_ = descriptor.numbered;
    layout.hook_ = findControl(descriptor, hid::kHookSwitch);
    layout.mute_ = findControl(descriptor, hid::kPhoneMute);
    layout.flash_ = findControl(descriptor, hid::kFlash);
    for (const hid::Field& field : descriptor.fields) {
        if (field.kind != hid::ReportKind::Output || !field.variable || field.constant || !telephonyField(field))
            continue;
        if (field.bitSize == 0 || field.bitSize > 32) continue;
        for (std::uint32_t usage : {hid::kOffHookLed, hid::kRingLed, hid::kMuteLed}) {
            const auto i = field.indexOf(usage);
            if (!i) continue;
            // A usage that appears in several fields keeps its first place, so each LED is driven
            // from one spot.
            const bool known = std::any_of(layout.lights_.begin(), layout.lights_.end(),
                                           [&](const Light& light) { return light.usage == usage; });
            if (known) continue;
            // Values lie side by side: in a field at bit 8 with 1-bit values, index 2 is bit 10.
            layout.lights_.push_back({field.reportId, field.bitOffset + *i * field.bitSize, field.bitSize, usage});
            const bool counted =
                std::any_of(layout.lightReportBytes_.begin(), layout.lightReportBytes_.end(),
                            [&](const auto& report) { return report.first == field.reportId; });
            // One entry per report id, since LEDs that share a report must go out in the same
            // write.
            if (!counted)
                layout.lightReportBytes_.emplace_back(
                    field.reportId, descriptor.reportBytes(hid::ReportKind::Output, field.reportId));
        }
    }
    return layout;
}

// Nothing means this report says nothing about the control (another id, or too short), which
// callers must keep apart from false, a released button.
std::optional<bool> HeadsetLayout::active(const Control& control, std::uint8_t reportId,
                                          std::span<const std::uint8_t> data) {
    const hid::Field& field = control.field;
    if (field.reportId != reportId) return std::nullopt;
    if (field.variable) {
        auto value = hid::readBits(data, field.bitOffset + control.index * field.bitSize, field.bitSize);
        if (!value) return std::nullopt;
        return *value != 0;
    }
    // An array: the usage is held when one of its slots names it.
    bool held = false;
    for (std::uint32_t slot = 0; slot < field.count; ++slot) {
        auto value = hid::readBits(data, field.bitOffset + slot * field.bitSize, field.bitSize);
        if (!value) return std::nullopt;
        // Array values count from logicalMin: with a minimum of 1, a slot holding 3 names index 2.
        // For signed 8-bit slots with a minimum of -1, 0xFF becomes 255 - 256 = -1, which is index
        // 0.
        std::int64_t index = std::int64_t(*value);
        if (field.logicalMin < 0 && field.bitSize < 32 && (*value >> (field.bitSize - 1)) & 1)
            index -= std::int64_t(1) << field.bitSize;  // a signed value
        held = held || index - field.logicalMin == control.index;
    }
    return held;
}

std::vector<HeadsetInput> HeadsetLayout::read(std::span<const std::uint8_t> report, Held& previous) const {
    std::vector<HeadsetInput> inputs;
    if (report.empty()) return inputs;
    const std::uint8_t reportId = numbered_ ? report[0] : 0;
    // Field offsets start after the id, so the id byte is cut off here.
    const auto data = numbered_ ? report.subspan(1) : report;
    if (hook_) {
        if (auto hook = active(*hook_, reportId, data); hook && *hook != previous.hook) {
            if (hook_->field.relative) {
                // A relative hook reports only its press as an input; the release just clears the
                // held state, so that the next press counts as a change.
                if (*hook) inputs.push_back(HeadsetInput::HookPressed);
            } else {
                inputs.push_back(*hook ? HeadsetInput::OffHook : HeadsetInput::OnHook);
            }
            previous.hook = *hook;
        }
    }
    // The mute and flash buttons act when pressed, not when let go.
    const auto press = [&](const std::optional<Control>& control, bool& held, HeadsetInput input) {
        if (!control) return;
        auto now = active(*control, reportId, data);
        // A report without this button leaves its held state alone; clearing it would make a
        // button still down count as pressed again.
        if (!now) return;
        if (*now && !held) inputs.push_back(input);
        held = *now;
    };
    press(mute_, previous.mute, HeadsetInput::MutePressed);
    press(flash_, previous.flash, HeadsetInput::FlashPressed);
    return inputs;
}

std::vector<std::vector<std::uint8_t>> HeadsetLayout::lightReports(const HeadsetLights& lights) const {
    std::vector<std::vector<std::uint8_t>> reports;
    for (const auto& [reportId, bytes] : lightReportBytes_) {
        // Starts with all lights off, so a report is produced even when none is lit, which is what
        // turns them off.
        std::vector<std::uint8_t> report(bytes + 1, 0);
        report[0] = reportId;
        for (const Light& light : lights_) {
            if (light.reportId != reportId) continue;
            const bool on = (light.usage == hid::kOffHookLed && lights.offHook) ||
                            (light.usage == hid::kRingLed && lights.ring) ||
                            (light.usage == hid::kMuteLed && lights.mute);
            // Sets the lowest bit of the LED's value, making it 1 whatever its width. Bit 10 lands
            // in report[2] as 0x04, the id taking report[0].
            if (on) report[1 + light.bitOffset / 8] |= std::uint8_t(1u << (light.bitOffset % 8));
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

HidHeadset::HidHeadset(int fd, HeadsetLayout layout) : fd_(fd), layout_(std::move(layout)) {
    // read() drains until the device has no more to give; on a blocking descriptor it would hang
    // there instead of returning.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

HidHeadset::~HidHeadset() { ::close(fd_); }

HidHeadset::Reading HidHeadset::read() {
    Reading reading;
    // One byte beyond the largest report leaves room for the id.
    std::vector<std::uint8_t> buffer(hid::kMaxReportBytes + 1);
    for (;;) {
        const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got > 0) {
            for (HeadsetInput input :
                 layout_.read(std::span(buffer.data(), static_cast<std::size_t>(got)), held_))
                reading.inputs.push_back(input);
            continue;
        }
        // Inputs gathered before the end or an error are still returned along with `gone`. EAGAIN
        // only means the queue is empty, so `gone` stays 0.
        if (got == 0) {
            reading.gone = EPIPE;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            reading.gone = errno;
        }
        return reading;
    }
}

int HidHeadset::show(const HeadsetLights& lights) {
    // Nothing has been shown at first, so the first call writes even when all lights are off.
    if (shown_ == lights) return 0;
    for (const auto& report : layout_.lightReports(lights)) {
        ssize_t wrote;
        do {
            wrote = ::write(fd_, report.data(), report.size());
        } while (wrote < 0 && errno == EINTR);
        // Returning before shown_ is updated makes the next call write every report again, even
        // for the same lights.
        if (wrote < 0) return errno;
    }
    shown_ = lights;
    return 0;
}

}  // namespace zx
