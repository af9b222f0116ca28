/*
 * Turns the page's call, message and voicemail requests into desktop notices, and a choice made in
 * a notice back into an action for the page. Each notice has a string key, built from a prefix and
 * the call id or peer, which chosen() takes apart again. Ringing and missed calls are also kept in
 * two short lists, so a late choice can be checked and a notice can be shown after the request
 * that caused it. Whether the window is active decides if a call gets a notice and if the urgency
 * hint is set.
 */
#include "attention.h"

#include "host_words.h"

#include <algorithm>

namespace zx {

namespace {

constexpr std::size_t kNameLength = 80;      // a caller, a number, a peer
constexpr std::size_t kPreviewLength = 160;  // the start of a message
constexpr const char* kEllipsis = "\u2026";

// No prefix is the start of another or of the voicemail key, so chosen() can tell the kinds apart
// by starts_with alone.
const std::string kCallPrefix = "call/";
const std::string kMissedPrefix = "missed/";
const std::string kMessagePrefix = "message/";
const std::string kVoicemailKey = "voicemail";

// Control characters and runs of white space become one blank; no blank at
// either end.
std::string oneLine(const std::string& text) {
    // A blank is noted but written only when a visible character follows, which drops blanks at
    // the end; `!out.empty()` drops those at the start. Bytes from 0x80 up pass unchanged, so
    // UTF-8 stays whole. "  a\n\tb " becomes "a b".
    std::string out;
    bool blank = false;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == ' ') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += static_cast<char>(c);
    }
    return out;
}

// At most `limit` characters (UTF-8 code points), with an ellipsis when cut.
std::string shorten(const std::string& text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
        // Reached at the first byte of character number limit + 1, so the cut falls between
        // characters. With limit 80, a text of 80 characters comes back whole, and one of 81 gives
        // its first 80 plus the ellipsis, which is not counted in the limit.
        if (characters++ == limit) return text.substr(0, i) + kEllipsis;
    }
    return text;
}

// Blanks are folded before the cut, so they do not use up the limit.
std::string part(const std::string& text, std::size_t limit = kNameLength) { return shorten(oneLine(text), limit); }

// The caller's name, else the number.
std::string callerName(const std::string& display, const std::string& number) {
    std::string name = part(display);
    return name.empty() ? part(number) : name;
}

// The number below the name when the name is something else.
std::string callerBody(const std::string& display, const std::string& number) {
    const std::string name = callerName(display, number);
    const std::string digits = part(number);
    if (name.empty()) return words::kUnknownCaller;
    // Both sides are already cleaned and shortened, so they compare as they will be seen. "Alice"
    // with "1002" gives two lines; "1002" with "1002", or no display name, gives the number once.
    return digits.empty() || digits == name ? name : name + "\n" + digits;
}

}  // namespace

Notice incomingCallNotice(const std::string& display, const std::string& number) {
    Notice notice;
    notice.summary = words::kIncomingCall;
    notice.body = callerBody(display, number);
    // The action keys are the strings that chosen() compares with; a key changed here must change
    // there too.
    notice.actions = {{"default", words::kShow}, {"decline", words::kDecline}, {"accept", words::kAccept}};
    notice.critical = true;
    notice.persistent = true;
    return notice;
}

Notice missedCallNotice(const std::string& display, const std::string& number) {
    Notice notice;
    const std::string name = callerName(display, number);
    notice.summary = words::kMissedCallFrom + (name.empty() ? std::string(words::kAnUnknownCaller) : name);
    const std::string digits = part(number);
    if (!digits.empty() && digits != name) notice.body = digits;
    notice.actions = {{"default", words::kShowHistory}};
    // Offered on the same test of the raw number that chosen() makes before it asks the page to
    // call back.
    if (!number.empty()) notice.actions.emplace_back("call-back", words::kCallBack);
    notice.persistent = true;
    return notice;
}

Notice messageNotice(const std::string& peer, const std::string& text) {
    Notice notice;
    notice.summary = words::kMessageFrom + part(peer);
    notice.body = part(text, kPreviewLength);
    notice.actions = {{"default", words::kOpen}};
    notice.category = "im.received";
    return notice;
}

Notice voicemailNotice(int count) {
    Notice notice;
    notice.summary = words::newVoicemails(count);
    notice.actions = {{"default", words::kShow}};
    notice.persistent = true;
    return notice;
}

std::string escapeBodyMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            // Each character is looked at once, so the `&` of an entity written here is not
            // escaped again: "<b" becomes "&lt;b".
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// The handlers capture `this`, which is why the class cannot be copied. Each reads its arguments
// and refuses bad ones, by an exception, before it touches the desktop or the lists.
Attention::Attention(Desktop& desktop, std::function<void(const Json&)> toPage)
    : desktop_(desktop), toPage_(std::move(toPage)) {
    requests_.add("call_ringing", RunsOn::MainThread, [this](const Args& args) {
        auto call = args.string("call");
        auto display = args.string("display");
        auto number = args.string("number");
        if (call.empty()) args.refuse("call", "empty call id");
        return ringing(call, {display, number});
    });
    requests_.add("call_stopped_ringing", RunsOn::MainThread, [this](const Args& args) {
        auto call = args.string("call");
        bool missed = args.boolean("missed");
        if (call.empty()) args.refuse("call", "empty call id");
        return stoppedRinging(call, missed);
    });
    requests_.add("message_received", RunsOn::MainThread, [this](const Args& args) {
        auto peer = args.string("peer");
        auto text = args.string("text");
        bool shown = args.boolean("shown");
        // Tested after cleaning, so a peer of blanks alone is refused too, but the key below keeps
        // the peer as it came.
        if (oneLine(peer).empty()) args.refuse("peer", "empty peer");
        return message(peer, text, shown);
    });
    requests_.add("message_read", RunsOn::MainThread, [this](const Args& args) {
        auto peer = args.string("peer");
        if (oneLine(peer).empty()) args.refuse("peer", "empty peer");
        // The key uses the raw peer, so the page must spell it exactly as in message_received for
        // the notice to go.
        desktop_.withdraw(kMessagePrefix + peer);
        return Result::ok();
    });
    // The page tells a rise only; the notice in view says the latest count.
    requests_.add("voicemail_waiting", RunsOn::MainThread, [this](const Args& args) {
        const std::int64_t count = args.integer("count");
        // The range is checked on the 64-bit value, before it is narrowed to int for the notice.
        if (count < 1 || count > kMaxVoicemail)
            args.refuse("count", "invalid value: integer `" + std::to_string(count) + "`, expected 1 to " +
                                     std::to_string(kMaxVoicemail));
        // Shown even while the window is active, unlike a call's notice; one fixed key makes a new
        // count replace the old.
        desktop_.show(kVoicemailKey, voicemailNotice(static_cast<int>(count)));
        if (!desktop_.windowActive()) desktop_.askForAttention();
        return Result::ok();
    });
    requests_.add("voicemail_heard", RunsOn::MainThread, [this](const Args&) {
        desktop_.withdraw(kVoicemailKey);
        return Result::ok();
    });
}

void Attention::windowDeactivated() {
    // Asks the desktop again, so a call made while the window is still the active one shows
    // nothing.
    if (ringing_.empty() || desktop_.windowActive()) return;
    for (const auto& [call, caller] : ringing_) desktop_.show(kCallPrefix + call, incomingCallNotice(caller.display, caller.number));
    desktop_.askForAttention();
}

// The pointer leads into the list and holds until that entry is erased.
const Attention::Caller* Attention::find(const Remembered& list, const std::string& id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == id; });
    return it == list.end() ? nullptr : &it->second;
}

// Puts the entry at the new end of the list, dropping an older one with the same id, so a repeated
// id does not take two places.
void Attention::remember(Remembered& list, const std::string& prefix, const std::string& id, Caller caller) {
    std::erase_if(list, [&](const auto& entry) { return entry.first == id; });
    list.emplace_back(id, std::move(caller));
    while (list.size() > kMaxRemembered) {
        // The notice goes with its entry, because chosen() could no longer find the call behind
        // it: the 17th call pushes out the first.
        desktop_.withdraw(prefix + list.front().first);
        list.pop_front();
    }
}

Result Attention::ringing(const std::string& call, const Caller& caller) {
    // A repeat neither shows the notice again nor renews the entry's place or caller.
    if (find(ringing_, call)) return Result::ok();  // already told
    // Remembered even when the window is active, so windowDeactivated() can show the notice later.
    remember(ringing_, kCallPrefix, call, caller);
    if (desktop_.windowActive()) return Result::ok();
    desktop_.show(kCallPrefix + call, incomingCallNotice(caller.display, caller.number));
    desktop_.askForAttention();
    return Result::ok();
}

Result Attention::stoppedRinging(const std::string& call, bool missed) {
    const Caller* known = find(ringing_, call);
    if (!known) return Result::ok();
    // A copy, since the erase below ends the entry that `known` points to, and the missed notice
    // still needs the caller.
    const Caller caller = *known;
    std::erase_if(ringing_, [&](const auto& entry) { return entry.first == call; });
    desktop_.withdraw(kCallPrefix + call);
    if (!missed || desktop_.windowActive()) return Result::ok();
    remember(missed_, kMissedPrefix, call, caller);
    desktop_.show(kMissedPrefix + call, missedCallNotice(caller.display, caller.number));
    desktop_.askForAttention();
    return Result::ok();
}

Result Attention::message(const std::string& peer, const std::string& text, bool shown) {
    const bool active = desktop_.windowActive();
    // Skipped only when the thread is on screen and the window is active. In an active window with
    // another thread open, the notice shows without the urgency hint.
    if (shown && active) return Result::ok();
    desktop_.show(kMessagePrefix + peer, messageNotice(peer, text));
    if (!active) desktop_.askForAttention();
    return Result::ok();
}

void Attention::chosen(const std::string& key, const std::string& action) {
    if (key.starts_with(kCallPrefix)) {
        const std::string call = key.substr(kCallPrefix.size());
        // The notice can outlast the ringing for a moment; a late choice must not reach the page.
        if (!find(ringing_, call)) return;  // answered or gone meanwhile
        if (action == "accept") {
            desktop_.bringForward();
            toPage_(Json{{"action", "accept"}, {"call", call}});
        } else if (action == "decline") {
            // Declining leaves the window where it is, as the user need not see it.
            toPage_(Json{{"action", "decline"}, {"call", call}});
        } else if (action == "default") {
            desktop_.bringForward();
        }
    } else if (key.starts_with(kMissedPrefix)) {
        const Caller* caller = find(missed_, key.substr(kMissedPrefix.size()));
        if (!caller) return;
        desktop_.bringForward();
        // Any other action here, and a call-back without a number, opens the history. The entry
        // stays in the list, so a second choice still works.
        if (action == "call-back" && !caller->number.empty())
            toPage_(Json{{"action", "call-back"}, {"number", caller->number}});
        else
            toPage_(Json{{"action", "show-history"}});
    } else if (key == kVoicemailKey && action == "default") {
        desktop_.bringForward();
        toPage_(Json{{"action", "show-dialpad"}});
    } else if (key.starts_with(kMessagePrefix) && action == "default") {
        desktop_.bringForward();
        toPage_(Json{{"action", "open-thread"}, {"peer", key.substr(kMessagePrefix.size())}});
    }
}

}  // namespace zx
