#pragma once
// The phone's icon in the desktop's tray (a StatusNotifierItem over D-Bus,
// else the X11 tray): what the page last said, in its icon, tooltip and
// menu; a left click shows or hides the window.

#include "desktop_shell.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <optional>

class QAction;

namespace zx {

class MainWindow;

class SystemTray final : public QObject, public Tray {
    Q_OBJECT
public:
    // Shows the icon when the desktop has a tray.
    explicit SystemTray(MainWindow& window);

    bool shown() override;
    void show(const ShellStatus& status) override;

signals:
    // The user chose "Do not disturb" in the menu.
    void dndToggled();

private:
    void activated(QSystemTrayIcon::ActivationReason reason);

    MainWindow& window_;
    QMenu menu_;
    QSystemTrayIcon icon_;  // goes first: it holds the menu's exported copy
    QAction* dnd_ = nullptr;
    std::optional<TrayLook> look_;
};

}  // namespace zx
