/*
 * Checks the text of a say request and passes it to the announcer. The constructor registers the
 * handler; announcementText() trims the text first, so the tests and the length limit apply to
 * what will be spoken.
 */
#include "announcements.h"

#include "utf8.h"

#include <string_view>

namespace zx {

namespace {

constexpr std::string_view kBlanks = " \t\n\r\f\v";

// Returns a view into the caller's string, which must stay alive. For " hi " first is 1 and the
// last non-blank is 2, so 2 characters are kept.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// C0, DEL and C1 (U+0080 to U+009F, which UTF-8 writes as C2 80 to C2 9F).
bool hasControl(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return true;
        // In valid UTF-8 the byte after C2 is at least 80, so the upper bound is enough; C2 A0,
        // the no-break space, passes.
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) return true;
    }
    return false;
}

std::string announcementText(const Args& args) {
    const std::string given = args.string("text");
    const std::string_view text = trimmed(given);
    if (text.empty()) args.refuse("text", "invalid value: an empty text, expected words to say");
    // Must come before the control check, whose dump() throws on invalid UTF-8.
    if (!isValidUtf8(text)) args.refuse("text", "invalid value: not UTF-8 text");
    const std::size_t length = codePointCount(text);
    if (length > Announcements::kMaxLength)
        args.refuse("text", "invalid length " + std::to_string(length) + ", expected at most " +
                                std::to_string(Announcements::kMaxLength) + " characters");
    if (hasControl(text))
        args.refuse("text", "invalid value: string " + Json(std::string(text)).dump() +
                                ", expected one line without control characters");
    return std::string(text);
}

}  // namespace

Announcements::Announcements(Announcer& announcer) {
    // The announcer is captured by reference, so it must outlive the table.
    requests_.add("say", RunsOn::MainThread, [&announcer](const Args& args) {
        announcer.announce(announcementText(args));
        return Result::ok();
    });
}

}  // namespace zx
