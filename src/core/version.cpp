#include "version.h"

#include <algorithm>
#include <charconv>

namespace zx {

namespace {

// Unicode White_Space, the set a trim removes.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point at the front of a UTF-8 text and its length; a stray byte
// counts as itself, which is never white space beyond ASCII.
std::pair<char32_t, std::size_t> frontCodePoint(std::string_view s) {
    auto b = static_cast<unsigned char>(s[0]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (n > s.size() || (n == 1 && b >= 0x80)) return {0xFFFD, 1};
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
    return {c, n};
}

std::string_view trim(std::string_view s) {
    std::size_t first = s.size(), last = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        auto [c, n] = frontCodePoint(s.substr(pos));
        if (!isWhiteSpace(c)) {
            first = std::min(first, pos);
            last = pos + n;
        }
        pos += n;
    }
    return first < last ? s.substr(first, last - first) : std::string_view();
}

bool readPart(std::string_view piece, std::uint32_t& out) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), out);
    return ec == std::errc() && end == piece.data() + piece.size();
}

}  // namespace

std::vector<std::uint32_t> versionParts(std::string_view text) {
    std::vector<std::uint32_t> parts;
    for (;;) {
        const auto dot = text.find('.');
        std::uint32_t value = 0;
        if (readPart(trim(text.substr(0, dot)), value)) parts.push_back(value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

bool isNewerVersion(std::string_view latest, std::string_view current) {
    if (latest.empty()) return false;
    // std::vector compares element by element, and a list that runs out
    // first with all equal is the smaller: exactly the release rule.
    return versionParts(latest) > versionParts(current);
}

}  // namespace zx
