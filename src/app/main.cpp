// Start-up of the phone: logger, application, page bundle, host services and
// command table, window, then the setup step (the history and contacts
// stores) before the page's first request is answered.  At the end, whatever
// is in flight is cut short: the process ends within a second of the user's
// quit.

#include "bundle.h"
#include "bundle_data.h"
#include "relays.h"
#include "commands.h"
#include "chats_requests.h"
#include "chats_store.h"
#include "contacts_requests.h"
#include "contacts_store.h"
#include "credential_store.h"
#include "deep_links.h"
#include "deployment.h"
#include "developer_tools.h"
#include "gio_types.h"
#include "headset_controls.h"
#include "history_store.h"
#include "host_bridge.h"
#include "logger.h"
#include "logind_sleep.h"
#include "main_window.h"
#include "network_watch.h"
#include "opener.h"
#include "page_scheme.h"
#include "paths.h"
#include "program_arguments.h"
#include "quit_gate.h"
#include "sound_server_watch.h"
#include "quit_signals.h"
#include "recordings.h"
#include "request_registry.h"
#include "request_tables.h"
#include "secret_store.h"
#include "shell.h"
#include "sleep_delay.h"
#include "web_page.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

using namespace zx;

constexpr const char* kFailurePrefix = "error while running Zirvex Phone: ";
// Slow network commands never starve the others (a store's requests take one
// thread at a time, see RequestRegistry).
constexpr int kWorkerThreads = 16;
// How long the quit waits for the worker pool; transfers end within a tenth
// of a second once cancelled, so only a worker stuck in a system call is left.
constexpr int kWorkerJoinMs = 500;
// How long the quit waits for the page to write what it holds (it takes a
// few milliseconds; a page that is still starting never answers).
constexpr int kPageSettleMs = 1000;

[[noreturn]] void failStartUp(const std::string& error) {
    std::fprintf(stderr, "%s%s\n", kFailurePrefix, error.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void routeQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    auto log = logger("qt");
    const auto text = message.toStdString();
    switch (type) {
        case QtDebugMsg: log->debug("{}", text); break;
        case QtInfoMsg: log->info("{}", text); break;
        case QtWarningMsg: log->warn("{}", text); break;
        case QtCriticalMsg: log->error("{}", text); break;
        case QtFatalMsg: failStartUp(text);  // e.g. no usable display
    }
}

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QByteArray readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing resource " + path.toStdString());
    return file.readAll();
}

// One running instance per data folder.
QString instanceKeyFor(const std::filesystem::path& dataDir) {
    const QByteArray folder = QByteArray::fromStdString(std::filesystem::absolute(dataDir).string());
    return QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
}

// The script injected into every page: the channel's client and our shim,
// with the names of the host's tables of requests.
QString injectedPageScript() {
    QByteArray shim = readResource(QStringLiteral(":/zx/page_script.js"));
    const QByteArray marker = "/*@ZX_REQUEST_TABLES@*/ []";
    if (shim.count(marker) != 1) throw std::runtime_error("the page script has no place for the request tables");
    Json tables = Json::array();
    for (std::string_view name : kRequestTables) tables.push_back(name);
    shim.replace(marker, QByteArray::fromStdString(tables.dump()));
    return QString::fromUtf8(readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + "\n" + shim);
}

// Whether start-up registered exactly the tables the page script names.
bool registeredAsNamed(const RequestRegistry& requests) {
    std::vector<std::string> named(kRequestTables.begin(), kRequestTables.end());
    std::vector<std::string> registered = requests.names();
    std::sort(named.begin(), named.end());
    std::sort(registered.begin(), registered.end());
    return named == registered;
}

// The page bundle with its policy, which allows the injected script by hash.
std::unique_ptr<Bundle> makeBundle(const QString& injectedScript) {
    const auto injectedHash =
        QCryptographicHash::hash(injectedScript.toUtf8(), QCryptographicHash::Sha256).toBase64().toStdString();
    const auto sources =
        connectSourcesFor(deployment::kWss, splitList(deployment::kStun), splitList(deployment::kTurn));
    return std::make_unique<Bundle>(bundleFiles(), ContentPolicy(sources, {injectedHash}));
}

// The web view's persistent profile: storage in the data folder, the page
// scheme, the injected script, and nothing the page does not need.
std::unique_ptr<QWebEngineProfile> makeProfile(const std::filesystem::path& dataDir, const Bundle& bundle,
                                               const QString& injectedScript) {
    auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("main"));
    profile->setPersistentStoragePath(QString::fromStdString((dataDir / "webview").string()));
    profile->setCachePath(QString::fromStdString((dataDir / "webview-cache").string()));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    auto* pages = new PageSchemeHandler(bundle, profile.get());
    pages->hold("/lib/jssip.js", libraryHoldMs());
    profile->installUrlSchemeHandler(kPageScheme, pages);
    QWebEngineScript script;
    script.setName(QStringLiteral("zx-host"));
    script.setSourceCode(injectedScript);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    profile->scripts()->insert(script);
    auto* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);  // the ringtone
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    return profile;
}

// The web engine shows the page to the desktop's screen readers (AT-SPI) only
// with this switch, set before it starts.  It builds the page's accessibility
// tree only while an assistive technology is active, so it costs nothing
// otherwise.  A value the user set stays.
void showPageToScreenReaders() {
#if defined(Q_OS_LINUX)
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
#endif
}

// For the web engine's processes, which read it once as they start (its audio
// service starts with the first call, so it stays set).  glibc gives each thread
// that allocates an arena of its own and keeps what is freed there: the
// renderer's media threads grew some 30 MiB over 250 calls with memory already
// freed (malloc_trim gave it back).  With one arena the next call reuses what
// the last one freed.  A value the user set stays.
void keepFreedMemoryReused() {
#if defined(Q_OS_LINUX)
    if (!qEnvironmentVariableIsSet("GLIBC_TUNABLES")) qputenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=1");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread that uses GIO starts: the credential store's and the
    // network watch's first uses of its D-Bus types cannot meet (gio_types.h).
    makeGioTypes();
    startLogger();
    logMilestone("main");
    qInstallMessageHandler(routeQtMessages);
    configureDeveloperTools();
    showPageToScreenReaders();
    keepFreedMemoryReused();
    ProgramArguments arguments(argc, argv);
    registerPageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(arguments.count(), arguments.values());
    logMilestone("application");
    QApplication::setQuitOnLastWindowClosed(false);  // the window's close decides (MainWindow::closeEvent)
    quitOnTerminationSignals();  // a signal before the loop runs quits as soon as it does
    QApplication::setApplicationName(text(deployment::kProductName));
    QApplication::setApplicationVersion(text(deployment::kVersion));
    QApplication::setOrganizationDomain(QStringLiteral("zirvex.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.zirvex.phone"));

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

    // The host's services and commands.  The worker pool comes after them, so
    // that it is joined before any of them goes.
    HistoryStore history;
    ContactsStore contacts;
    ChatsStore chats;
    KeychainSecretStore secrets("com.zirvex.phone", "saved-sip-account");
    CredentialStore savedAccount(secrets);
    std::atomic<bool> quitting = false;
    RelayServers relays(splitList(deployment::kStun),
                        compiledTurn(deployment::kTurn, deployment::kTurnUser, deployment::kTurnPassword));
    const CommandTable commands = buildCommandTable({
        .history = history,
        .savedAccount = savedAccount,
        .deployment = compiledDeployment(),
        .quitting = &quitting,
        .relays = &relays,
        .findWindow = [](std::string_view label) -> WindowModes* {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == text(label)) return dynamic_cast<WindowModes*>(widget);
            return nullptr;
        },
    });
    QThreadPool workers;
    workers.setMaxThreadCount(kWorkerThreads);
    // Once quitting, nothing more starts: a table's next request in order
    // included.
    const auto runOnPool = [&workers, &quitting](Dispatcher::Task task) {
        if (!quitting) workers.start(std::move(task));
    };
    const Dispatcher dispatcher(commands, runOnPool);
    // The page's narrow tables of requests, on the same pool.
    RequestRegistry requests(runOnPool);

    // Creating the profile starts the web engine: most of the time to the window.
    auto profile = makeProfile(dataDir, *bundle, injectedScript);
    logMilestone("web-engine");
    auto shell =
        std::make_unique<Shell>(std::move(profile), dispatcher, requests, workers, arguments.links(), dataDir);
    // The address book's requests run in order on the pool, and publish their
    // changes from there.
    ContactRequests contactRequests(contacts, shell->toPage(QStringLiteral("contacts://changed")));
    requests.addTable("contacts", contactRequests.requests());
    // The conversations' requests, in order on the pool; the page's
    // conversations owner is their one user.
    ChatRequests chatRequests(chats);
    requests.addTable("chats", chatRequests.requests());
    // Call recordings, in the music folder (else the data folder).  Like
    // every table, it is reached only through the bridge, and the bridge's
    // channel is set on the main window's page alone, whose main frame never
    // leaves the bundle's scheme (WebPage) and whose injected script runs in
    // no sub-frame: no other page can ask it to write or read.
    Recordings recordings([dataDir] { return recordingsFolder(musicFolder(), dataDir); }, openFolder);
    requests.addTable("recordings", recordings.requests());
    DeepLinks deepLinks;
    QObject::connect(&deepLinks, &DeepLinks::received, shell->window.get(),
                     [window = shell->window.get(), bridge = shell->bridge.get()](const QStringList& links) {
                         window->bringForward();
                         if (!links.isEmpty()) bridge->setDeepLinks(links);
                     });
    if (QString error; !deepLinks.listen(instanceKey, &error))
        logger("deep-links")->warn("links from later launches will not arrive: {}", error.toStdString());
    // The system's sleep and wake, and its network: the page signs out before
    // the system sleeps (and says so in its "power" table), and connects
    // again at wake and when the network comes back.  The system bus is
    // first asked once the page has loaded.
    LogindSleep systemSleep;
    SleepDelay sleepDelay(
        systemSleep, [](int ms, std::function<void()> work) { QTimer::singleShot(ms, qApp, std::move(work)); },
        [bridge = shell->bridge.get()](const std::string& channel, const Json& payload) {
            publishTo(*bridge, text(channel), payload);
        });
    QObject::connect(&systemSleep, &LogindSleep::prepareForSleep,
                     [&sleepDelay](bool sleeping) { sleepDelay.prepareForSleep(sleeping); });
    requests.addTable("power", sleepDelay.requests());
    NetworkWatch network(shell->toPage(QStringLiteral("host://network")));
    // The sound devices as they come and go: the web view raises no event
    // for a device that udev does not announce (Bluetooth, virtual ones).
    SoundServerWatch sound(shell->toPage(QStringLiteral("host://devices")));
    // The headset's buttons and the media keys answer and end calls (the
    // "headset" table; the presses reach the page on "headset://action").
    HeadsetControls headset([bridge = shell->bridge.get()](const std::string& channel, const Json& payload) {
        publishTo(*bridge, text(channel), payload);
    });
    requests.addTable("headset", headset.requests());
    QObject::connect(&headset, &HeadsetControls::raiseRequested, shell->window.get(),
                     [window = shell->window.get()] { window->bringForward(); });
    // Quitting waits a moment for the page to write what it holds.
    QuitGate quitGate(*shell->bridge, kPageSettleMs);
    shell->showWindow(arguments.background());
    logMilestone("window-shown");
    // The login's save should not pay for opening the credential store, nor
    // the first screen for asking the system bus.
    QObject::connect(shell->page.get(), &QWebEnginePage::loadFinished, shell->page.get(),
                     [&secrets, &sleepDelay, &network, &sound, &headset] {
                         secrets.connectInBackground();
                         sleepDelay.start();
                         network.start();
                         sound.start();
                         headset.start();
                     },
                     Qt::SingleShotConnection);

    if (!registeredAsNamed(requests)) failStartUp("the host's tables of requests are not the ones the page names");

    // The setup step: before the loop answers the page's first request.
    if (Result opened = history.open(dataDir); !opened.isOk()) failStartUp(opened.error());
    // Without contacts the phone still calls: the page shows the problem.
    contacts.open(dataDir);
    if (const std::string problem = contacts.problem(); !problem.empty()) logger("contacts")->warn("{}", problem);
    // Nor without the conversations: the chats list shows the problem.
    chats.open(dataDir);
    if (const std::string problem = chats.problem(); !problem.empty()) logger("chats")->warn("{}", problem);
    logMilestone("setup-done");

    const int status = app.exec();

    // Quit: transfers in flight end, calls not yet started are dropped, and
    // the pool is joined before anything its commands use goes.
    quitting = true;
    workers.clear();
    const bool joined = workers.waitForDone(kWorkerJoinMs);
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
