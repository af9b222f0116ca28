/*
 * Feeds report descriptors, the byte programs by which HID devices describe their reports, to
 * parseDescriptor and checks the result. Whole sample devices go through parsed(), and the tests
 * then look at report sizes, field positions and usages. Short handmade byte strings cover the
 * refusals, with the byte offset named in the error where there is one. The last test checks
 * readBits, which takes values out of report data by bit offset and size.
 */
#include "hid_descriptor.h"

#include "support/hid_descriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace zx::hid {
namespace {

using test::Bytes;

// Notes a refusal as a test failure and hands on an empty descriptor, since ASSERT cannot be used
// in a function that returns a value.
Descriptor parsed(const Bytes& bytes) {
    Parsed result = parseDescriptor(bytes);
    EXPECT_EQ(result.error, "");
    return result.descriptor.value_or(Descriptor{});
}

// `bytes` leaves out the leading ID byte of numbered reports. An `id` of 0 stands for a device
// that does not number its reports, and a size of 0 for a report that the device does not have in
// that direction.
struct ReportSize {
    ReportKind kind;
    std::uint8_t id;
    std::size_t bytes;
};

struct Layout {
    const char* name;
    const Bytes& bytes;
    std::vector<std::uint32_t> applications;
    bool telephony;
    bool numbered;
    std::vector<ReportSize> reports;
};

TEST(HidDescriptor, laysOutTheReportsOfEachKindOfDevice) {
    // In the first row, ID 2 names an output report only, so the input report of the same ID has 0
    // bytes. In the third, the headset is the second application, and one telephony collection
    // among several is enough to count as telephony.
    const std::vector<Layout> layouts = {
        {"headset with LEDs", test::kHeadsetWithLeds, {kHeadset}, true, true,
         {{ReportKind::Input, 1, 1}, {ReportKind::Output, 2, 1}, {ReportKind::Input, 2, 0}}},
        {"phone without LEDs", test::kPhoneWithoutLeds, {kPhone}, true, false,
         {{ReportKind::Input, 0, 1}, {ReportKind::Output, 0, 0}}},
        {"headset with volume keys", test::kHeadsetWithVolumeKeys, {usage(0x0C, 0x01), kHeadset}, true, true,
         {{ReportKind::Input, 1, 1},
          {ReportKind::Input, 2, 2},
          {ReportKind::Output, 3, 1},
          {ReportKind::Output, 4, 1}}},
        {"keyboard", test::kKeyboard, {usage(0x01, 0x06)}, false, false,
         {{ReportKind::Input, 0, 8}, {ReportKind::Output, 0, 1}}},
        {"mouse", test::kMouse, {usage(0x01, 0x02)}, false, false, {{ReportKind::Input, 0, 3}}},
        {"vendor page", test::kVendorPage, {usage(0xFF00, 0x01)}, false, false,
         {{ReportKind::Input, 0, 64}, {ReportKind::Output, 0, 64}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const Descriptor descriptor = parsed(layout.bytes);
        EXPECT_EQ(descriptor.applications, layout.applications);
        EXPECT_EQ(isTelephony(descriptor), layout.telephony);
        EXPECT_EQ(descriptor.numbered, layout.numbered);
        for (const ReportSize& report : layout.reports)
            EXPECT_EQ(descriptor.reportBytes(report.kind, report.id), report.bytes)
                << "report " << int(report.id) << " of kind " << int(report.kind);
    }
}

// Where each value sits and what it means, in the devices that show a rule:
// usages given one by one, as a range, as 4 bytes, before their page; a
// signed logical range; values beyond the usages given.
TEST(HidDescriptor, givesEachFieldItsPlaceAndUsages) {
    const Descriptor headset = parsed(test::kHeadsetWithLeds);
    ASSERT_EQ(headset.fields.size(), 4u);
    const Field& buttons = headset.fields[0];
    // Three fields of one bit each from bit 0. Offsets count from the first bit after the report
    // ID, so the hook switch is bit 0 of the byte following the ID.
    EXPECT_EQ(std::tie(buttons.reportId, buttons.bitOffset, buttons.bitSize, buttons.count), std::tuple(1, 0, 1, 3));
    EXPECT_TRUE(buttons.variable && !buttons.constant && !buttons.relative);
    EXPECT_EQ(std::vector({buttons.usageAt(0), buttons.usageAt(1), buttons.usageAt(2)}),
              std::vector({kHookSwitch, kPhoneMute, kFlash}));
    EXPECT_EQ(buttons.application, kHeadset);
    // Constant fields are padding but still take up room: the three buttons fill bits 0 to 2, and
    // the padding starts at bit 3.
    EXPECT_TRUE(headset.fields[1].constant);
    EXPECT_EQ(headset.fields[1].bitOffset, 3u);
    // Offsets start again at 0 in each report, so these lights do not continue where the buttons
    // of report 1 ended.
    const Field& leds = headset.fields[2];
    EXPECT_EQ(std::tie(leds.kind, leds.reportId, leds.bitOffset), std::tuple(ReportKind::Output, 2, 0));
    EXPECT_EQ(std::vector({leds.usageAt(0), leds.usageAt(1), leds.usageAt(2)}),
              std::vector({kOffHookLed, kRingLed, kMuteLed}));

    const Descriptor composite = parsed(test::kHeadsetWithVolumeKeys);
    std::vector<const Field*> telephony;
    // The volume keys belong to another application of the same device, so fields are picked by
    // application instead of by fixed position; padding is left out.
    for (const Field& field : composite.fields)
        if (field.application == kHeadset && !field.constant) telephony.push_back(&field);
    ASSERT_EQ(telephony.size(), 5u);
    EXPECT_EQ(telephony[0]->usageAt(0), kHookSwitch);
    // An array field does not give a button its own bit: each slot holds the number of a pressed
    // button. Here two slots of 4 bits start at bit 8 and hold 1 to 15. Indexes count from
    // logicalMin, so value 1 is index 0, Flash, and value 15 is index 14, Phone Mute. Index 15
    // lies past the range and gives usage 0.
    const Field& array = *telephony[1];
    EXPECT_FALSE(array.variable);
    EXPECT_EQ(std::tie(array.bitOffset, array.bitSize, array.count, array.logicalMin, array.logicalMax),
              std::tuple(8, 4, 2, 1, 15));
    EXPECT_EQ(std::vector({array.usageAt(0), array.usageAt(14), array.usageAt(15)}),
              std::vector({kFlash, kPhoneMute, 0u}));
    // indexOf turns usageAt round, and says nullopt for a usage the field lacks instead of an
    // index that could be taken for a button.
    EXPECT_EQ(std::vector({array.indexOf(kFlash), array.indexOf(kPhoneMute), array.indexOf(kHookSwitch)}),
              (std::vector<std::optional<std::uint32_t>>{0, 14, std::nullopt}));
    EXPECT_EQ(std::tie(telephony[4]->reportId, telephony[4]->bitOffset), std::tuple(4, 3));
    EXPECT_EQ(telephony[4]->usageAt(0), kOffHookLed);

    const Descriptor keyboard = parsed(test::kKeyboard);
    EXPECT_EQ(keyboard.fields[0].usageAt(7), usage(0x07, 0xE7));
    // Unlike the array above, which gives 0 past its last usage, a variable field asked for more
    // values than it has usages goes on with the last one.
    EXPECT_EQ(keyboard.fields[0].usageAt(8), usage(0x07, 0xE7)) << "a variable field's last usage repeats";
    EXPECT_EQ(keyboard.fields[0].indexOf(usage(0x07, 0xE7)), 7u);
    EXPECT_EQ(keyboard.fields[2].indexOf(usage(0x08, 0x05)), 4u) << "Kana, the fifth LED";
    EXPECT_EQ(keyboard.fields[2].indexOf(kMuteLed), std::nullopt);

    const Descriptor mouse = parsed(test::kMouse);
    const Field& motion = mouse.fields.back();
    // The logical limits are signed: -127 held in one byte is 0x81, which read as unsigned would
    // be 129, above the maximum of 127.
    EXPECT_EQ(std::tie(motion.logicalMin, motion.logicalMax, motion.relative), std::tuple(-127, 127, true));
    EXPECT_EQ(motion.application, usage(0x01, 0x02)) << "the top-level collection, not the Physical inside it";
}

TEST(HidDescriptor, refusesABrokenDescriptorSayingWhere) {
    // The low two bits of an item's first byte give its data size: 0x26 announces two bytes, but
    // one follows. Values are little-endian, so 0x86, 0x00, 0x01 is report ID 256. The oversized
    // report has 0x1001, or 4097, values of 32 bits, 16388 bytes in all, and is refused at the
    // Input item, byte 5, where size and count are first combined. Sixteen Pushes at bytes 0 to 15
    // are accepted; the seventeenth, at byte 16, is not.
    const std::vector<std::pair<Bytes, std::string>> broken = {
        {{}, "an empty report descriptor"},
        {Bytes(4097, 0x00), "a report descriptor longer than 4096 bytes"},
        {{0x05, 0x0B, 0x26, 0xFF}, "the report descriptor ends inside an item (byte 2)"},
        {{0xFE, 0x04, 0x00, 0x01}, "the report descriptor ends inside an item (byte 0)"},
        {{0xA1, 0x01, 0xC0, 0xC0}, "End Collection without a collection (byte 3)"},
        {{0xB4}, "Pop without Push (byte 0)"},
        {{0x85, 0x00}, "a report ID of 0, expected 1 to 255 (byte 0)"},
        {{0x86, 0x00, 0x01}, "a report ID of 256, expected 1 to 255 (byte 0)"},
        {{0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01}, "a collection left open at the end of the report descriptor"},
        {{0x19, 0x05, 0x29, 0x01, 0x81, 0x02}, "a usage minimum above its maximum (byte 4)"},
        {{0x75, 0x20, 0x96, 0x01, 0x10, 0x81, 0x02}, "a report longer than 16384 bytes (byte 5)"},
        {Bytes(17 * 2, 0xA4), "Push nested deeper than 16 (byte 16)"},
    };
    for (const auto& [bytes, error] : broken) {
        const Parsed result = parseDescriptor(bytes);
        // A refusal gives no half-built descriptor along with its error.
        EXPECT_FALSE(result.descriptor.has_value()) << error;
        EXPECT_EQ(result.error, error);
    }
    // Long items, reserved tags, Push and Pop that balance: read past.
    const Bytes tolerated = {0xFE, 0x01, 0x10, 0xAA, 0xA4, 0x05, 0x0B, 0xB4, 0xF0, 0x09, 0x01, 0xA1, 0x01, 0xC0};
    // The long item's second byte says one data byte, so parsing resumes at the Push, 0xA4. The
    // telephony page set after it is undone by the Pop, 0xB4, so usage 1 is read with page 0.
    const Parsed result = parseDescriptor(tolerated);
    ASSERT_TRUE(result.descriptor) << result.error;
    EXPECT_EQ(result.descriptor->applications, std::vector({usage(0, 0x01)})) << "the page before the Push";
}

TEST(HidDescriptor, readsBitsLeastSignificantFirst) {
    // Bit 0 is the lowest bit of the first byte. Eight bits from offset 4 take the first byte's
    // high half, 1010, as the low bits and the second's low half, 0011, as the high bits:
    // 0011'1010. Seven bits from offset 9 end exactly at the last of the 16 bits; from 10 they
    // would run past it and give nothing. A size of 0 is refused too.
    const Bytes data = {0b1010'0110, 0b0000'0011};
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::optional<std::uint32_t>>> cases = {
        {0, 1, 0}, {1, 1, 1}, {1, 3, 0b011}, {4, 8, 0b0011'1010}, {9, 7, 1},
        {10, 7, std::nullopt}, {0, 0, std::nullopt}, {0, 33, std::nullopt},
    };
    for (const auto& [offset, size, value] : cases)
        EXPECT_EQ(readBits(data, offset, size), value) << offset << "+" << size;
}

}  // namespace
}  // namespace zx::hid
