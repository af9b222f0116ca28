#pragma once
// The one window: a fixed-size web view showing the page bundle.

#include "window_modes.h"

#include <QIcon>
#include <QWebEngineView>

#include <functional>

namespace zx {

// The application icon at every size the build rendered.
QIcon appIcon();

class MainWindow : public QWebEngineView, public WindowModes {
    Q_OBJECT
public:
    static constexpr QSize kNormalSize{380, 680};
    static constexpr QSize kMiniSize{320, 420};

    explicit MainWindow(QWebEnginePage* page);

    Result setAlwaysOnTop(bool enabled) override;
    Result setMini(bool mini) override;
    // Shows the window, also when hidden or minimised, on top and active.
    void bringForward();
    // Whether closing hides the window instead of quitting the phone.
    void setCloseHides(std::function<bool()> hides) { closeHides_ = std::move(hides); }

signals:
    // Closing hid the window; the phone runs on.
    void closedIntoTray();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void installMacMenu();

    std::function<bool()> closeHides_;
};

}  // namespace zx
