#include "main_window.h"

#include "deployment.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

namespace zx {

// Dialogs parented to the window inherit it; the tray draws its looks from it.
QIcon appIcon() {
    QIcon icon;
    for (const QString& file : QDir(QStringLiteral(":/zx/icons")).entryList(QDir::Files))
        icon.addFile(QStringLiteral(":/zx/icons/") + file);
    return icon;
}

MainWindow::MainWindow(QWebEnginePage* page) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QString::fromUtf8(deployment::kProductName.data(), deployment::kProductName.size()));
    setWindowIcon(appIcon());
    setPage(page);
    // A fixed size: the user cannot resize; the window-mode commands can.
    setFixedSize(kNormalSize);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kNormalSize.width() / 2, kNormalSize.height() / 2));

#ifdef Q_OS_MACOS
    installMacMenu();
#else
    // No menu bar on Linux: it would take height from the fixed page.  The
    // web view's own editing keys work in text fields; Ctrl+Q quits.
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, qApp, &QApplication::quit);
#endif
}

// The standard macOS menu; Qt moves About and Quit into the application menu
// and adds Services, Hide and Hide Others there itself.
void MainWindow::installMacMenu() {
    auto* bar = new QMenuBar(nullptr);
    const QString name = windowTitle();
    QMenu* app = bar->addMenu(name);
    QAction* about = app->addAction(tr("About %1").arg(name), this, [this, name] {
        QMessageBox::about(this, name, name + " " + QApplication::applicationVersion());
    });
    about->setMenuRole(QAction::AboutRole);
    QAction* quit = app->addAction(tr("Quit %1").arg(name), QKeySequence::Quit, qApp, &QApplication::quit);
    quit->setMenuRole(QAction::QuitRole);

    bar->addMenu(tr("File"))->addAction(tr("Close Window"), QKeySequence::Close, this, &QWidget::close);
    QMenu* edit = bar->addMenu(tr("Edit"));
    const std::pair<QWebEnginePage::WebAction, QKeySequence::StandardKey> editing[] = {
        {QWebEnginePage::Undo, QKeySequence::Undo}, {QWebEnginePage::Redo, QKeySequence::Redo},
        {QWebEnginePage::Cut, QKeySequence::Cut},   {QWebEnginePage::Copy, QKeySequence::Copy},
        {QWebEnginePage::Paste, QKeySequence::Paste}, {QWebEnginePage::SelectAll, QKeySequence::SelectAll},
    };
    for (const auto& [action, keys] : editing) {
        QAction* item = pageAction(action);
        item->setShortcut(keys);
        edit->addAction(item);
    }
    bar->addMenu(tr("View"))->addAction(tr("Enter Full Screen"), this, [this] {
        isFullScreen() ? showNormal() : showFullScreen();
    });
    QMenu* window = bar->addMenu(tr("Window"));
    window->addAction(tr("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), this, &QWidget::showMinimized);
    window->addAction(tr("Zoom"), this, [this] { isMaximized() ? showNormal() : showMaximized(); });
    window->addAction(tr("Close Window"), this, &QWidget::close);
    bar->addMenu(tr("Help"));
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
    if (isMinimized())
        showNormal();
    else if (isHidden())
        show();
    raise();
    activateWindow();
}

// Closing ends the phone here and only here: Qt's own quit when the last
// window closes is off, so that nothing else decides while the window waits
// in the tray.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeHides_ && closeHides_()) {
        event->ignore();
        hide();
        emit closedIntoTray();
        return;
    }
    QWebEngineView::closeEvent(event);
    QCoreApplication::quit();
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
