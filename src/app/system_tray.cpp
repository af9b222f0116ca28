#include "system_tray.h"

#include "deployment.h"
#include "main_window.h"
#include "qt_text.h"

#include <QApplication>
#include <QPainter>

namespace zx {

namespace {

// The sizes trays ask for; the application's icon has most of them.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};
const QColor kMarkRed(0xe5, 0x48, 0x4d);
const QColor kMarkAmber(0xf5, 0x9e, 0x0b);  // the page's voicemail colour

// The application's icon without its colour, and dimmed: not registered.
QImage greyed(const QImage& icon) {
    QImage grey = icon.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&grey);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);  // the icon's own shape
    painter.drawImage(0, 0, icon);
    painter.end();
    QImage dimmed(icon.size(), QImage::Format_ARGB32_Premultiplied);
    dimmed.fill(Qt::transparent);
    QPainter dim(&dimmed);
    dim.setOpacity(0.6);
    dim.drawImage(0, 0, grey);
    return dimmed;
}

// A voicemail's tape (two reels joined below) in white on an amber disc.
void drawVoicemailMark(QPainter& painter, const QRectF& disc, qreal outline) {
    painter.setPen(QPen(Qt::white, outline));
    painter.setBrush(kMarkAmber);
    painter.drawEllipse(disc.adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2));
    const qreal d = disc.width();
    const qreal reel = d * 0.24;
    const qreal stroke = qMax(1.0, d * 0.09);
    const qreal y = disc.center().y() - reel * 0.25;
    const QRectF left(disc.left() + d * 0.2, y - reel / 2, reel, reel);
    const QRectF right(disc.right() - d * 0.2 - reel, y - reel / 2, reel, reel);
    painter.setPen(QPen(Qt::white, stroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(left);
    painter.drawEllipse(right);
    painter.drawLine(QPointF(left.center().x(), left.bottom()), QPointF(right.center().x(), right.bottom()));
}

// The application's icon at `size` with the marks of `look`: a red disc with
// a white bar at the bottom right for do not disturb, a red dot at the top
// right for missed calls, an amber disc with a tape at the bottom left for
// new voicemail.
QPixmap lookPixmap(const QIcon& app, const TrayLook& look, int size) {
    QImage image = app.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != QSize(size, size)) image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (look.greyed) image = greyed(image);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal outline = qMax(1.0, size / 16.0);
    if (look.dndMark) {
        const qreal d = size * 0.56;
        const QRectF disc(size - d, size - d, d, d);
        painter.setPen(QPen(Qt::white, outline));
        painter.setBrush(kMarkRed);
        painter.drawEllipse(disc.adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2));
        const qreal bar = qMax(1.0, d * 0.18);
        painter.fillRect(QRectF(disc.left() + d * 0.24, disc.center().y() - bar / 2, d * 0.52, bar), Qt::white);
    }
    if (look.missedDot) {
        const qreal d = size * 0.4;
        painter.setPen(QPen(Qt::white, outline));
        painter.setBrush(kMarkRed);
        painter.drawEllipse(QRectF(size - d, 0, d, d).adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2));
    }
    if (look.voicemailMark) {
        const qreal d = size * 0.44;  // clear of the do-not-disturb disc
        drawVoicemailMark(painter, QRectF(0, size - d, d, d), outline);
    }
    painter.end();
    return QPixmap::fromImage(image);
}

QIcon lookIcon(const TrayLook& look) {
    const QIcon app = appIcon();
    QIcon icon;
    for (int size : kSizes) icon.addPixmap(lookPixmap(app, look, size));
    return icon;
}

}  // namespace

SystemTray::SystemTray(MainWindow& window) : window_(window) {
    menu_.addAction(tr("Show %1").arg(qtText(deployment::kProductName)), &window_, &MainWindow::bringForward);
    dnd_ = menu_.addAction(tr("Do not disturb"));
    dnd_->setCheckable(true);
    connect(dnd_, &QAction::triggered, this, &SystemTray::dndToggled);
    menu_.addSeparator();
    menu_.addAction(tr("Quit"), qApp, &QCoreApplication::quit);
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, &SystemTray::activated);
    show(ShellStatus{});
    if (QSystemTrayIcon::isSystemTrayAvailable()) icon_.show();
}

// Asked afresh: a tray that went away cannot bring a hidden window back.
bool SystemTray::shown() { return icon_.isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

void SystemTray::show(const ShellStatus& status) {
    const TrayLook look = trayLook(status);
    if (look != look_) icon_.setIcon(lookIcon(look));  // a new icon is sent whole to the tray
    look_ = look;
    icon_.setToolTip(QString::fromStdString(trayToolTip(status)));
    dnd_->setChecked(status.dnd);
}

void SystemTray::activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger) return;
    if (window_.isVisible() && !window_.isMinimized() && window_.isActiveWindow())
        window_.hide();
    else
        window_.bringForward();
}

}  // namespace zx
