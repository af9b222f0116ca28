/*
 * Reads a HID report descriptor into a list of fields with their bit positions, and answers
 * questions about the result. The parser walks the bytes item by item: global items change a state
 * that lasts, local items gather usages for the next main item, and main items turn both into
 * fields or open and close collections. A running bit count for each report kind and ID places the
 * fields. The lookups below then map between usages and field indices, size a report and pull
 * values out of its bytes.
 */
#include "hid_descriptor.h"

#include <algorithm>
#include <map>
#include <utility>

namespace zx::hid {

namespace {

enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

// Main items' tags.
constexpr std::uint8_t kInput = 0x8, kOutput = 0x9, kFeature = 0xB, kCollection = 0xA, kEndCollection = 0xC;
// Global items' tags.
constexpr std::uint8_t kUsagePage = 0x0, kLogicalMin = 0x1, kLogicalMax = 0x2, kReportSize = 0x7, kReportId = 0x8,
                       kReportCount = 0x9, kPush = 0xA, kPop = 0xB;
// Local items' tags.
constexpr std::uint8_t kUsage = 0x0, kUsageMin = 0x1, kUsageMax = 0x2;

constexpr std::uint8_t kLongItem = 0xFE;
// Bounds the saved states a descriptor can pile up: the 17th Push without a Pop is refused.
constexpr std::size_t kMaxPushDepth = 16;
// Counts ranges, not the usages inside them, so a minimum and maximum spanning thousands of usages
// take one place.
constexpr std::size_t kMaxLocalUsages = 4096;

// Stays in force from item to item until changed or restored by Pop. A report ID of 0 means that
// none was given.
struct Globals {
    std::uint16_t usagePage = 0;
    std::int32_t logicalMin = 0;
    std::int32_t logicalMax = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// A usage as the item gave it: 4 bytes carry their own page; shorter ones
// take the usage page in force at the main item that uses them.
struct LocalUsage {
    std::uint32_t value;
    bool hasPage;
};

// Collected for one main item and emptied by it, whatever its tag.
struct Locals {
    std::vector<std::pair<LocalUsage, LocalUsage>> ranges;  // a single usage is a range of one
    std::optional<LocalUsage> minimum;
    std::optional<LocalUsage> maximum;
};

// Good for one run(), which moves the descriptor out. The item handlers answer an error text, with
// "" for success, and run() adds the byte offset where the item began.
class Parser {
public:
    explicit Parser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    Parsed run() {
        if (bytes_.empty()) return fail("an empty report descriptor");
        if (bytes_.size() > kMaxDescriptorBytes)
            return fail("a report descriptor longer than " + std::to_string(kMaxDescriptorBytes) + " bytes");
        while (at_ < bytes_.size()) {
            const std::size_t start = at_;
            const std::uint8_t prefix = bytes_[at_++];
            // Tested before the prefix is split: as a short item, 0xFE would read as a reserved
            // type with 2 data bytes, and the long item's payload would then be taken for items.
            // The next byte is the payload's size and the one after it a tag, which is passed
            // over.
            if (prefix == kLongItem) {  // no long item is defined: skipped
                if (at_ + 2 > bytes_.size()) return failAt(start, "the report descriptor ends inside an item");
                const std::size_t size = bytes_[at_];
                at_ += 2;
                if (at_ + size > bytes_.size()) return failAt(start, "the report descriptor ends inside an item");
                at_ += size;
                continue;
            }
            // The prefix holds the size code in bits 0-1, the type in bits 2-3 and the tag in bits
            // 4-7. 0x95 is thus one data byte, type 1 (global), tag 9 (report count). Size code 3
            // stands for 4 bytes.
            const std::size_t size = (prefix & 3) == 3 ? 4 : prefix & 3;
            if (at_ + size > bytes_.size()) return failAt(start, "the report descriptor ends inside an item");
            std::uint32_t data = 0;
            // Low byte first: 0x34 0x12 gives 0x1234. An item without data gives 0.
            for (std::size_t i = 0; i < size; ++i) data |= std::uint32_t(bytes_[at_ + i]) << (8 * i);
            at_ += size;
            std::string error;
            switch ((prefix >> 2) & 3) {
                case kMain: error = main(prefix >> 4, data); break;
                case kGlobal: error = global(prefix >> 4, data, size); break;
                case kLocal: error = local(prefix >> 4, data, size); break;
                default: break;  // reserved: ignored
            }
            if (!error.empty()) return failAt(start, error);
        }
        if (!collections_.empty()) return fail("a collection left open at the end of the report descriptor");
        return {std::move(descriptor_), {}};
    }

private:
    static Parsed fail(std::string error) { return {std::nullopt, std::move(error)}; }
    static Parsed failAt(std::size_t at, const std::string& error) {
        return fail(error + " (byte " + std::to_string(at) + ")");
    }

    // The sign depends on how many bytes the item had: 0xFF in one byte is -1, but 0x00FF in two
    // is 255.
    static std::int32_t signedValue(std::uint32_t data, std::size_t size) {
        if (size == 1) return static_cast<std::int8_t>(data);
        if (size == 2) return static_cast<std::int16_t>(data);
        return static_cast<std::int32_t>(data);
    }

    // Called at the main item, so a Usage Page that comes after a short Usage still applies to it.
    std::uint32_t resolve(LocalUsage local) const {
        return local.hasPage ? local.value : usage(globals_.usagePage, static_cast<std::uint16_t>(local.value));
    }

    std::string global(std::uint8_t tag, std::uint32_t data, std::size_t size) {
        switch (tag) {
            case kUsagePage: globals_.usagePage = static_cast<std::uint16_t>(data); break;
            case kLogicalMin: globals_.logicalMin = signedValue(data, size); break;
            case kLogicalMax: globals_.logicalMax = signedValue(data, size); break;
            case kReportSize: globals_.reportSize = data; break;
            case kReportCount: globals_.reportCount = data; break;
            case kReportId:
                // 0 is refused because it marks reports without an ID, and the upper bound is
                // checked before the cast to 8 bits could cut the value.
                if (data == 0 || data > 0xFF) return "a report ID of " + std::to_string(data) + ", expected 1 to 255";
                globals_.reportId = static_cast<std::uint8_t>(data);
                descriptor_.numbered = true;
                break;
            case kPush:
                if (pushed_.size() == kMaxPushDepth) return "Push nested deeper than " + std::to_string(kMaxPushDepth);
                // The current values are copied and stay in force; Pop brings back all of them,
                // report ID and usage page included.
                pushed_.push_back(globals_);
                break;
            case kPop:
                if (pushed_.empty()) return "Pop without Push";
                globals_ = pushed_.back();
                pushed_.pop_back();
                break;
            default: break;  // physical extent, units: not needed
        }
        return {};
    }

    std::string local(std::uint8_t tag, std::uint32_t data, std::size_t size) {
        const LocalUsage value{data, size == 4};
        switch (tag) {
            case kUsage: locals_.ranges.emplace_back(value, value); break;
            case kUsageMin: locals_.minimum = value; break;
            case kUsageMax: locals_.maximum = value; break;
            default: return {};  // designators, strings, delimiters: not needed
        }
        // Minimum and maximum may come in either order and form a range once both are there. A
        // lone one is dropped at the next main item.
        if (locals_.minimum && locals_.maximum) {
            locals_.ranges.emplace_back(*locals_.minimum, *locals_.maximum);
            locals_.minimum.reset();
            locals_.maximum.reset();
        }
        if (locals_.ranges.size() > kMaxLocalUsages)
            return "more than " + std::to_string(kMaxLocalUsages) + " usages for one item";
        return {};
    }

    std::string main(std::uint8_t tag, std::uint32_t data) {
        std::vector<UsageRange> usages;
        for (const auto& [first, last] : locals_.ranges) {
            // The order is checked on resolved usages, page included. Past this point `last` is
            // not below `first`, which the size arithmetic in usageAt() and indexOf() needs.
            const UsageRange range{resolve(first), resolve(last)};
            if (range.last < range.first) return "a usage minimum above its maximum";
            usages.push_back(range);
        }
        locals_ = {};
        switch (tag) {
            case kCollection:
                // The outermost collection alone names the application, by its first usage or 0
                // without one. Inner collections just add depth, and fields inside them keep the
                // outer application.
                if (collections_.empty()) {
                    application_ = usages.empty() ? 0 : usages.front().first;
                    descriptor_.applications.push_back(application_);
                }
                collections_.push_back(tag);
                return {};
            case kEndCollection:
                if (collections_.empty()) return "End Collection without a collection";
                collections_.pop_back();
                if (collections_.empty()) application_ = 0;
                return {};
            case kInput: return field(ReportKind::Input, data, std::move(usages));
            case kOutput: return field(ReportKind::Output, data, std::move(usages));
            case kFeature: return field(ReportKind::Feature, data, std::move(usages));
            default: return {};  // reserved: ignored
        }
    }

    std::string field(ReportKind kind, std::uint32_t flags, std::vector<UsageRange> usages) {
        // A new kind and ID pair starts at 0 bits. Since the count is kept per pair, a descriptor
        // may switch to another report ID and back, and the fields go on where that report
        // stopped.
        std::uint64_t& bits = reportBits_[{kind, globals_.reportId}];
        // Multiplied in 64 bits: a size and count of 65536 each would wrap to 0 in 32 bits and
        // slip past the limit.
        const std::uint64_t length = std::uint64_t(globals_.reportSize) * globals_.reportCount;
        if (bits + length > kMaxReportBytes * 8)
            return "a report longer than " + std::to_string(kMaxReportBytes) + " bytes";
        // Constant fields are kept too, because padding counts towards the report's size: 3
        // one-bit fields and 5 constant bits make one full byte. A field of no bits is left out.
        if (length > 0) {
            descriptor_.fields.push_back(Field{
                .kind = kind,
                .reportId = globals_.reportId,
                .bitOffset = static_cast<std::uint32_t>(bits),
                .bitSize = globals_.reportSize,
                .count = globals_.reportCount,
                .constant = (flags & 1) != 0,
                .variable = (flags & 2) != 0,
                .relative = (flags & 4) != 0,
                .logicalMin = globals_.logicalMin,
                .logicalMax = globals_.logicalMax,
                .usages = std::move(usages),
                .application = application_,
            });
        }
        bits += length;
        return {};
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    Globals globals_;
    std::vector<Globals> pushed_;
    Locals locals_;
    std::vector<std::uint8_t> collections_;
    std::uint32_t application_ = 0;
    std::map<std::pair<ReportKind, std::uint8_t>, std::uint64_t> reportBits_;
    Descriptor descriptor_;
};

}  // namespace

// Lays the ranges end to end. With 0x10-0x12 and then 0x20, index 2 is 0x12 and index 3 is 0x20.
// Past the end, a variable field repeats its last usage, here 0x20 for index 4, while an array
// answers 0.
std::uint32_t Field::usageAt(std::uint32_t index) const {
    std::uint64_t skipped = 0;
    for (const UsageRange& range : usages) {
        const std::uint64_t size = std::uint64_t(range.last) - range.first + 1;
        if (index < skipped + size) return range.first + static_cast<std::uint32_t>(index - skipped);
        skipped += size;
    }
    return variable && !usages.empty() ? usages.back().last : 0;
}

std::optional<std::uint32_t> Field::indexOf(std::uint32_t usage) const {
    // A variable field has one index per element; an array has one per logical value, so a logical
    // range of 1 to 3 gives indices 0 to 2. Widening first keeps the subtraction from overflowing.
    const std::uint64_t indices = variable ? count : std::uint64_t(std::int64_t(logicalMax) - logicalMin + 1);
    std::uint64_t skipped = 0;
    for (const UsageRange& range : usages) {
        // Wraps when the usage lies below the range, but is used only after the test that it lies
        // inside. For a usage that trailing elements repeat, the answer is the first index.
        const std::uint64_t index = skipped + (std::uint64_t(usage) - range.first);
        if (usage >= range.first && usage <= range.last)
            return index < indices ? std::optional(static_cast<std::uint32_t>(index)) : std::nullopt;
        skipped += std::uint64_t(range.last) - range.first + 1;
    }
    return std::nullopt;
}

// The furthest end of any matching field, rounded up to bytes: 9 bits take 2. The report ID's own
// byte is not counted, and a report without fields has size 0.
std::size_t Descriptor::reportBytes(ReportKind kind, std::uint8_t reportId) const {
    std::uint64_t bits = 0;
    for (const Field& field : fields)
        if (field.kind == kind && field.reportId == reportId)
            bits = std::max(bits, field.bitOffset + std::uint64_t(field.bitSize) * field.count);
    return static_cast<std::size_t>((bits + 7) / 8);
}

Parsed parseDescriptor(std::span<const std::uint8_t> bytes) { return Parser(bytes).run(); }

std::optional<std::uint32_t> readBits(std::span<const std::uint8_t> data, std::uint32_t bitOffset,
                                      std::uint32_t bitSize) {
    // The end is summed in 64 bits so that a large offset cannot wrap; a value ending exactly at
    // the last bit is accepted.
    if (bitSize == 0 || bitSize > 32 || std::uint64_t(bitOffset) + bitSize > std::uint64_t(data.size()) * 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < bitSize; ++i) {
        const std::uint32_t bit = bitOffset + i;
        // Bits are taken from the lowest up, across byte borders: from 0x34 0x12, 8 bits at offset
        // 4 give 0x23.
        if (data[bit / 8] >> (bit % 8) & 1) value |= 1u << i;
    }
    return value;
}

// One matching outermost collection is enough, so a device that also presents other applications
// still counts.
bool isTelephony(const Descriptor& descriptor) {
    return std::any_of(descriptor.applications.begin(), descriptor.applications.end(),
                       [](std::uint32_t application) { return application == kPhone || application == kHeadset; });
}

}  // namespace zx::hid
