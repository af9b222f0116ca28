#pragma once
// The text of creds.json: the saved account's domain and extension as one
// compact JSON object.  Older files also hold the password.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zx {

struct CredentialsFile {
    std::string domain;
    std::string extension;
    std::optional<std::string> password;  // only in the older form
};

// {"domain":"...","extension":"..."}: no whitespace, no line break, standard
// escapes, every other character as it is.  Both texts must be valid UTF-8.
std::string encodeCredentialsFile(std::string_view domain, std::string_view extension);

// The file's text (already known to be UTF-8), or the fault with its line
// and column, e.g. "missing field `domain` at line 1 column 2".
std::variant<CredentialsFile, std::string> decodeCredentialsFile(std::string_view text);

}  // namespace zx
