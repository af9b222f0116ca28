/*
 * Forwards the system's network state to the page as JSON. start() loads a Qt backend and connects
 * two change signals; both end in changed(), which reads the current state and hands it to
 * toPage_. Nothing is sent at start-up: the first message comes with the first change after
 * start().
 */
#include "network_watch.h"

#include "logger.h"

#include <QNetworkInformation>

namespace zx {

namespace {

using Reachability = QNetworkInformation::Reachability;
using Medium = QNetworkInformation::TransportMedium;

// Local and Site mean a network without the wider internet, so they give false just as
// Disconnected does.
Json reachable(Reachability reachability) {
    switch (reachability) {
        case Reachability::Online: return true;
        case Reachability::Unknown: return nullptr;
        case Reachability::Disconnected:
        case Reachability::Local:
        case Reachability::Site: break;
    }
    return false;
}

const char* transport(Medium medium) {
    switch (medium) {
        case Medium::Ethernet: return "ethernet";
        case Medium::WiFi: return "wifi";
        case Medium::Cellular: return "cellular";
        case Medium::Bluetooth: return "bluetooth";
        case Medium::Unknown: break;
    }
    return "unknown";
}

}  // namespace

NetworkWatch::NetworkWatch(std::function<void(const Json&)> toPage, QObject* parent)
    : QObject(parent), toPage_(std::move(toPage)) {}

void NetworkWatch::start() {
    // The platform's own backend first, else any that tells reachability.
    if (!QNetworkInformation::loadDefaultBackend() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        logger("network")->warn("no network information backend: the phone hears of network changes only as its "
                                 "connection fails");
        return;
    }
    // instance() is null until a backend has loaded, so this must follow the check above.
    auto* info = QNetworkInformation::instance();
    logger("network")->debug("network information from the {} backend", info->backendName().toStdString());
    connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { changed("reachability"); });
    connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { changed("transport"); });
}

void NetworkWatch::changed(const char* cause) {
    // Both values are read afresh, so a message carries the whole state whichever one changed;
    // cause only tells which signal fired.
    const auto* info = QNetworkInformation::instance();
    toPage_(Json{{"reachable", reachable(info->reachability())},
                 {"transport", transport(info->transportMedium())},
                 {"cause", cause}});
}

}  // namespace zx
