#pragma once
// The sound server's devices as they come and go (PulseAudio, or PipeWire's
// server for PulseAudio clients, through libpulse's subscription): once
// connected, and again after every change of its sources or sinks (changes
// within debounceMs told once), the page hears
//   {"devices": [{"kind": "input" | "output", "name": <description>,
//                 "headset": bool, "default": bool}, ...]}
// in the server's order, without the sinks' monitors.  The name is what the
// web view labels the device with.  Without a sound server one line is
// logged and nothing is published: the web view's own device events remain.

#include "result.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zx {

struct SoundDevice {
    std::string kind;  // "input" or "output"
    std::string name;
    bool headset = false;
    bool isDefault = false;
};

// Whether a device is worn: a headset, headphones or a hands-free set by
// its form factor, or anything on Bluetooth.
bool isHeadset(const std::string& formFactor, const std::string& bus);

// The page's record of the devices.
Json soundDevicesJson(const std::vector<SoundDevice>& devices);

class SoundServerWatch : public QObject {
public:
    explicit SoundServerWatch(std::function<void(const Json&)> toPage, int debounceMs = 150,
                              QObject* parent = nullptr);
    ~SoundServerWatch() override;

    // Connects in the background (the server named by PULSE_SERVER, else the
    // user's own); answers at once.
    void start();

private:
    struct Server;
    void list();
    void listed(std::vector<SoundDevice> devices);
    void lost(const std::string& why);

    std::function<void(const Json&)> toPage_;
    QTimer debounce_;
    std::unique_ptr<Server> server_;
    Json last_;  // the devices last told
    bool told_ = false;  // the absence or loss of the server logged
};

}  // namespace zx
