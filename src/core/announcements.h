#pragma once
// What the page asks a screen reader to say ("Incoming call from Alice,
// 1002", "Connected"): the "announce" table's one request, with the checks a
// text passes before it reaches the desktop's accessibility.  What raises it
// there sits behind `Announcer`, so the rules run without a window.

#include "command_table.h"
#include "shared_limits.h"

#include <cstddef>
#include <string>

namespace zx {

// Says one checked text to the assistive technology, if one listens.
class Announcer {
public:
    virtual ~Announcer() = default;
    virtual void announce(const std::string& text) = 0;
};

class Announcements {
public:
    // The longest text, in characters: a sentence, not a page.
    static constexpr std::size_t kMaxLength = limits::kMaxAnnouncement;

    explicit Announcements(Announcer& announcer);
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    // The page's request, on the window's thread:
    //   say {text}  (text: blanks around it dropped; one line of at most
    //               kMaxLength characters, not empty, no control characters)
    const CommandTable& requests() const { return requests_; }

private:
    CommandTable requests_;
};

}  // namespace zx
