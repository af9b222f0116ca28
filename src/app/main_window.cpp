#include "main_window.h"

#include "deployment.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

namespace zx {

MainWindow::MainWindow(QWebEnginePage* page) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QString::fromUtf8(deployment::kProductName.data(), deployment::kProductName.size()));
    setPage(page);
    // A fixed size: the user cannot resize; the window-mode commands can.
    setFixedSize(kNormalSize);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kNormalSize.width() / 2, kNormalSize.height() / 2));

    auto* quit = new QShortcut(QKeySequence::Quit, this);
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, qApp, &QApplication::quit);
}

Result MainWindow::setAlwaysOnTop(bool enabled) {
    // On the native window: QWidget::setWindowFlag would recreate and hide it.
    QWindow* window = windowHandle();
    if (!window) return Result::fail("the main window has no native window");
    window->setFlag(Qt::WindowStaysOnTopHint, enabled);
    return Result::ok();
}

Result MainWindow::setMini(bool mini) {
    setFixedSize(mini ? kMiniSize : kNormalSize);
    return Result::ok();
}

void MainWindow::bringForward() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // Editing actions only: no navigation, source view or inspector.
    QMenu menu(this);
    for (auto action : {QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut, QWebEnginePage::Copy,
                        QWebEnginePage::Paste, QWebEnginePage::SelectAll}) {
        QAction* item = pageAction(action);
        if (item->isEnabled()) menu.addAction(item);
    }
    if (!menu.isEmpty()) menu.exec(event->globalPos());
}

}  // namespace zx
