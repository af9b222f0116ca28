#include "phone_numbers.h"

#include <array>

namespace zx {

namespace {

// What number formatting puts between digit groups: space, tab, and the
// no-break spaces U+00A0 and U+202F (as UTF-8).
constexpr std::array<std::string_view, 4> kBlanks = {" ", "\t", "\xC2\xA0", "\xE2\x80\xAF"};

// The length of the blank `text` starts with (or, `atEnd`, ends with); 0 for none.
std::size_t blankAt(std::string_view text, bool atEnd = false) {
    for (auto blank : kBlanks)
        if (atEnd ? text.ends_with(blank) : text.starts_with(blank)) return blank.size();
    return 0;
}

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// The length of the margin (a blank or a line break) at the front of `text`
// or, `atEnd`, at its back; 0 for none.
std::size_t marginAt(std::string_view text, bool atEnd) {
    if (text.empty()) return 0;
    if (isLineBreak(atEnd ? text.back() : text.front())) return 1;
    return blankAt(text, atEnd);
}

// A pasted line brings its line end and its margins: dropped.  A line break
// inside is left, so that two lines never run into one number.
std::string_view withoutMargins(std::string_view text) {
    while (std::size_t n = marginAt(text, false)) text.remove_prefix(n);
    while (std::size_t n = marginAt(text, true)) text.remove_suffix(n);
    return text;
}

bool isMark(char c) { return std::string_view("-.()[]").find(c) != std::string_view::npos; }

// The text without its blanks and marks.
std::string compacted(std::string_view text) {
    std::string compact;
    while (!text.empty()) {
        if (std::size_t n = blankAt(text)) {
            text.remove_prefix(n);
            continue;
        }
        if (!isMark(text.front())) compact += text.front();
        text.remove_prefix(1);
    }
    return compact;
}

bool isDialDigit(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; }

// +?[0-9*#]+
bool isDialString(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (!isDialDigit(c)) return false;
    return true;
}

// Not std::isalnum: its answer for bytes past ASCII depends on the locale.
bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A user part the phone can dial as the dialpad does: it goes into
// "sip:<user>@<domain>" unchanged, so nothing that ends or escapes a user
// part there (";", "?", "%", ...).  Punctuation alone names nobody.
bool isSipUser(std::string_view text) {
    static constexpr std::string_view kMarks = "+*#._~-";
    bool named = false;
    for (char c : text) {
        if (isAsciiAlnum(c))
            named = true;
        else if (kMarks.find(c) == std::string_view::npos)
            return false;
    }
    return named;
}

}  // namespace

std::optional<std::string> numberKey(std::string_view text) {
    text = withoutMargins(text);
    std::string compact = compacted(text);
    if (isDialString(compact)) {
        if (compact.size() <= kMaxNumberKeyLength) return compact;
    } else if (isSipUser(text) && text.size() <= kMaxNumberKeyLength) {
        return std::string(text);
    }
    return std::nullopt;
}

}  // namespace zx
