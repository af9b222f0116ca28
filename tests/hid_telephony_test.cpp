// The udev rule's program over sysfs-like folders: which devices the
// desktop's user is let open.
#include "support/hid_descriptors.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <vector>

namespace zx {
namespace {

// Runs the program on one device folder through the shell and returns its exit status. The single
// quotes keep a path with spaces as one argument. A run that did not end by a normal exit gives
// -1, which matches no expected status.
int exitStatusFor(const std::filesystem::path& device) {
    const std::string command = std::string(ZX_HID_TELEPHONY) + " '" + device.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HidTelephonyProgram, letsOnlyTelephonyDevicesBeOpened) {
    TempFolder folder;
    const test::Bytes broken = {0x05, 0x0B, 0xA1};
    // The third value is the exit status: 0 for a telephony device, 1 for a readable descriptor of
    // something else, 2 for one that cannot be parsed.
    const std::vector<std::tuple<const char*, const test::Bytes*, int>> devices = {
        {"headset", &test::kHeadsetWithLeds, 0},  {"phone", &test::kPhoneWithoutLeds, 0},
        {"composite", &test::kHeadsetWithVolumeKeys, 0}, {"keyboard", &test::kKeyboard, 1},
        {"mouse", &test::kMouse, 1}, {"vendor", &test::kVendorPage, 1}, {"broken", &broken, 2},
    };
    for (const auto& [name, bytes, status] : devices) {
        const auto device = folder.path() / name;
        std::filesystem::create_directories(device / "device");
        // The temporary stream closes when the statement ends, so the bytes are on disk before the
        // program starts.
        std::ofstream(device / "device" / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        EXPECT_EQ(exitStatusFor(device), status) << name;
    }
    EXPECT_EQ(exitStatusFor(folder.path() / "none"), 2) << "no descriptor";
}

}  // namespace
}  // namespace zx
