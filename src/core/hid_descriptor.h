#pragma once
// A USB HID report descriptor, read into the fields of its reports: where
// each value sits in which report, and what it means (its usages).  Enough
// for a telephony headset's buttons and lights; nothing of Qt, so the udev
// helper links it alone.  Usages are (page << 16) | id.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zx::hid {

constexpr std::uint32_t usage(std::uint16_t page, std::uint16_t id) { return std::uint32_t(page) << 16 | id; }

constexpr std::uint16_t kTelephonyPage = 0x0B;
constexpr std::uint16_t kLedPage = 0x08;
constexpr std::uint32_t kPhone = usage(kTelephonyPage, 0x01);
constexpr std::uint32_t kHeadset = usage(kTelephonyPage, 0x05);
constexpr std::uint32_t kHookSwitch = usage(kTelephonyPage, 0x20);
constexpr std::uint32_t kFlash = usage(kTelephonyPage, 0x21);
constexpr std::uint32_t kPhoneMute = usage(kTelephonyPage, 0x2F);
constexpr std::uint32_t kMuteLed = usage(kLedPage, 0x09);
constexpr std::uint32_t kOffHookLed = usage(kLedPage, 0x17);
constexpr std::uint32_t kRingLed = usage(kLedPage, 0x18);

// The largest descriptor the kernel hands out (HID_MAX_DESCRIPTOR_SIZE) and
// the largest report it carries (HID_MAX_BUFFER_SIZE).
constexpr std::size_t kMaxDescriptorBytes = 4096;
constexpr std::size_t kMaxReportBytes = 16384;

enum class ReportKind { Input, Output, Feature };

// Usages first..last, both included.
struct UsageRange {
    std::uint32_t first;
    std::uint32_t last;
};

// One Input, Output or Feature item: `count` values of `bitSize` bits each.
struct Field {
    ReportKind kind;
    std::uint8_t reportId;   // 0 when the device numbers no reports
    std::uint32_t bitOffset; // from the start of the report's data, after its id
    std::uint32_t bitSize;
    std::uint32_t count;
    bool constant;  // padding
    bool variable;  // one value per usage, else an array of usage indices
    bool relative;
    std::int32_t logicalMin;
    std::int32_t logicalMax;
    std::vector<UsageRange> usages;
    std::uint32_t application;  // the usage of the top-level collection it is in, 0 outside any

    // The usage of value `index` (a variable field) or of array index
    // `index`: the ranges in order, the last usage repeating for a variable
    // field; 0 for an array index beyond them.
    std::uint32_t usageAt(std::uint32_t index) const;
    // The first value (variable) or array index that means `usage`, if any.
    std::optional<std::uint32_t> indexOf(std::uint32_t usage) const;
};

struct Descriptor {
    std::vector<Field> fields;
    std::vector<std::uint32_t> applications;  // top-level collections, in order
    bool numbered = false;                   // its reports start with an id

    // Bytes of a report's data, without the id byte.
    std::size_t reportBytes(ReportKind kind, std::uint8_t reportId) const;
};

struct Parsed {
    std::optional<Descriptor> descriptor;
    std::string error;  // why there is none
};

Parsed parseDescriptor(std::span<const std::uint8_t> bytes);

// The value at `bitOffset` of `bitSize` (1 to 32) bits in report data, least
// significant bit first; nothing when the data is shorter.
std::optional<std::uint32_t> readBits(std::span<const std::uint8_t> data, std::uint32_t bitOffset,
                                      std::uint32_t bitSize);

// Whether the descriptor has a Telephony application collection, Phone or
// Headset: the devices whose buttons the phone reads.
bool isTelephony(const Descriptor& descriptor);

}  // namespace zx::hid
