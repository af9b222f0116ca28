#pragma once
// The window and what it shows, the desktop's attention for it, the tray
// that keeps the phone reachable with the window closed, and the page's
// downloads; the attention's, the tray's and the screen reader's requests are
// registered as the "attention", "shell" and "announce" tables, on the
// window's thread.  Nothing here reaches the notification service before the
// page first asks for attention or the window is first closed into the tray.

#include "accessible_announcer.h"
#include "announcements.h"
#include "attention.h"
#include "desktop_notifications.h"
#include "desktop_shell.h"
#include "downloads.h"
#include "host_bridge.h"
#include "main_window.h"
#include "request_registry.h"
#include "system_tray.h"
#include "web_page.h"
#include "window_desktop.h"

#include <QStringList>
#include <QThreadPool>
#include <QWebEngineProfile>

#include <filesystem>
#include <functional>
#include <memory>

namespace zx {

// Hands the page `payload` on `channel`; every listener on the page parses
// what its channel carries as JSON text.
void publishTo(HostBridge& bridge, const QString& channel, const Json& payload);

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
          QThreadPool& workers, const QStringList& launchLinks, const std::filesystem::path& dataDir);
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Hands the page the rules' actions on `channel`.
    std::function<void(const Json&)> toPage(const QString& channel);

    // Started in the background, the window waits in the tray, or minimised
    // where there is none; the page loads either way.
    void showWindow(bool background);

private:
    void attend(RequestRegistry& requests);
    void keepReachable(RequestRegistry& requests, const std::filesystem::path& dataDir);
    void speak(RequestRegistry& requests);
};

}  // namespace zx
