// The udev rule's test of a hidraw device: succeeds when the report
// descriptor of the device at the sysfs path given has a Telephony
// collection (a USB headset or phone), so the rule lets the desktop's user
// open it.  Fails (1) for any other device, and (2) when the descriptor
// cannot be read or is broken.
//   zirvex-phone-hid-telephony /sys/devices/.../hidraw/hidrawN

#include "hid_descriptor.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SYSFS-PATH-OF-A-HIDRAW-DEVICE\n", argv[0]);
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/device/report_descriptor";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return 2;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const zx::hid::Parsed parsed = zx::hid::parseDescriptor(bytes);
    if (!parsed.descriptor) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), parsed.error.c_str());
        return 2;
    }
    return zx::hid::isTelephony(*parsed.descriptor) ? 0 : 1;
}
