#pragma once
// The USB telephony headsets plugged in: the hidraw devices whose report
// descriptor (read from sysfs, which anyone may) has a Telephony collection.
// Each is opened to read its buttons and light its LEDs; one the user may
// not open (no udev rule gave access) is still listed, its refusal logged
// once, and the phone runs on without it.  A change in /dev looks again, so
// headsets plugged in or pulled out are followed.

#include "call_buttons.h"
#include "hid_headset.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zx {

class HidHeadsets : public QObject {
    Q_OBJECT
public:
    // `classFolder`: the kernel's hidraw class (its entries' device/
    // report_descriptor and device/uevent); `deviceFolder`: their nodes.
    explicit HidHeadsets(std::filesystem::path classFolder = "/sys/class/hidraw",
                         std::filesystem::path deviceFolder = "/dev", QObject* parent = nullptr);
    ~HidHeadsets() override;

    // Looks, and looks again at every change of the device folder.
    void start();
    // The lights of every headset opened, and of those opened later.
    void show(const HeadsetLights& lights);
    bool anyOpen() const;
    std::vector<HeadsetDevice> devices() const;

signals:
    void pressed(CallButton button);
    void devicesChanged();

private:
    struct Found {
        std::string node;  // hidrawN
        std::string name;
        std::unique_ptr<HidHeadset> headset;  // none when it could not be opened
        std::unique_ptr<QSocketNotifier> notifier;
    };
    void scan();
    void open(Found& found, HeadsetLayout layout);
    void readFrom(const std::string& node);

    std::filesystem::path classFolder_;
    std::filesystem::path deviceFolder_;
    std::vector<Found> found_;
    std::set<std::string> toldRefused_;  // nodes whose refusal was logged
    HeadsetLights lights_;
    QFileSystemWatcher watcher_;
    QTimer soon_;   // a burst of changes in /dev, looked at once
    QTimer later_;  // once more, after udev has given access
};

}  // namespace zx
