#include "json_reader.h"

#include "args.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <streambuf>
#include <vector>

// nlohmann/json reads the text (tokens, escapes, UTF-8, numbers) and reports
// events; what is written here is what it cannot do: place each event in the
// text, refuse what the rules refuse (a record member given twice or of the
// wrong kind, nesting beyond the limit), and word every fault the way the
// header shows, at the place where serde_json puts it.

namespace zx {

namespace {

// Nesting deeper than this is refused.
constexpr std::size_t kDepthLimit = 128;

constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isWhitespace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

std::string invalidType(const Json& found, std::string_view expected) {
    return "invalid type: " + describeJsonValue(found) + ", expected " + std::string(expected);
}

std::string_view expectedFor(FieldKind kind) {
    switch (kind) {
        case FieldKind::Boolean: return "a boolean";
        case FieldKind::OptionalObject: return "an object";
        default: return "a string";
    }
}

bool isOptional(FieldKind kind) { return kind == FieldKind::OptionalString || kind == FieldKind::OptionalObject; }

// Hands the text to the library byte by byte and counts what it has taken.
// A NUL byte is handed on as 0x01: the library would take NUL for the end of
// the text, where these rules treat it as any other stray control byte.
class CountingInput : public std::streambuf {
public:
    explicit CountingInput(std::string_view text) : text_(text) {}
    std::size_t taken() const { return taken_; }
    bool reachedEnd() const { return reachedEnd_; }

protected:
    int_type underflow() override { return taken_ < text_.size() ? byteAt(taken_) : traits_type::eof(); }
    int_type uflow() override {
        if (taken_ >= text_.size()) {
            reachedEnd_ = true;
            return traits_type::eof();
        }
        return byteAt(taken_++);
    }

private:
    int_type byteAt(std::size_t i) const { return traits_type::to_int_type(text_[i] == '\0' ? '\x01' : text_[i]); }

    std::string_view text_;
    std::size_t taken_ = 0;
    bool reachedEnd_ = false;
};

// The library's description of a syntax fault, taken apart:
//   "... while parsing <context> - unexpected <token>[; expected <token>]"
//   "... while parsing <context> - <lexer fault>; last read: '<text>'[; expected <token>]"
struct SyntaxFault {
    std::string_view context;     // "value", "object key", "object separator", "array", "object"
    std::string_view lexerFault;  // empty when a whole token came where it does not belong
    bool unexpectedEnd = false;   // that token is the end of the text
    bool expectsEnd = false;      // a value was complete and only whitespace may follow
};

SyntaxFault takeApart(std::string_view what) {
    SyntaxFault fault;
    constexpr std::string_view kParsing = "while parsing ";
    auto at = what.find(kParsing);
    if (at == std::string_view::npos) return fault;
    std::string_view rest = what.substr(at + kParsing.size());
    auto dash = rest.find(" - ");
    if (dash == std::string_view::npos) return fault;
    fault.context = rest.substr(0, dash);
    rest = rest.substr(dash + 3);
    if (rest.starts_with("unexpected ")) {
        fault.unexpectedEnd = rest.starts_with("unexpected end of input");
    } else {
        fault.lexerFault = rest.substr(0, rest.find("; last read: '"));
    }
    fault.expectsEnd = what.ends_with("; expected end of input");
    return fault;
}

// The library's events, turned into the decoded value (or, for a record, the
// rules' members) and into the first fault, worded and placed.
class Reader {
public:
    Reader(std::string_view text, const CountingInput& input, const std::span<const FieldRule>* rules)
        : text_(text), input_(input), rules_(rules) {
        if (rules_) seen_.resize(rules_->size());
    }

    Json& value() { return value_; }
    const std::string& fault() const { return fault_; }

    bool null() { return scalar(nullptr, input_.taken()); }
    bool boolean(bool b) { return scalar(b, input_.taken()); }
    bool number_integer(std::int64_t n) { return number(n); }
    bool number_unsigned(std::uint64_t n) { return number(n); }
    bool number_float(double d, const std::string&) { return number(d); }
    bool string(std::string& s) { return scalar(std::move(s), input_.taken()); }
    bool binary(Json::binary_t&) { return true; }  // never in JSON text
    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& key);
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e);

private:
    struct Level {
        bool isArray;
        std::size_t items = 0;  // values of an array, keys of an object
        Json* built = nullptr;  // null where nothing is kept
    };

    bool number(Json n);
    bool scalar(Json v, std::size_t end);
    bool open(bool isArray);
    bool close();
    bool checkMember(const Json& v, std::size_t end);
    // Adds a value to what is being built; a container also opens a level.
    void keep(Json v, bool container, bool isArray = false);

    std::string syntaxFault(std::size_t position, const SyntaxFault& fault) const;
    std::string tokenFault(std::string_view lexerFault, std::size_t position) const;
    std::string stringFault(std::string_view lexerFault, std::size_t position) const;
    std::size_t tokenStart(std::string_view context, bool expectsEnd) const;
    std::size_t skipWhitespace(std::size_t i) const {
        while (i < text_.size() && isWhitespace(text_[i])) ++i;
        return i;
    }

    bool fail(std::string_view what, std::size_t end) {
        fault_ = placed(what, end);
        return false;
    }
    // "<what> at line L column C", C counting the bytes of line L up to `end`.
    std::string placed(std::string_view what, std::size_t end) const {
        end = std::min(end, text_.size());
        std::size_t line = 1, column = 0;
        for (std::size_t k = 0; k < end; ++k) {
            if (text_[k] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column);
    }

    std::string_view text_;
    const CountingInput& input_;
    const std::span<const FieldRule>* rules_;  // null: any value
    std::vector<bool> seen_;
    const FieldRule* member_ = nullptr;  // the record member whose value comes next
    std::vector<Level> levels_;
    std::string key_;            // the key of the object member whose value comes next
    std::size_t lastEnd_ = 0;    // just after the last token that made an event
    bool afterKey_ = false;
    Json value_;
    std::string fault_;
};

bool Reader::number(Json n) {
    // The library reads one byte past a number, unless the text ends there.
    const std::size_t end = input_.reachedEnd() ? text_.size() : input_.taken() - 1;
    // It ends a number at a digit after a leading zero; JSON has no such number.
    if (end < text_.size() && isDigit(text_[end])) return fail("invalid number", end + 1);
    return scalar(std::move(n), end);
}

bool Reader::scalar(Json v, std::size_t end) {
    lastEnd_ = end;
    afterKey_ = false;
    if (rules_ && !checkMember(v, end)) return false;
    if (!levels_.empty() && levels_.back().isArray) ++levels_.back().items;
    keep(std::move(v), false);
    return true;
}

bool Reader::open(bool isArray) {
    const std::size_t at = input_.taken() - 1;  // the bracket
    afterKey_ = false;
    // A container where a record's scalar belongs is named at its bracket.
    const bool objectMember = member_ && member_->kind == FieldKind::OptionalObject && !isArray;
    if (rules_ && (levels_.empty() ? isArray : levels_.size() == 1 && member_ && !objectMember)) {
        const Json found = isArray ? Json::array() : Json::object();
        return fail(invalidType(found, levels_.empty() ? "an object" : expectedFor(member_->kind)), at);
    }
    if (levels_.size() + 1 >= kDepthLimit) return fail("recursion limit exceeded", at + 1);
    if (!levels_.empty() && levels_.back().isArray) ++levels_.back().items;
    keep(isArray ? Json::array() : Json::object(), true, isArray);
    lastEnd_ = at + 1;
    return true;
}

bool Reader::close() {
    lastEnd_ = input_.taken();
    afterKey_ = false;
    if (rules_ && levels_.size() == 1) {
        for (std::size_t k = 0; k < rules_->size(); ++k) {
            const FieldRule& rule = (*rules_)[k];
            if (!seen_[k] && !isOptional(rule.kind))
                return fail("missing field `" + std::string(rule.key) + "`", lastEnd_);
        }
    }
    levels_.pop_back();
    return true;
}

bool Reader::key(std::string& key) {
    lastEnd_ = input_.taken();
    afterKey_ = true;
    ++levels_.back().items;
    if (rules_ && levels_.size() == 1) {
        auto rule = std::find_if(rules_->begin(), rules_->end(), [&](const FieldRule& r) { return r.key == key; });
        member_ = rule == rules_->end() ? nullptr : &*rule;
        if (member_) {
            auto index = static_cast<std::size_t>(rule - rules_->begin());
            if (seen_[index]) return fail("duplicate field `" + key + "`", skipWhitespace(lastEnd_));
            seen_[index] = true;
        }
    } else if (const Json* built = levels_.back().built; rules_ && built && built->contains(key)) {
        return fail("duplicate field `" + key + "`", skipWhitespace(lastEnd_));
    }
    key_ = std::move(key);
    return true;
}

// A record's scalar: the whole text must be an object, and each member of the
// rules must have its kind.
bool Reader::checkMember(const Json& v, std::size_t end) {
    if (levels_.empty()) return fail(invalidType(v, "an object"), end);
    if (levels_.size() != 1 || !member_) return true;
    const FieldKind kind = member_->kind;
    const bool fits = kind == FieldKind::Boolean          ? v.is_boolean()
                      : kind == FieldKind::String         ? v.is_string()
                      : kind == FieldKind::OptionalObject ? v.is_null()
                                                          : v.is_string() || v.is_null();
    return fits || fail(invalidType(v, expectedFor(kind)), end);
}

// The whole value is built, or only a record's members.
void Reader::keep(Json v, bool container, bool isArray) {
    Json* built = nullptr;
    if (rules_) {
        if (levels_.empty()) {
            value_ = Json::object();
            built = &value_;
        } else if (levels_.size() == 1) {
            if (member_ && !v.is_null()) built = &(value_[std::string(member_->key)] = std::move(v));
            member_ = nullptr;
        } else if (Json* parent = levels_.back().built) {
            built = parent->is_array() ? &parent->emplace_back(std::move(v)) : &((*parent)[key_] = std::move(v));
        }
        if (!container) built = nullptr;
    } else if (levels_.empty()) {
        value_ = std::move(v);
        built = &value_;
    } else if (Json* parent = levels_.back().built; parent->is_array()) {
        parent->push_back(std::move(v));
        built = &parent->back();
    } else {
        built = &((*parent)[key_] = std::move(v));  // the last of repeated keys stays
    }
    if (container) levels_.push_back({isArray, 0, built});
}

bool Reader::parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // 406: a number beyond the range of a double.
    fault_ = e.id == 406 ? placed("number out of range", position) : syntaxFault(position, takeApart(e.what()));
    return false;
}

// `position` counts the bytes the library has read, the end of the text as
// one more.
std::string Reader::syntaxFault(std::size_t position, const SyntaxFault& fault) const {
    const std::string_view context = fault.context;
    const bool readingValue = context == "value" && !fault.expectsEnd;
    const bool readingKey = context == "object key" && fault.lexerFault.starts_with("invalid string");
    if (!fault.lexerFault.empty() && (readingValue || readingKey)) return tokenFault(fault.lexerFault, position);

    const std::size_t end = text_.size();
    const std::size_t at = tokenStart(context, fault.expectsEnd);
    const Level* level = levels_.empty() ? nullptr : &levels_.back();
    if (context == "value") {
        if (fault.expectsEnd) return placed("trailing characters", at + 1);
        const bool firstInArray = level && level->isArray && level->items == 0;
        if (fault.unexpectedEnd) return placed(firstInArray ? "EOF while parsing a list" : "EOF while parsing a value", end);
        if (text_[at] == ']' && level && level->isArray) return placed("trailing comma", at + 1);
        return placed("expected value", at + 1);
    }
    if (context == "object key") {
        const bool first = level && level->items == 0;
        if (fault.unexpectedEnd) return placed(first ? "EOF while parsing an object" : "EOF while parsing a value", end);
        if (text_[at] == '}' && !first) return placed("trailing comma", at + 1);
        return placed("key must be a string", at + 1);
    }
    if (fault.unexpectedEnd) return placed(context == "array" ? "EOF while parsing a list" : "EOF while parsing an object", end);
    if (context == "object separator") return placed("expected `:`", at + 1);
    return placed(context == "array" ? "expected `,` or `]`" : "expected `,` or `}`", at + 1);
}

// Where the token the library did not expect begins: after the last token
// that made an event, and after the separator the library took in between.
std::size_t Reader::tokenStart(std::string_view context, bool expectsEnd) const {
    std::size_t at = skipWhitespace(lastEnd_);
    const Level* level = levels_.empty() ? nullptr : &levels_.back();
    const bool afterSeparator =
        (context == "value" && !expectsEnd && (afterKey_ || (level && level->isArray && level->items > 0))) ||
        (context == "object key" && level && level->items > 0);
    return afterSeparator ? skipWhitespace(at + 1) : at;
}

// A fault inside a value's (or key's) own token.
std::string Reader::tokenFault(std::string_view lexerFault, std::size_t position) const {
    const bool atEnd = position > text_.size();
    if (lexerFault.starts_with("invalid string")) return stringFault(lexerFault, position);
    if (lexerFault.starts_with("invalid number"))
        return atEnd ? placed("EOF while parsing a value", text_.size()) : placed("invalid number", position);
    // An invalid literal: a misspelt true, false or null, or no value at all.
    const std::size_t at = tokenStart("value", false);
    const char first = at < text_.size() ? text_[at] : '\0';
    if (first == 't' || first == 'f' || first == 'n')
        return atEnd ? placed("EOF while parsing a value", text_.size()) : placed("expected ident", position);
    return placed("expected value", at + 1);
}

std::string Reader::stringFault(std::string_view lexerFault, std::size_t position) const {
    const std::size_t size = text_.size();
    if (position > size) return placed("EOF while parsing a string", size);
    if (lexerFault.starts_with("invalid string: control character")) return placed(kControlCharacter, position);
    if (lexerFault.starts_with("invalid string: forbidden character after backslash"))
        return placed("invalid escape", position);
    if (lexerFault.starts_with("invalid string: '\\u' must be followed by 4 hex digits")) {
        // All four digits are read before the escape is judged.
        std::size_t u = position - 1;
        while (u > 0 && isHexDigit(text_[u - 1]) && position - 1 - u < 3) --u;
        const std::size_t digits = u;  // the first of the four
        if (size - digits < 4) return placed("EOF while parsing a string", size);
        return placed("invalid escape", digits + 4);
    }
    if (lexerFault.starts_with("invalid string: surrogate U+D800..U+DBFF")) {
        // Either a second escape with no low surrogate in it, or no second escape.
        const bool secondEscape = position >= 6 && text_[position - 6] == '\\' && text_[position - 5] == 'u';
        return placed(secondEscape ? "lone leading surrogate in hex escape" : "unexpected end of hex escape", position);
    }
    if (lexerFault.starts_with("invalid string: surrogate U+DC00..U+DFFF"))
        return placed("lone leading surrogate in hex escape", position);
    if (lexerFault.starts_with("invalid string: ill-formed UTF-8 byte")) {
        // Judged at the end of the run of plain bytes it belongs to.
        for (std::size_t i = position - 1; i < size; ++i) {
            const auto c = static_cast<unsigned char>(text_[i]);
            if (c == '"' || c == '\\') return placed("invalid unicode code point", i + 1);
            if (c < 0x20) return placed(kControlCharacter, i + 1);
        }
        return placed("EOF while parsing a string", size);
    }
    return placed(lexerFault, position);
}

JsonDecoded decode(std::string_view text, const std::span<const FieldRule>* rules) {
    // The library skips a byte order mark; JSON text has none.
    if (!text.empty() && text[0] == '\xEF') return {nullptr, "expected value at line 1 column 1"};
    CountingInput input(text);
    Reader reader(text, input, rules);
    std::istream stream(&input);
    if (!Json::sax_parse(stream, &reader)) return {nullptr, reader.fault()};
    return {std::move(reader.value()), ""};
}

}  // namespace

JsonDecoded decodeJsonValue(std::string_view text) { return decode(text, nullptr); }

bool isJsonText(std::string_view text) {
    // The library takes NUL for the end of the text and skips a byte order
    // mark, where JSON.parse refuses both; and it refuses an escaped lone
    // surrogate, which JSON allows: such escapes are checked as U+FFFD.
    if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) return false;
    std::string checked(text);
    for (std::size_t i = 0; i + 1 < checked.size(); ++i) {
        if (checked[i] != '\\') continue;
        const bool surrogate = checked[i + 1] == 'u' && i + 6 <= checked.size() &&
                               (checked[i + 2] == 'd' || checked[i + 2] == 'D') &&
                               std::string_view("89abcdefABCDEF").find(checked[i + 3]) != std::string_view::npos &&
                               isHexDigit(checked[i + 4]) && isHexDigit(checked[i + 5]);
        if (surrogate) checked.replace(i + 2, 4, "FFFD");
        ++i;  // past the escaped character
    }
    return Json::accept(checked);
}

JsonDecoded decodeJsonRecord(std::string_view text, std::span<const FieldRule> rules) { return decode(text, &rules); }

}  // namespace zx
