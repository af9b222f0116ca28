/*
 * Keeps a list of the telephony headsets among the hidraw nodes, opens those it may, and turns
 * their input into button presses. scan() builds the list anew at start and after changes in the
 * device folder, carrying over headsets already open; open() adds the descriptor and its notifier,
 * and readFrom() runs when input arrives. The last lights asked for are kept in lights_, so a
 * headset opened later gets them too. A notifier has to go before the descriptor it watches.
 */
#include "hid_headsets.h"

#include "logger.h"
#include "result.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zx {

namespace {

constexpr int kSoonMs = 200;
constexpr int kLaterMs = 2000;

// Stops at one byte more than `most`, so a file that is too long can be told from one that just
// fits: with a limit of 4, a file of 10 bytes gives 5. A file that cannot be read gives none.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path, std::size_t most) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    char c;
    while (bytes.size() <= most && file.get(c)) bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

// HID_NAME from the device's uevent, else the node's name.
std::string deviceName(const std::filesystem::path& entry, const std::string& node) {
    std::ifstream uevent(entry / "device" / "uevent");
    for (std::string line; std::getline(uevent, line);)
        if (line.starts_with("HID_NAME=") && line.size() > 9) return line.substr(9, 120);
    return node;
}

}  // namespace

HidHeadsets::HidHeadsets(std::filesystem::path classFolder, std::filesystem::path deviceFolder, QObject* parent)
    : QObject(parent), classFolder_(std::move(classFolder)), deviceFolder_(std::move(deviceFolder)) {
    soon_.setSingleShot(true);
    soon_.setInterval(kSoonMs);
    later_.setSingleShot(true);
    later_.setInterval(kLaterMs);
    connect(&soon_, &QTimer::timeout, this, &HidHeadsets::scan);
    connect(&later_, &QTimer::timeout, this, &HidHeadsets::scan);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // Each change restarts both timers, so a burst ends in two scans. Changes at 0, 50 and 120
        // ms lead to scans at about 320 and 2120 ms.
        soon_.start();
        later_.start();
    });
}

HidHeadsets::~HidHeadsets() {
    show({});  // no light left on after the phone is gone
    for (Found& found : found_) found.notifier.reset();  // before the descriptor it watches
}

void HidHeadsets::start() {
    // Watched before the first scan, so a headset plugged in while that runs still brings on
    // another.
    watcher_.addPath(QString::fromStdString(deviceFolder_.string()));
    scan();
}

void HidHeadsets::scan() {
    const std::vector<HeadsetDevice> before = devices();
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    // With the error code given, a missing class folder yields an empty range instead of an
    // exception, and so no headsets.
    for (const auto& entry : std::filesystem::directory_iterator(classFolder_, error)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());  // listed in the same order every time
    std::vector<Found> now;
    for (const auto& entry : entries) {
        const std::string node = entry.filename().string();
        if (!node.starts_with("hidraw")) continue;
        const auto bytes = readBytes(entry / "device" / "report_descriptor", hid::kMaxDescriptorBytes);
        const hid::Parsed parsed = hid::parseDescriptor(bytes);
        if (!parsed.descriptor) {
            logger("headset")->debug("{}: {}", node, parsed.error);
            continue;
        }
        auto layout = HeadsetLayout::of(*parsed.descriptor);
        if (!layout) continue;
        auto known = std::find_if(found_.begin(), found_.end(), [&](const Found& f) { return f.node == node; });
        // An open headset is moved over with its descriptor and notifier, so a rescan does not
        // interrupt it. One known but not open falls through and is tried again, which is how
        // access granted late by udev takes effect.
        if (known != found_.end() && known->headset) {
            now.push_back(std::move(*known));
            continue;
        }
        Found found{node, deviceName(entry, node), nullptr, nullptr};
        open(found, std::move(*layout));
        now.push_back(std::move(found));
    }
    // What is left here was pulled out, could not be opened, or has been moved from; for the last
    // two the notifier is already null. The assignment below then destroys the headsets that are
    // gone.
    for (Found& gone : found_) gone.notifier.reset();
    found_ = std::move(now);
    // Compares names and whether each is open, in sorted order, so the second scan after a burst
    // stays silent unless something changed.
    if (devices() != before) emit devicesChanged();
}

void HidHeadsets::open(Found& found, HeadsetLayout layout) {
    const std::filesystem::path path = deviceFolder_ / found.node;
    // Opened for writing as well, for the lights. Without O_NONBLOCK a read with nothing waiting
    // would stall the event loop.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // insert() reports true only for a node not yet in the set, so the repeated scans log one
        // refusal once. A later success clears the node, and a new refusal is then logged again.
        if (toldRefused_.insert(found.node).second)
            logger("headset")->warn("the buttons of {} ({}) are not in use: {}", found.name, path.string(),
                                    osErrorText(errno));
        return;
    }
    toldRefused_.erase(found.node);
    found.headset = std::make_unique<HidHeadset>(fd, std::move(layout));
    found.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The lambda keeps the node's name and not a reference to `found`, which scan() moves into its
    // list right after this returns.
    const std::string node = found.node;
    connect(found.notifier.get(), &QSocketNotifier::activated, this, [this, node] { readFrom(node); });
    if (int err = found.headset->show(lights_))
        logger("headset")->debug("{}: the lights: {}", found.node, osErrorText(err));
}

void HidHeadsets::readFrom(const std::string& node) {
    auto it = std::find_if(found_.begin(), found_.end(), [&](const Found& f) { return f.node == node; });
    if (it == found_.end() || !it->headset) return;
    const HidHeadset::Reading reading = it->headset->read();
    if (reading.gone) {
        logger("headset")->info("{} ({}) is gone: {}", it->name, node, osErrorText(reading.gone));
        it->notifier->setEnabled(false);
        // Deleting the notifier here would destroy it in the middle of its own signal, so it is
        // released and deleted once control is back in the event loop.
        it->notifier.release()->deleteLater();  // it is the one calling
        // The entry stays in the list as a headset that is not open until the scan started below,
        // 200 ms on, drops it or opens it again.
        it->headset.reset();
        soon_.start();
    }
    // Presses that came with the last reading are still passed on, even when the device has gone.
    for (HeadsetInput input : reading.inputs) emit pressed(callButtonOf(input));
}

void HidHeadsets::show(const HeadsetLights& lights) {
    lights_ = lights;
    for (Found& found : found_)
        if (found.headset)
            if (int err = found.headset->show(lights))
                logger("headset")->debug("{}: the lights: {}", found.node, osErrorText(err));
}

bool HidHeadsets::anyOpen() const {
    return std::any_of(found_.begin(), found_.end(), [](const Found& f) { return f.headset != nullptr; });
}

std::vector<HeadsetDevice> HidHeadsets::devices() const {
    std::vector<HeadsetDevice> devices;
    for (const Found& found : found_) devices.push_back({found.name, found.headset != nullptr});
    return devices;
}

}  // namespace zx
