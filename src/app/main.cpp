// Start-up of the phone, step by step in this order: GIO's types, logger,
// application, page bundle, host services and command table, window, the
// stores' tables, later launches, the desktop's watches, then the setup step
// (the history, contacts and chats stores) before the page's first request is
// answered.  At the end, whatever is in flight is cut short: the process ends
// within a second of the user's quit.

#include "deep_links.h"
#include "desktop_watches.h"
#include "gio_types.h"
#include "host_services.h"
#include "later_launches.h"
#include "logger.h"
#include "page_scheme.h"
#include "paths.h"
#include "program_arguments.h"
#include "quit_gate.h"
#include "shell.h"
#include "start_up.h"
#include "store_tables.h"
#include "web_profile.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

using namespace zx;

// How long the quit waits for the page to write what it holds (it takes a
// few milliseconds; a page that is still starting never answers).
constexpr int kPageSettleMs = 1000;

}  // namespace

int main(int argc, char** argv) {
    // Before any thread that uses GIO starts: the credential store's and the
    // network watch's first uses of its D-Bus types cannot meet (gio_types.h).
    makeGioTypes();
    prepareProcess();
    ProgramArguments arguments(argc, argv);
    registerPageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(arguments.count(), arguments.values());
    logMilestone("application");
    nameApplication();

    // A later launch hands its links to the running instance and ends.
    const auto dataDir = dataFolder();
    const QString instanceKey = instanceKeyFor(dataDir);
    if (DeepLinks::handOver(instanceKey, arguments.links())) return 0;

    // Build the application from its compiled configuration.
    std::unique_ptr<Bundle> bundle;
    QString injectedScript;
    try {
        injectedScript = injectedPageScript();
        bundle = makeBundle(injectedScript);
    } catch (const std::exception& e) {
        failStartUp(e.what());
    }

    // The host's services and commands.
    HostServices services;

    // Creating the profile starts the web engine: most of the time to the window.
    auto profile = makeProfile(dataDir, *bundle, injectedScript);
    logMilestone("web-engine");
    auto shell = std::make_unique<Shell>(std::move(profile), services.dispatcher, services.requests, services.workers,
                                         arguments.links(), dataDir);
    StoreTables stores(services, *shell, dataDir);
    LaterLaunches laterLaunches(instanceKey, *shell);
    DesktopWatches watches(*shell, services.requests);
    // Quitting waits a moment for the page to write what it holds.
    QuitGate quitGate(*shell->bridge, kPageSettleMs);
    shell->showWindow(arguments.background());
    logMilestone("window-shown");
    // The login's save should not pay for opening the credential store, nor
    // the first screen for asking the system bus.
    QObject::connect(shell->page.get(), &QWebEnginePage::loadFinished, shell->page.get(),
                     [&services, &watches] {
                         services.secrets.connectInBackground();
                         watches.start();
                     },
                     Qt::SingleShotConnection);

    services.setUp(dataDir);
    logMilestone("setup-done");

    const int status = app.exec();

    // Quit: the pool is joined before anything its commands use goes.
    const bool joined = services.stopWork();
    shell.reset();
    if (!joined) {
        // A worker stuck in a system call (the credential store, the system
        // opener) still uses the services: end without destroying them.
        logger("host")->warn("a command was still running at quit");
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}
