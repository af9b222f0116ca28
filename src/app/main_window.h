#pragma once
// The one window: a fixed-size web view showing the page bundle.

#include "window_modes.h"

#include <QWebEngineView>

namespace zx {

class MainWindow : public QWebEngineView, public WindowModes {
    Q_OBJECT
public:
    static constexpr QSize kNormalSize{380, 680};
    static constexpr QSize kMiniSize{320, 420};

    explicit MainWindow(QWebEnginePage* page);

    Result setAlwaysOnTop(bool enabled) override;
    Result setMini(bool mini) override;
    void bringForward();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void installMacMenu();
};

}  // namespace zx
