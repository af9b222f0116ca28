#include "json_reader.h"

#include "args.h"
#include "utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace zx {

namespace {

// Nesting deeper than this is refused rather than risking the stack.
constexpr int kDepthLimit = 128;

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// For a number that does not fit a double: whether it is too large (rather
// than too close to zero), from the place of its first significant digit.
bool tooLarge(std::string_view number) {
    long exponent = 0;
    if (auto e = number.find_first_of("eE"); e != std::string_view::npos) {
        std::string_view digits = number.substr(e + 1);
        bool minus = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        if (minus) exponent = -exponent;
        number = number.substr(0, e);
    }
    long place = -1;  // of the digit just read, counted from the decimal point
    auto point = number.find('.');
    long integerDigits = 0;
    for (char c : number.substr(0, point)) integerDigits += isDigit(c) ? 1 : 0;
    for (char c : number) {
        if (!isDigit(c)) continue;
        ++place;
        if (c != '0') return exponent + (integerDigits - 1 - place) > 0;
    }
    return false;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one text front to back.  Every method answers false after recording
// the first fault; a fault is placed either after the last byte read (here)
// or on the next byte (ahead), as serde_json places each kind.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    const std::string& fault() const { return fault_; }

    bool value(Json& out) {
        int c = skipWhitespace();
        switch (c) {
            case -1: return faultAhead("EOF while parsing a value");
            case 'n': ++i_; out = nullptr; return ident("ull");
            case 't': ++i_; out = true; return ident("rue");
            case 'f': ++i_; out = false; return ident("alse");
            case '"': {
                ++i_;
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case '[': return array(out);
            case '{': return object(out);
            default:
                if (c == '-' || isDigit(c)) return number(out);
                return faultAhead("expected value");
        }
    }

    bool record(std::span<const FieldRule> rules, Json& out) {
        int c = skipWhitespace();
        if (c < 0) return faultAhead("EOF while parsing a value");
        if (c != '{') return invalidType("an object");
        if (!enter()) return false;
        ++i_;
        out = Json::object();
        std::string unplaced;  // a fault that takes its place only after the object's end is looked for
        bool membersOk = members(rules, out, unplaced);
        std::string memberFault = fault_;
        fault_.clear();
        bool endOk = endObject();
        --depth_;
        if (!membersOk) {
            if (!unplaced.empty()) {
                fault_.clear();
                return faultHere(unplaced);
            }
            fault_ = memberFault;
            return false;
        }
        return endOk;
    }

    bool end() {
        if (skipWhitespace() >= 0) return faultAhead("trailing characters");
        return true;
    }

private:
    int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }

    int skipWhitespace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
        return peek();
    }

    bool faultAt(std::string_view what, std::size_t end) {
        std::size_t line = 1, column = 0;
        for (std::size_t k = 0; k < end; ++k) {
            if (s_[k] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        fault_ = std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column);
        return false;
    }
    bool faultHere(std::string_view what) { return faultAt(what, i_); }
    bool faultAhead(std::string_view what) { return faultAt(what, std::min(s_.size(), i_ + 1)); }

    bool enter() {
        if (++depth_ >= kDepthLimit) return faultAhead("recursion limit exceeded");
        return true;
    }

    bool ident(std::string_view rest) {
        for (char expected : rest) {
            if (i_ >= s_.size()) return faultHere("EOF while parsing a value");
            if (s_[i_++] != expected) return faultHere("expected ident");
        }
        return true;
    }

    bool hex4(std::uint32_t& out) {
        if (s_.size() - i_ < 4) {
            i_ = s_.size();
            return faultHere("EOF while parsing a string");
        }
        out = 0;
        bool good = true;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0) good = false;
            out = out * 16 + static_cast<std::uint32_t>(std::max(v, 0));
        }
        return good || faultHere("invalid escape");
    }

    // After a backslash.
    bool escape(std::string& out) {
        if (i_ >= s_.size()) return faultHere("EOF while parsing a string");
        switch (s_[i_++]) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return faultHere("invalid escape");
        }
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return faultHere("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            for (char expected : {'\\', 'u'}) {
                if (i_ >= s_.size()) return faultHere("EOF while parsing a string");
                if (s_[i_++] != expected) return faultHere("unexpected end of hex escape");
            }
            std::uint32_t low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return faultHere("lone leading surrogate in hex escape");
            cp = (((cp - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
        }
        appendUtf8(out, cp);
        return true;
    }

    // After the opening quotation mark.
    bool string(std::string& out) {
        std::size_t run = i_;
        auto takeRun = [&] {
            std::string_view bytes = s_.substr(run, i_ - run);
            out.append(bytes);
            return isValidUtf8(bytes);
        };
        for (;;) {
            if (i_ >= s_.size()) return faultHere("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                bool valid = takeRun();
                ++i_;
                return valid || faultHere("invalid unicode code point");
            }
            if (c == '\\') {
                bool valid = takeRun();
                ++i_;
                if (!valid) return faultHere("invalid unicode code point");
                if (!escape(out)) return false;
                run = i_;
                continue;
            }
            ++i_;
            if (c < 0x20) return faultHere("control character (\\u0000-\\u001F) found while parsing a string");
        }
    }

    // At '-' or the first digit.
    bool number(Json& out) {
        const std::size_t start = i_;
        const bool negative = s_[i_] == '-';
        if (negative) ++i_;
        if (i_ >= s_.size()) return faultHere("EOF while parsing a value");
        char first = s_[i_++];
        if (first == '0') {
            if (isDigit(peek())) return faultAhead("invalid number");
        } else if (isDigit(first)) {
            while (isDigit(peek())) ++i_;
        } else {
            return faultHere("invalid number");
        }
        bool isFloat = false;
        if (peek() == '.') {
            ++i_;
            if (!isDigit(peek())) return faultAhead(peek() < 0 ? "EOF while parsing a value" : "invalid number");
            while (isDigit(peek())) ++i_;
            isFloat = true;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++i_;
            if (peek() == '+' || peek() == '-') ++i_;
            if (i_ >= s_.size()) return faultHere("EOF while parsing a value");
            if (!isDigit(s_[i_++])) return faultHere("invalid number");
            while (isDigit(peek())) ++i_;
            isFloat = true;
        }
        const char* begin = s_.data() + start;
        const char* stop = s_.data() + i_;
        if (!isFloat) {
            std::uint64_t magnitude = 0;
            auto [p, ec] = std::from_chars(begin + (negative ? 1 : 0), stop, magnitude);
            if (ec == std::errc() && p == stop) {
                if (!negative) {
                    out = magnitude;
                    return true;
                }
                if (magnitude <= (std::uint64_t{1} << 63)) {
                    out = magnitude == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
                    return true;
                }
            }
        }
        // Fractions, exponents and integers beyond 64 bits read as floating point.
        double d = 0;
        auto [p, ec] = std::from_chars(begin, stop, d);
        if (ec == std::errc::result_out_of_range) {
            if (tooLarge(std::string_view(begin, i_ - start))) return faultHere("number out of range");
            d = negative ? -0.0 : 0.0;  // too small to tell from zero
        } else if (ec != std::errc() || p != stop) {
            return faultHere("invalid number");
        }
        out = d;
        return true;
    }

    bool array(Json& out) {
        if (!enter()) return false;
        ++i_;
        out = Json::array();
        for (bool first = true;; first = false) {
            int c = skipWhitespace();
            if (c == ']') break;
            if (c < 0) return faultAhead("EOF while parsing a list");
            if (!first) {
                if (c != ',') return faultAhead("expected `,` or `]`");
                ++i_;
                c = skipWhitespace();
                if (c == ']') return faultAhead("trailing comma");
            }
            Json item;
            if (!value(item)) return false;
            out.push_back(std::move(item));
        }
        ++i_;
        --depth_;
        return true;
    }

    // Looks for the next member's key: false with no fault at the object's end.
    bool nextKey(bool first, std::string& key) {
        int c = skipWhitespace();
        if (c == '}') return false;
        if (c < 0) return faultAhead("EOF while parsing an object");
        if (!first) {
            if (c != ',') return faultAhead("expected `,` or `}`");
            ++i_;
            c = skipWhitespace();
        }
        if (c == '}') return faultAhead("trailing comma");
        if (c < 0) return faultAhead("EOF while parsing a value");
        if (c != '"') return faultAhead("key must be a string");
        ++i_;
        return string(key);
    }

    bool colon() {
        int c = skipWhitespace();
        if (c == ':') {
            ++i_;
            return true;
        }
        return faultAhead(c < 0 ? "EOF while parsing an object" : "expected `:`");
    }

    bool endObject() {
        int c = skipWhitespace();
        if (c == '}') {
            ++i_;
            return true;
        }
        if (c == ',') return faultAhead("trailing comma");
        return faultAhead(c < 0 ? "EOF while parsing an object" : "trailing characters");
    }

    bool object(Json& out) {
        if (!enter()) return false;
        ++i_;
        out = Json::object();
        std::string key;
        for (bool first = true;; first = false) {
            key.clear();
            if (!nextKey(first, key)) {
                if (!fault_.empty()) return false;
                break;
            }
            Json item;
            if (!colon() || !value(item)) return false;
            out[key] = std::move(item);
        }
        ++i_;
        --depth_;
        return true;
    }

    bool members(std::span<const FieldRule> rules, Json& out, std::string& unplaced) {
        std::vector<bool> seen(rules.size());
        std::string key;
        for (bool first = true;; first = false) {
            key.clear();
            if (!nextKey(first, key)) {
                if (!fault_.empty()) return false;
                break;
            }
            auto rule = std::find_if(rules.begin(), rules.end(), [&](const FieldRule& r) { return r.key == key; });
            if (rule == rules.end()) {
                Json skipped;
                if (!colon() || !value(skipped)) return false;
                continue;
            }
            auto index = static_cast<std::size_t>(rule - rules.begin());
            if (seen[index]) {
                unplaced = "duplicate field `" + key + "`";
                return false;
            }
            seen[index] = true;
            if (!colon() || !field(*rule, out)) return false;
        }
        for (std::size_t k = 0; k < rules.size(); ++k) {
            if (!seen[k] && rules[k].kind != FieldKind::OptionalString) {
                unplaced = "missing field `" + std::string(rules[k].key) + "`";
                return false;
            }
        }
        return true;
    }

    bool field(const FieldRule& rule, Json& out) {
        const std::string key(rule.key);
        int c = skipWhitespace();
        if (c < 0) return faultAhead("EOF while parsing a value");
        if (rule.kind == FieldKind::Boolean) {
            if (c != 't' && c != 'f') return invalidType("a boolean");
            ++i_;
            out[key] = c == 't';
            return ident(c == 't' ? "rue" : "alse");
        }
        if (rule.kind == FieldKind::OptionalString && c == 'n') {
            ++i_;
            return ident("ull");
        }
        if (c != '"') return invalidType("a string");
        ++i_;
        std::string text;
        if (!string(text)) return false;
        out[key] = std::move(text);
        return true;
    }

    // A value of the wrong kind: read it to name it, then place the fault
    // after it (after nothing for an array or object).
    bool invalidType(std::string_view expected) {
        Json found;
        int c = peek();
        if (c == '[') {
            found = Json::array();
        } else if (c == '{') {
            found = Json::object();
        } else if (c == 'n' || c == 't' || c == 'f' || c == '"' || c == '-' || isDigit(c)) {
            if (!value(found)) return false;
        } else {
            return faultAhead("expected value");
        }
        return faultHere("invalid type: " + describeJsonValue(found) + ", expected " + std::string(expected));
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;
    std::string fault_;
};

}  // namespace

JsonDecoded decodeJsonValue(std::string_view text) {
    Reader reader(text);
    JsonDecoded out;
    if (!reader.value(out.value) || !reader.end()) out = {nullptr, reader.fault()};
    return out;
}

JsonDecoded decodeJsonRecord(std::string_view text, std::span<const FieldRule> rules) {
    Reader reader(text);
    JsonDecoded out;
    if (!reader.record(rules, out.value) || !reader.end()) out = {nullptr, reader.fault()};
    return out;
}

}  // namespace zx
