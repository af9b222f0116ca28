// A headset's hidraw device at the seam: a packet socket stands for
// /dev/hidrawN, keeping each report in one piece as the device does.
#include "hid_headset.h"

#include "support/hid_descriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace zx {
namespace {

using test::Bytes;
using enum HeadsetInput;

// value() throws on an empty optional, so a descriptor that does not parse or is no headset ends
// the test here instead of letting it go on with a made-up layout.
HeadsetLayout layoutOf(const Bytes& bytes) {
    const hid::Parsed parsed = hid::parseDescriptor(bytes);
    EXPECT_EQ(parsed.error, "");
    auto layout = HeadsetLayout::of(parsed.descriptor.value());
    EXPECT_TRUE(layout.has_value());
    return layout.value();
}

TEST(HeadsetLayout, onlyATelephonyCollectionIsAHeadset) {
    // The value() call requires these descriptors to parse, so the refusal comes from
    // HeadsetLayout::of finding no telephony collection and not from a parse error.
    for (const Bytes* other : {&test::kKeyboard, &test::kMouse, &test::kVendorPage})
        EXPECT_FALSE(HeadsetLayout::of(hid::parseDescriptor(*other).descriptor.value()).has_value());
    EXPECT_TRUE(layoutOf(test::kHeadsetWithLeds).hasLights());
    EXPECT_TRUE(layoutOf(test::kPhoneWithoutLeds).hasHookSwitch());
    EXPECT_FALSE(layoutOf(test::kPhoneWithoutLeds).hasLights());
}

// The order of the reports matters: what one gives depends on what the earlier ones left held.
struct Sequence {
    const char* name;
    const Bytes& descriptor;
    std::vector<std::pair<Bytes, std::vector<HeadsetInput>>> reports;  // each report, the presses it gives
};

// Inputs come from changes, not from states. An absolute hook switch gives OffHook when its bit
// rises and OnHook when it falls; one that reports presses gives HookPressed on the rise and
// nothing on the fall. Mute and flash count on the rise alone. Reports that are too short or have
// another ID leave the held state as it was, which is why OnHook still comes after them in the
// first sequence.
TEST(HeadsetLayout, readsThePressesOfEachReport) {
    const std::vector<Sequence> sequences = {
        {"absolute hook switch, mute and flash", test::kHeadsetWithLeds,
         {
             {{0x01, 0b001}, {OffHook}},
             {{0x01, 0b011}, {MutePressed}},
             {{0x01, 0b001}, {}},  // mute let go
             {{0x01, 0b101}, {FlashPressed}},
             {{0x02, 0b000}, {}},  // another report: not a button's
             {{0x01}, {}},         // too short
             {{0x01, 0b000}, {OnHook}},
             {{0x01, 0b000}, {}},  // the same again
             {{0x01, 0b111}, {OffHook, MutePressed, FlashPressed}},
         }},
        {"hook and mute that report presses", test::kPhoneWithoutLeds,
         {
             {{0b01}, {HookPressed}},
             {{0b00}, {}},
             {{0b01}, {HookPressed}},
             {{0b11}, {MutePressed}},
             {{}, {}},
         }},
        {"hook switch with flash and mute in an array", test::kHeadsetWithVolumeKeys,
         {
             {{0x01, 0b01}, {}},              // a volume key
             {{0x02, 0x01, 0x00}, {OffHook}},
             {{0x02, 0x01, 0x01}, {FlashPressed}},   // slot 0: index 1, Flash
             {{0x02, 0x01, 0xF1}, {MutePressed}},    // slot 1: index 15, Phone Mute
             {{0x02, 0x01, 0x1F}, {}},               // both still held, in other slots
             {{0x02, 0x01, 0x00}, {}},
             {{0x02, 0x00, 0xE0}, {OnHook}},         // index 14: no button of ours
         }},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        const HeadsetLayout layout = layoutOf(sequence.descriptor);
        // Kept outside the inner loop so that it passes from report to report, and made anew for
        // each device. It starts with nothing held, so a first report with the hook bit set
        // already gives OffHook.
        HeadsetLayout::Held held;
        int step = 0;
        for (const auto& [report, inputs] : sequence.reports)
            EXPECT_EQ(layout.read(report, held), inputs) << "report " << step++;
    }
}

// The first byte is the report ID and the lights follow as bits. The headset has off-hook, ring
// and mute in bits 0, 1 and 2 of one report. The composite splits them: mute and ring are bits 0
// and 1 of report 3, off-hook is bit 3 of report 4, hence 0b1000. Both of its reports are given
// even when one has no light on, so lights that went out are cleared.
TEST(HeadsetLayout, writesTheLightsByteForByte) {
    const HeadsetLayout headset = layoutOf(test::kHeadsetWithLeds);
    const HeadsetLayout composite = layoutOf(test::kHeadsetWithVolumeKeys);
    using Reports = std::vector<Bytes>;
    // lights -> the headset's report 2; the composite's reports 3 and 4
    const std::vector<std::tuple<HeadsetLights, Reports, Reports>> cases = {
        {{}, {{0x02, 0x00}}, {{0x03, 0x00}, {0x04, 0x00}}},
        {{.ring = true}, {{0x02, 0b010}}, {{0x03, 0b10}, {0x04, 0x00}}},
        {{.offHook = true}, {{0x02, 0b001}}, {{0x03, 0x00}, {0x04, 0b1000}}},
        {{.offHook = true, .mute = true}, {{0x02, 0b101}}, {{0x03, 0b01}, {0x04, 0b1000}}},
        {{.offHook = true, .ring = true, .mute = true}, {{0x02, 0b111}}, {{0x03, 0b11}, {0x04, 0b1000}}},
    };
    for (const auto& [lights, forHeadset, forComposite] : cases) {
        EXPECT_EQ(headset.lightReports(lights), forHeadset);
        EXPECT_EQ(composite.lightReports(lights), forComposite);
    }
    // A device without lights gives no reports at all, not an empty one.
    EXPECT_EQ(layoutOf(test::kPhoneWithoutLeds).lightReports({.offHook = true}), Reports{});
}

class HidHeadsetDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);  // a socket's closed end signals, where a device says ENODEV
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        device = ends[1];
        // One end goes to the headset under test; the fixture keeps the other and plays the device
        // on it.
        headset = std::make_unique<HidHeadset>(ends[0], layoutOf(test::kHeadsetWithLeds));
    }
    // A test that closes the device itself sets it to -1, so the descriptor is not closed a second
    // time here, when its number might already belong to something else.
    void TearDown() override {
        if (device >= 0) ::close(device);
    }
    void send(const Bytes& report) { ASSERT_EQ(::write(device, report.data(), report.size()), ssize_t(report.size())); }
    // The reports the phone wrote, one per packet.
    std::vector<Bytes> written() {
        std::vector<Bytes> reports;
        Bytes buffer(64);
        // MSG_DONTWAIT makes recv return -1 once no packet waits, which ends the loop; without it
        // the test would block. The 64 bytes are ample for the two-byte light reports, and a
        // longer packet would be cut.
        for (ssize_t got; (got = ::recv(device, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;)
            reports.emplace_back(buffer.begin(), buffer.begin() + got);
        return reports;
    }

    int device = -1;
    std::unique_ptr<HidHeadset> headset;
};

TEST_F(HidHeadsetDevice, readsEveryReportWaitingThenNothing) {
    send({0x01, 0b001});
    send({0x01, 0b011});
    send({0x01, 0b000});
    // One read takes all three queued packets, in the order they were sent: hook up, mute pressed,
    // then both bits cleared, which gives just OnHook because letting go of mute is no input.
    const HidHeadset::Reading reading = headset->read();
    EXPECT_EQ(reading.inputs, (std::vector{OffHook, MutePressed, OnHook}));
    EXPECT_EQ(reading.gone, 0);
    EXPECT_EQ(headset->read().inputs, std::vector<HeadsetInput>{}) << "nothing more waits: no blocking, no repeat";
}

TEST_F(HidHeadsetDevice, saysWhenTheDeviceIsGone) {
    send({0x01, 0b001});
    ::close(device);
    // Tells TearDown that this end is already closed.
    device = -1;
    const HidHeadset::Reading reading = headset->read();
    EXPECT_EQ(reading.inputs, std::vector{OffHook}) << "what came before is still read";
    EXPECT_EQ(reading.gone, EPIPE);
    // Writing to a closed peer fails with EPIPE as well; with SIGPIPE ignored in SetUp it comes
    // back as a return value instead of ending the process.
    EXPECT_EQ(headset->show({.ring = true}), EPIPE);
}

TEST_F(HidHeadsetDevice, writesTheLightsOnlyWhenTheyChange) {
    EXPECT_EQ(headset->show({.ring = true}), 0);
    // The same lights again: success is returned, but no packet is sent, so four calls leave three
    // reports below. The last call, with all lights off, differs from the one before and is
    // therefore written.
    EXPECT_EQ(headset->show({.ring = true}), 0);
    EXPECT_EQ(headset->show({.offHook = true, .mute = true}), 0);
    EXPECT_EQ(headset->show({}), 0);
    EXPECT_EQ(written(), (std::vector<Bytes>{{0x02, 0b010}, {0x02, 0b101}, {0x02, 0x00}}));
}

}  // namespace
}  // namespace zx
