#include "phone_numbers.h"

#include <cctype>

namespace zx {

namespace {

bool isSeparator(char c) { return std::string_view(" \t-.()[]").find(c) != std::string_view::npos; }

bool isDialDigit(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#'; }

// +?[0-9*#]+
bool isDialString(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (!isDialDigit(c)) return false;
    return true;
}

bool isAsciiAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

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
    std::string compact;
    for (char c : text)
        if (!isSeparator(c)) compact += c;
    if (isDialString(compact)) return compact;
    if (isSipUser(text)) return std::string(text);
    return std::nullopt;
}

}  // namespace zx
