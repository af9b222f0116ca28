/*
 * Raises each text as an accessible object of its own, made only while assistive technology is
 * active. An empty QObject serves as the holder, an interface carrying the text is registered for
 * it, and an ObjectShow event makes it known. The holder's life decides the interface's, so the
 * queue of holders is what keeps recent texts answerable.
 */
#include "accessible_announcer.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWindow>

namespace zx {

namespace {

// One spoken text: a leaf of the window, with nothing to act on.
class NotificationAccessible : public QAccessibleInterface {
public:
    NotificationAccessible(QObject* holder, QWidget* window, QString text)
        : holder_(holder), window_(window), text_(std::move(text)) {}

    // Both pointers are weak, since a screen reader may still ask after the holder or the window
    // has gone; the answers are then null or invalid instead of dangling.
    bool isValid() const override { return !holder_.isNull() && !window_.isNull(); }
    QObject* object() const override { return holder_; }
    QWindow* window() const override { return window_ ? window_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return window_ ? QAccessible::queryAccessibleInterface(window_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // The text is given as the name alone; a request for a description or a value gets an empty
    // string.
    QString text(QAccessible::Text which) const override { return which == QAccessible::Name ? text_ : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return QRect(); }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        return state;
    }

private:
    QPointer<QObject> holder_;
    QPointer<QWidget> window_;
    QString text_;
};

}  // namespace

AccessibleAnnouncer::AccessibleAnnouncer(QWidget& window) : window_(&window) {}

AccessibleAnnouncer::~AccessibleAnnouncer() = default;

void AccessibleAnnouncer::announce(const std::string& text) {
    // Nobody listens: no object, no event.
    if (!QAccessible::isActive() || !window_) return;
    auto holder = std::make_unique<QObject>();
    holder->setObjectName(QStringLiteral("zx-announcement"));
    auto* accessible = new NotificationAccessible(holder.get(), window_, QString::fromStdString(text));
    // Registering hands the interface to Qt's accessibility cache, which deletes it when the
    // holder is destroyed. That is why nothing here deletes it.
    QAccessible::registerAccessibleInterface(accessible);
    QAccessibleEvent shown(accessible, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    kept_.push_back(std::move(holder));
    // The ninth text drops the oldest holder, and its interface goes with it.
    if (kept_.size() > kKept) kept_.pop_front();
}

}  // namespace zx
