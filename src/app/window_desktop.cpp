/*
 * Carries out the attention rules' wishes by passing each call on to the main window or the
 * notification service; it holds references to both, so they must outlive it.
 */
#include "window_desktop.h"

#include "desktop_notifications.h"
#include "main_window.h"

#include <QApplication>

namespace zx {

WindowDesktop::WindowDesktop(MainWindow& window, DesktopNotifications& notifications)
    : window_(window), notifications_(notifications) {}

// Minimised, covered or on another workspace, the window is not the active one.
bool WindowDesktop::windowActive() { return window_.isActiveWindow() && !window_.isMinimized(); }

// Without a duration the alert lasts until the window becomes active; on an active window it does
// nothing.
void WindowDesktop::askForAttention() { QApplication::alert(&window_); }

void WindowDesktop::bringForward() { window_.bringForward(); }

void WindowDesktop::show(const std::string& key, const Notice& notice) {
    notifications_.show(QString::fromStdString(key), notice);
}

void WindowDesktop::withdraw(const std::string& key) { notifications_.withdraw(QString::fromStdString(key)); }

}  // namespace zx
