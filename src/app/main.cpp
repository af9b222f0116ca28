// Start-up of the phone: logger, application, page bundle, host services and
// command table, window, then the setup step (the history and contacts
// stores) before the page's first request is answered.  At the end, whatever
// is in flight is cut short: the process ends within a second of the user's
// quit.

#include "accessible_announcer.h"
#include "announcements.h"
#include "attention.h"
#include "autostart.h"
#include "bundle.h"
#include "bundle_data.h"
#include "commands.h"
#include "contacts_requests.h"
#include "contacts_store.h"
#include "credential_store.h"
#include "deep_links.h"
#include "desktop_notifications.h"
#include "deployment.h"
#include "desktop_shell.h"
#include "developer_tools.h"
#include "downloads.h"
#include "gio_types.h"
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
#include "quit_signals.h"
#include "recordings.h"
#include "request_registry.h"
#include "secret_store.h"
#include "sleep_delay.h"
#include "system_tray.h"
#include "web_page.h"
#include "window_desktop.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWindow>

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
constexpr int kPageSettleMs = 300;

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

std::vector<std::string> stunList() {
    std::vector<std::string> list;
    QString all = text(deployment::kStun);
    for (const auto& entry : all.split(QLatin1Char(';'), Qt::SkipEmptyParts)) list.push_back(entry.toStdString());
    return list;
}

// Every listener on the page parses what its channel carries as JSON text.
void publishTo(HostBridge& bridge, const QString& channel, const Json& payload) {
    bridge.publish(channel, QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

// The script injected into every page: the channel's client and our shim.
QString injectedPageScript() {
    return QString::fromUtf8(readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + "\n" +
                             readResource(QStringLiteral(":/zx/page_script.js")));
}

// The page bundle with its policy, which allows the injected script by hash.
std::unique_ptr<Bundle> makeBundle(const QString& injectedScript) {
    const auto injectedHash =
        QCryptographicHash::hash(injectedScript.toUtf8(), QCryptographicHash::Sha256).toBase64().toStdString();
    return std::make_unique<Bundle>(bundleFiles(),
                                    ContentPolicy(connectSourcesFor(deployment::kWss, stunList()), {injectedHash}));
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

// The window and what it shows, the desktop's attention for it, the tray
// that keeps the phone reachable with the window closed, and the page's
// downloads; the attention's and the tray's requests are registered as the
// "attention" and "shell" tables, on the window's thread.  Nothing here
// reaches the notification service before the page first asks for attention
// or the window is first closed into the tray.
//
// Members go in reverse order: the downloads before the profile they watch;
// the tray and attention rules before the window and the bridge they use; the
// view before its page; the page and its channel before the bridge (replies
// still on their way are dropped); the profile last, which then flushes the
// page's local storage.  None of the four Qt objects has a Qt parent: the
// view and the channel do not take ownership.
struct Shell {
    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<HostBridge> bridge;
    std::unique_ptr<WebPage> page;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<DesktopNotifications> notifications;
    std::unique_ptr<WindowDesktop> desktop;
    std::unique_ptr<Attention> attention;
    std::unique_ptr<SystemTray> tray;
    std::unique_ptr<DesktopShell> desktopShell;
    std::unique_ptr<Downloads> downloads;
    std::unique_ptr<AccessibleAnnouncer> announcer;
    std::unique_ptr<Announcements> announcements;

    Shell(std::unique_ptr<QWebEngineProfile> webProfile, const Dispatcher& dispatcher, RequestRegistry& requests,
          QThreadPool& workers, const QStringList& launchLinks, const std::filesystem::path& dataDir)
        : profile(std::move(webProfile)) {
        const QUrl origin(QStringLiteral("%1://%2").arg(kPageScheme, kPageHost));
        page = std::make_unique<WebPage>(profile.get(), origin);
        bridge = std::make_unique<HostBridge>(dispatcher, requests, workers);
        auto* channel = new QWebChannel(page.get());
        channel->registerObject(QStringLiteral("zxHost"), bridge.get());
        page->setWebChannel(channel);
        window = std::make_unique<MainWindow>(page.get());
        logMilestone("web-view");
        bridge->setDialogParent(window.get());
        bridge->setDeepLinks(launchLinks);
        // Loaded before the rest is set up: the web engine starts the page's
        // process meanwhile (the first screen about 35 ms sooner).
        window->load(QUrl(origin.toString() + QStringLiteral("/index.html")));
        attend(requests);
        keepReachable(requests, dataDir);
        speak(requests);
        downloads = std::make_unique<Downloads>(*profile, *page, origin, toPage(QStringLiteral("host://download")));
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Hands the page the rules' actions on `channel`.
    std::function<void(const Json&)> toPage(const QString& channel) {
        return [target = bridge.get(), channel](const Json& action) { publishTo(*target, channel, action); };
    }

    // The page asks through the bridge; the user's choices in a notification
    // go back to the page on "attention://action".
    void attend(RequestRegistry& requests) {
        notifications = std::make_unique<DesktopNotifications>();
        desktop = std::make_unique<WindowDesktop>(*window, *notifications);
        attention = std::make_unique<Attention>(*desktop, toPage(QStringLiteral("attention://action")));
        requests.addTable("attention", attention->requests());
        QObject::connect(notifications.get(), &DesktopNotifications::actionInvoked,
                         [rules = attention.get()](const QString& key, const QString& action) {
                             rules->chosen(key.toStdString(), action.toStdString());
                         });
        // The focus leaving the phone's windows is the window losing the user.
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, window.get(),
                         [rules = attention.get()](QWindow* focus) {
                             if (!focus) rules->windowDeactivated();
                         });
    }

    // The page says what the tray shows and whether closing the window keeps
    // the phone running; the user's "Do not disturb" in the tray's menu goes
    // back to the page on "shell://action".  A marker in the data folder
    // remembers that the kept-running notice was shown.
    void keepReachable(RequestRegistry& requests, const std::filesystem::path& dataDir) {
        tray = std::make_unique<SystemTray>(*window);
        const std::filesystem::path program = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
        desktopShell = std::make_unique<DesktopShell>(
            *tray, *desktop, [program](bool on) { return setStartAtLogin(autostartFolder(), program, on); },
            dataDir / "tray-notice-shown", toPage(QStringLiteral("shell://action")));
        requests.addTable("shell", desktopShell->requests());
        DesktopShell* rules = desktopShell.get();
        window->setCloseHides([rules] { return rules->closeHidesWindow(); });
        QObject::connect(window.get(), &MainWindow::closedIntoTray, [rules] { rules->closedIntoTray(); });
        QObject::connect(tray.get(), &SystemTray::dndToggled, [rules] { rules->dndToggled(); });
    }

    // What the page asks the screen reader to say ("announce" table), said
    // as the window's accessible notifications.
    void speak(RequestRegistry& requests) {
        announcer = std::make_unique<AccessibleAnnouncer>(*window);
        announcements = std::make_unique<Announcements>(*announcer);
        requests.addTable("announce", announcements->requests());
    }

    // Started in the background, the window waits in the tray, or minimised
    // where there is none; the page loads either way.
    void showWindow(bool background) {
        if (!background)
            window->show();
        else if (!tray->shown())
            window->showMinimized();
    }
};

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
    KeychainSecretStore secrets("com.zirvex.phone", "saved-sip-account");
    CredentialStore savedAccount(secrets);
    std::atomic<bool> quitting = false;
    const CommandTable commands = buildCommandTable({
        .history = history,
        .savedAccount = savedAccount,
        .deployment = compiledDeployment(),
        .quitting = &quitting,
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
    // Quitting waits a moment for the page to write what it holds.
    QuitGate quitGate(*shell->bridge, kPageSettleMs);
    shell->showWindow(arguments.background());
    logMilestone("window-shown");
    // The login's save should not pay for opening the credential store, nor
    // the first screen for asking the system bus.
    QObject::connect(shell->page.get(), &QWebEnginePage::loadFinished, shell->page.get(),
                     [&secrets, &sleepDelay, &network] {
                         secrets.connectInBackground();
                         sleepDelay.start();
                         network.start();
                     },
                     Qt::SingleShotConnection);

    // The setup step: before the loop answers the page's first request.
    if (Result opened = history.open(dataDir); !opened.isOk()) failStartUp(opened.error());
    // Without contacts the phone still calls: the page shows the problem.
    contacts.open(dataDir);
    if (const std::string problem = contacts.problem(); !problem.empty()) logger("contacts")->warn("{}", problem);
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
