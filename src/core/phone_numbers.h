#pragma once
// The match key of a number: the form the phone dials and compares.  Two
// numbers match when their keys are equal; nothing fuzzier.  The page's
// dialable rule (ui/js/account/links.js) is the same rule: both run every row of
// test/fixtures/dialable.json.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zx {

// The longest key: a number or user part beyond it is not dialable.
constexpr std::size_t kMaxNumberKeyLength = 64;

// Blanks and line breaks around the text dropped first.  Then blanks (space,
// tab, no-break spaces) and - . ( ) [ ] dropped, when what is left is digits,
// * and # with at most a leading +; else the text as given when it is a SIP
// user part the dialpad could dial (letters, digits and + * # . _ ~ -, at
// least one letter or digit; case and separators kept: user parts compare
// exactly); else nothing (the number is not dialable).
std::optional<std::string> numberKey(std::string_view text);

}  // namespace zx
