// The phone's start as far as GLib sees it: the network watch's backend on
// this thread and the credential store's first lookup on its own, started
// together as the page's load starts them, then the store's answer awaited.
// A run that never ends is the start-up deadlock.
//
//   gio_start_race [--types-first] [--store-after-us N]
//
// --types-first makes GIO's types first, as the phone does.  --store-after-us
// starts the store N microseconds after the backend, so that a series of
// runs meets the two at different moments; without the types made first,
// the runs with N up to about 500 deadlock now and then.

#include "gio_types.h"
#include "secret_store.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QStringList>

#include <chrono>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--types-first"))) zx::makeGioTypes();
    const qsizetype delayAt = args.indexOf(QStringLiteral("--store-after-us"));
    const int delayUs = delayAt > 0 && delayAt + 1 < args.size() ? args[delayAt + 1].toInt() : 0;

    zx::KeychainSecretStore secrets("com.zirvex.phone.start-race", "none");
    std::thread store([&secrets, delayUs] {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        secrets.connectInBackground();
    });
    if (!QNetworkInformation::loadDefaultBackend())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    store.join();
    // Queued behind the first lookup on the store's thread.
    secrets.read();
    return 0;
}
