#pragma once
// The desktop's attention for what the user may not be looking at: an
// incoming call, a call that was missed, a message, new voicemail.  The page
// says what happens (narrow requests); these rules decide, by whether the main
// window is the active one, what the desktop shows, and turn the user's
// choice in a notification into an action for the page.  The window and the
// notification service sit behind `Desktop`, so the rules run without them.

#include "command_table.h"
#include "result.h"
#include "shared_limits.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zx {

// One desktop notification, as plain text; the notification client escapes
// the body for a server that reads markup in it.
struct Notice {
    std::string summary;
    std::string body;
    // Key and label; "default" is what activating the notification does.
    std::vector<std::pair<std::string, std::string>> actions;
    bool critical = false;    // urgency: critical (a call) or normal
    bool persistent = false;  // stays until withdrawn or dismissed
    std::string category;     // a freedesktop category, or empty
};

// The notice texts, each part shortened and on one line.
Notice incomingCallNotice(const std::string& display, const std::string& number);
Notice missedCallNotice(const std::string& display, const std::string& number);
Notice messageNotice(const std::string& peer, const std::string& text);
Notice voicemailNotice(int count);

// For a body that the server reads as markup: &, < and > as entities.
std::string escapeBodyMarkup(const std::string& text);

// The main window and the notification service.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual bool windowActive() = 0;
    // The window's urgency hint, until the window is activated.
    virtual void askForAttention() = 0;
    virtual void bringForward() = 0;
    // Shows `notice` under `key`, in place of one already shown under it.
    // Without a notification service, nothing shows and nothing fails.
    virtual void show(const std::string& key, const Notice& notice) = 0;
    virtual void withdraw(const std::string& key) = 0;
};

class Attention {
public:
    // Callers and missed calls remembered at most (the oldest go first), so
    // that a page that never says a call stopped cannot grow them for ever.
    static constexpr std::size_t kMaxRemembered = 16;
    // The most new voicemail messages a notice counts.
    static constexpr std::int64_t kMaxVoicemail = limits::kMaxVoicemail;

    // `toPage` hands the page an action: {"action": "accept" | "decline",
    // "call": id}, {"action": "open-thread", "peer": p}, {"action":
    // "show-history"}, {"action": "call-back", "number": n} or {"action":
    // "show-dialpad"}.
    Attention(Desktop& desktop, std::function<void(const Json&)> toPage);
    Attention(const Attention&) = delete;
    Attention& operator=(const Attention&) = delete;

    // The page's requests, all on the main thread:
    //   call_ringing {call, display, number}
    //   call_stopped_ringing {call, missed}  (missed: the caller gave up)
    //   message_received {peer, text, shown} (shown: its thread is on screen)
    //   message_read {peer}                 (its thread was opened)
    //   voicemail_waiting {count}           (the count of new voicemail rose)
    //   voicemail_heard {}                  (none waits any more)
    const CommandTable& requests() const { return requests_; }

    // The main window stopped being the active one: calls that ring now get
    // the notification they did not need while the window was in front.
    void windowDeactivated();

    // The user chose `action` in the notification shown under `key`.
    void chosen(const std::string& key, const std::string& action);

private:
    struct Caller {
        std::string display;
        std::string number;
    };
    using Remembered = std::deque<std::pair<std::string, Caller>>;

    Result ringing(const std::string& call, const Caller& caller);
    Result stoppedRinging(const std::string& call, bool missed);
    Result message(const std::string& peer, const std::string& text, bool shown);
    void remember(Remembered& list, const std::string& prefix, const std::string& id, Caller caller);
    static const Caller* find(const Remembered& list, const std::string& id);

    Desktop& desktop_;
    std::function<void(const Json&)> toPage_;
    CommandTable requests_;
    Remembered ringing_;  // incoming calls still ringing
    Remembered missed_;   // missed calls whose notice may still be shown
};

}  // namespace zx
