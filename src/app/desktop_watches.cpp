/*
 * Joins the desktop's watchers to the page and the request registry. The constructor only wires:
 * network and sound publish on one fixed channel each, while the sleep delay and the headset name
 * the channel with each event. start() then sets the four going.
 */
#include "desktop_watches.h"

#include "qt_text.h"

#include <QCoreApplication>
#include <QTimer>

namespace zx {

namespace {

// Publishes to the page on the channel each event names.
std::function<void(const std::string&, const Json&)> publisher(HostBridge& bridge) {
    // Holds a pointer to the bridge, not a copy, so the bridge must outlive the watchers that
    // publish through it.
    return [bridge = &bridge](const std::string& channel, const Json& payload) {
        publishTo(*bridge, qtText(channel), payload);
    };
}

}  // namespace

DesktopWatches::DesktopWatches(Shell& shell, RequestRegistry& requests)
    : sleepDelay(
          systemSleep, [](int ms, std::function<void()> work) { QTimer::singleShot(ms, qApp, std::move(work)); },
          publisher(*shell.bridge)),
      network(shell.toPage(QStringLiteral("host://network"))),
      sound(shell.toPage(QStringLiteral("host://devices"))),
      headset(publisher(*shell.bridge)) {
    QObject::connect(&systemSleep, &LogindSleep::prepareForSleep,
                     [this](bool sleeping) { sleepDelay.prepareForSleep(sleeping); });
    requests.addTable("power", sleepDelay.requests());
    requests.addTable("headset", headset.requests());
    // The window is the connection's context: once it is destroyed the connection goes too, and
    // the captured pointer is not used again.
    QObject::connect(&headset, &HeadsetControls::raiseRequested, shell.window.get(),
                     [window = shell.window.get()] { window->bringForward(); });
}

void DesktopWatches::start() {
    sleepDelay.start();
    network.start();
    sound.start();
    headset.start();
}

}  // namespace zx
