// Finding USB headsets over a sysfs-like folder, with a pseudo-terminal in
// raw mode standing for /dev/hidrawN: which devices are listed and opened,
// a press read as it arrives, the lights written, a device pulled out.
#include "hid_headsets.h"

#include "logger.h"
#include "support/core_application.h"
#include "support/hid_descriptors.h"
#include "temp_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace zx {
namespace {

using test::Bytes;

// Runs the event loop until `done` holds, for at most five seconds.
template <typename Condition>
bool runUntil(Condition done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A terminal pair in raw mode: what the phone writes to the device comes out
// of `device` unchanged, and what is written to `device` the phone reads.
struct PseudoDevice {
    int device = -1;
    int keep = -1;  // the other end, held open so the pair stays
    std::string node;
    PseudoDevice() {
        device = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(device);
        ::unlockpt(device);
        node = ::ptsname(device);
        keep = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        ::tcgetattr(keep, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(keep, TCSANOW, &raw);
    }
    ~PseudoDevice() {
        ::close(keep);
        ::close(device);
    }
    void send(const Bytes& report) const {
        ASSERT_EQ(::write(device, report.data(), report.size()), ssize_t(report.size()));
    }
    // What the phone wrote by now.
    Bytes written() const {
        Bytes bytes;
        pollfd ready{device, POLLIN, 0};
        std::uint8_t buffer[256];
        while (::poll(&ready, 1, 100) > 0) {
            const ssize_t got = ::read(device, buffer, sizeof buffer);
            if (got <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }
};

class HidHeadsetsFound : public ::testing::Test {
protected:
    void SetUp() override { test::ensureCoreApplication(); }

    // A hidraw entry of the class folder, with its descriptor and name.
    void entry(const std::string& node, const Bytes& descriptor, const std::string& name) {
        const auto device = folder.path() / "class" / node / "device";
        std::filesystem::create_directories(device);
        std::ofstream(device / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
        if (!name.empty())
            std::ofstream(device / "uevent") << "HID_ID=0003:00000B0E:00000348\nHID_NAME=" << name << "\n";
    }

    TempFolder folder;
    PseudoDevice headset;
};

TEST_F(HidHeadsetsFound, opensTelephonyDevicesOnlyReadsTheirPressesAndLightsThem) {
    std::filesystem::create_directories(folder.path() / "dev");
    entry("hidraw0", test::kKeyboard, "Keyboard");
    entry("hidraw1", test::kHeadsetWithLeds, "Jabra EVOLVE 20");
    entry("hidraw2", test::kPhoneWithoutLeds, "");  // no node: cannot be opened
    std::filesystem::create_symlink(headset.node, folder.path() / "dev" / "hidraw1");
    std::filesystem::create_symlink(headset.node, folder.path() / "dev" / "hidraw0");

    std::ostringstream log;
    auto warnings = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    warnings->set_pattern("%v");
    logger("headset")->sinks().push_back(warnings);
    logger("headset")->set_level(spdlog::level::warn);

    HidHeadsets found(folder.path() / "class", folder.path() / "dev");
    std::vector<CallButton> pressed;
    int changes = 0;
    QObject::connect(&found, &HidHeadsets::pressed, [&](CallButton button) { pressed.push_back(button); });
    QObject::connect(&found, &HidHeadsets::devicesChanged, [&] { ++changes; });
    found.start();
    EXPECT_EQ(found.devices(), (std::vector<HeadsetDevice>{{"Jabra EVOLVE 20", true}, {"hidraw2", false}}));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(found.anyOpen());
    EXPECT_EQ(headset.written(), (Bytes{0x02, 0x00})) << "the lights as the calls are, once opened";

    found.show({.offHook = true, .mute = true});
    EXPECT_EQ(headset.written(), (Bytes{0x02, 0b101}));

    headset.send({0x01, 0b011});
    ASSERT_TRUE(runUntil([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed, (std::vector{CallButton::OffHook, CallButton::MutePressed}));

    // Pulled out: gone from the class folder, and /dev changes.
    std::filesystem::remove_all(folder.path() / "class" / "hidraw1");
    std::filesystem::remove(folder.path() / "dev" / "hidraw1");
    ASSERT_TRUE(runUntil([&] { return changes == 2; }));
    EXPECT_EQ(found.devices(), (std::vector<HeadsetDevice>{{"hidraw2", false}}));
    EXPECT_FALSE(found.anyOpen());
    EXPECT_EQ(log.str(), "the buttons of hidraw2 (" + (folder.path() / "dev" / "hidraw2").string() +
                             ") are not in use: No such file or directory (os error 2)\n")
        << "the device that cannot be opened is told of once, though looked at again";
    logger("headset")->sinks().pop_back();
    logger("headset")->set_level(spdlog::level::err);
}

TEST_F(HidHeadsetsFound, putsTheLightsOutWhenThePhoneQuits) {
    std::filesystem::create_directories(folder.path() / "dev");
    entry("hidraw1", test::kHeadsetWithLeds, "Jabra EVOLVE 20");
    std::filesystem::create_symlink(headset.node, folder.path() / "dev" / "hidraw1");
    {
        HidHeadsets found(folder.path() / "class", folder.path() / "dev");
        found.start();
        found.show({.offHook = true});
        EXPECT_EQ(headset.written(), (Bytes{0x02, 0x00, 0x02, 0b001}));
    }
    EXPECT_EQ(headset.written(), (Bytes{0x02, 0x00}));
}

}  // namespace
}  // namespace zx
