#include "shell.h"

#include "autostart.h"
#include "logger.h"
#include "page_scheme.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QWebChannel>
#include <QWindow>

namespace zx {

void publishTo(HostBridge& bridge, const QString& channel, const Json& payload) {
    bridge.publish(channel, QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

Shell::Shell(std::unique_ptr<QWebEngineProfile> webProfile, const Dispatcher& dispatcher, RequestRegistry& requests,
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

std::function<void(const Json&)> Shell::toPage(const QString& channel) {
    return [target = bridge.get(), channel](const Json& action) { publishTo(*target, channel, action); };
}

// The page asks through the bridge; the user's choices in a notification
// go back to the page on "attention://action".
void Shell::attend(RequestRegistry& requests) {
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
void Shell::keepReachable(RequestRegistry& requests, const std::filesystem::path& dataDir) {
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
void Shell::speak(RequestRegistry& requests) {
    announcer = std::make_unique<AccessibleAnnouncer>(*window);
    announcements = std::make_unique<Announcements>(*announcer);
    requests.addTable("announce", announcements->requests());
}

void Shell::showWindow(bool background) {
    if (!background)
        window->show();
    else if (!tray->shown())
        window->showMinimized();
}

}  // namespace zx
