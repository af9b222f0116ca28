/*
 * Turns the first Quit event into a question to the page: eventFilter() starts the timer and emits
 * quitting on the bridge, and open() ends the loop on pageSettled or on the timeout, whichever
 * comes first.
 */
#include "quit_gate.h"

#include "host_bridge.h"
#include "logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

namespace zx {

QuitGate::QuitGate(HostBridge& bridge, int limitMs, QObject* parent) : QObject(parent), bridge_(bridge) {
    limit_.setSingleShot(true);
    limit_.setInterval(limitMs);
    connect(&limit_, &QTimer::timeout, this, [this] {
        logger("host")->warn("the page did not settle within {} ms", limit_.interval());
        open();
    });
    connect(&bridge_, &HostBridge::pageSettled, this, [this] {
        // Ignores a pageSettled that comes before quitting began or after open() stopped the
        // timer.
        if (closing_ && limit_.isActive()) open();
    });
    QCoreApplication::instance()->installEventFilter(this);
}

bool QuitGate::eventFilter(QObject* watched, QEvent* event) {
    if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit) return false;
    if (!closing_) {
        closing_ = true;
        limit_.start();
        emit bridge_.quitting();
    }
    return true;  // the loop ends in open()
}

void QuitGate::open() {
    limit_.stop();
    logger("host")->debug("the page settled; quitting");
    // exit() and not quit(): quit() would raise another Quit event, which eventFilter() swallows.
    QCoreApplication::exit(0);
}

}  // namespace zx
