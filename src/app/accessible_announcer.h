#pragma once
// What the "announce" table says reaches the desktop's screen reader: each
// text is raised as an accessible notification of the window, an object of
// the role Notification named with the text, whose parent is the window's
// accessible, and which is then shown.  Qt's AT-SPI bridge sends that show as
// the object's "showing" state turning on, which is what Orca speaks a
// notification on (Qt 6.4 has no announcement event, and the web engine
// forwards none of the page's live regions).  With no assistive technology
// active nothing is made.

#include "announcements.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <memory>

namespace zx {

class AccessibleAnnouncer : public Announcer {
public:
    // The most recent notifications kept alive: a screen reader asks for a
    // notification's name after the event, and one said right after another
    // must not answer with the newer text.
    static constexpr std::size_t kKept = 8;

    explicit AccessibleAnnouncer(QWidget& window);
    ~AccessibleAnnouncer() override;
    AccessibleAnnouncer(const AccessibleAnnouncer&) = delete;
    AccessibleAnnouncer& operator=(const AccessibleAnnouncer&) = delete;

    void announce(const std::string& text) override;

private:
    QPointer<QWidget> window_;
    // Each notification's accessible belongs to its object: it goes with it.
    std::deque<std::unique_ptr<QObject>> kept_;
};

}  // namespace zx
