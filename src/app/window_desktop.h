#pragma once
// The desktop as the attention rules meet it: the main window (whether it is
// the active one, its urgency hint, bringing it forward) and the
// notification service.

#include "attention.h"

namespace zx {

class DesktopNotifications;
class MainWindow;

class WindowDesktop final : public Desktop {
public:
    WindowDesktop(MainWindow& window, DesktopNotifications& notifications);

    bool windowActive() override;
    void askForAttention() override;
    void bringForward() override;
    void show(const std::string& key, const Notice& notice) override;
    void withdraw(const std::string& key) override;

private:
    MainWindow& window_;
    DesktopNotifications& notifications_;
};

}  // namespace zx
