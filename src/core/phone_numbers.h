#pragma once
// The match key of a number: the form the phone dials and compares.  Two
// numbers match when their keys are equal; nothing fuzzier.

#include <optional>
#include <string>
#include <string_view>

namespace zx {

// Spaces, tabs, - . ( ) [ ] dropped, when what is left is digits, * and #
// with at most a leading +; else the text as given when it is a SIP user part
// the dialpad could dial (letters, digits and + * # . _ ~ -; case and
// separators kept: user parts compare exactly); else nothing (the number is
// not dialable).
std::optional<std::string> numberKey(std::string_view text);

}  // namespace zx
