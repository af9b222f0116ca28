/*
 * Turns one contact's JSON into a Contact, checks it against the user's rules and writes it back
 * as JSON. readContact settles only the shape, so checkContact has to follow it before a contact
 * is stored, and that second step also fills in the dial keys. Faults travel as text, with the
 * empty string meaning success, and the first one found ends the work. The two folding functions
 * derive the texts a name is searched and sorted by.
 */
#include "contact.h"

#include "args.h"
#include "phone_numbers.h"
#include "utf8.h"

#include <QString>

#include <array>
#include <limits>

namespace zx {

namespace {

constexpr std::array<const char*, 4> kLabels = {"mobile", "work", "home", "other"};

// Reads one member of a JSON object; every method answers a fault or "".
class Fields {
public:
    // Keeps a reference, so the object must outlive this reader. The prefix precedes the key in
    // every fault: with "numbers[2]." a missing number reads "missing field `numbers[2].number`".
    Fields(const Json& object, std::string prefix) : object_(object), prefix_(std::move(prefix)) {}

    std::string text(const char* key, std::string& out, bool optional = false) const {
        const Json* v = find(key);
        // An optional field that is absent or null succeeds and leaves `out` as it was. A required
        // field that is null is not missing but a type mismatch, caught by the next test.
        if (!v || (optional && v->is_null())) return optional ? "" : missing(key);
        if (!v->is_string()) return mismatch(key, *v, "a string");
        out = v->get<std::string>();
        return isValidUtf8(out) ? "" : "field `" + prefix_ + key + "`: invalid UTF-8";
    }

    std::string flag(const char* key, bool& out) const {
        const Json* v = find(key);
        if (!v) return missing(key);
        if (!v->is_boolean()) return mismatch(key, *v, "a boolean");
        out = v->get<bool>();
        return "";
    }

    // Absent or null: 0.
    std::string id(const char* key, std::int64_t& out) const {
        const Json* v = find(key);
        if (!v || v->is_null()) return "";
        if (!v->is_number_integer()) return mismatch(key, *v, "i64");
        // Non-negative integers are parsed as unsigned 64-bit, so 9223372036854775808 counts as an
        // integer but is one too large for an id; without this test it would turn negative.
        if (v->is_number_unsigned() &&
            v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return "field `" + prefix_ + key + "`: invalid value: integer `" + std::to_string(v->get<std::uint64_t>()) +
                   "`, expected i64";
        out = v->get<std::int64_t>();
        return "";
    }

    const Json* list(const char* key, std::string& fault) const {
        const Json* v = find(key);
        if (!v)
            fault = missing(key);
        else if (!v->is_array())
            fault = mismatch(key, *v, "a sequence");
        // The result depends on `fault` alone, so the caller must pass it in empty.
        return fault.empty() ? v : nullptr;
    }

private:
    const Json* find(const char* key) const {
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    std::string missing(const char* key) const { return "missing field `" + prefix_ + key + "`"; }
    std::string mismatch(const char* key, const Json& v, const char* expected) const {
        return "field `" + prefix_ + key + "`: invalid type: " + describeJsonValue(v) + ", expected " + expected;
    }

    const Json& object_;
    std::string prefix_;
};

std::string readNumber(const Json& value, const std::string& place, ContactNumber& out) {
    if (!value.is_object())
        return "field `" + place + "`: invalid type: " + describeJsonValue(value) + ", expected a map";
    Fields fields(value, place + ".");
    // A missing label is no fault of shape: it stays empty here, and checkNumber refuses it later
    // with the text for the form.
    if (auto fault = fields.text("label", out.label, /*optional=*/true); !fault.empty()) return fault;
    return fields.text("number", out.number);
}

// C0 controls, DEL and C1 controls; `allowed` lists the C0 ones let through.
bool hasControl(const std::string& text, std::string_view allowed = "") {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // As unsigned, the bytes of multi-byte characters are 0x80 or more and pass the C0 test;
        // as negative chars they would fall below 0x20 and be refused.
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && allowed.find(static_cast<char>(c)) == std::string_view::npos) || c == 0x7f) return true;
        // U+0080..U+009F are encoded C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

// trimmed() strips Unicode white space, so a name made only of no-break spaces is blank too.
bool isBlank(const std::string& text) { return QString::fromStdString(text).trimmed().isEmpty(); }

bool isKnownLabel(const std::string& label) {
    for (const char* known : kLabels)
        if (label == known) return true;
    return false;
}

std::string checkNumber(ContactNumber& entry, std::size_t position) {
    const std::string which = "Number " + std::to_string(position);
    if (entry.label.empty()) return which + " has no label";
    if (!isKnownLabel(entry.label)) return which + ": the label must be mobile, work, home or other";
    if (codePointCount(entry.number) > kMaxNumberLength)
        return which + " is longer than " + std::to_string(kMaxNumberLength) + " characters";
    // The key is worked out from the typed text, which stays unchanged in `number`; no key means
    // the text cannot be dialled.
    auto key = numberKey(entry.number);
    if (!key) return which + " is not dialable: use digits, *, # and a leading +, or a SIP user name";
    entry.dial = std::move(*key);
    return "";
}

}  // namespace

std::string readContact(const Json& value, Contact& out) {
    if (!value.is_object()) return "invalid type: " + describeJsonValue(value) + ", expected a map";
    Fields fields(value, "");
    // Filled apart from `out`, which is assigned only after the last number has been read, so a
    // fault leaves the caller's contact untouched.
    Contact contact;
    std::string fault = fields.id("id", contact.id);
    if (fault.empty()) fault = fields.text("name", contact.name);
    if (fault.empty()) fault = fields.flag("favourite", contact.favourite);
    if (fault.empty()) fault = fields.text("note", contact.note);
    // `numbers` is null exactly when there is a fault, and the return below must come before the
    // loop that dereferences it.
    const Json* numbers = fault.empty() ? fields.list("numbers", fault) : nullptr;
    if (!fault.empty()) return fault;
    for (std::size_t i = 0; i < numbers->size(); ++i) {
        ContactNumber entry;
        fault = readNumber((*numbers)[i], "numbers[" + std::to_string(i) + "]", entry);
        if (!fault.empty()) return fault;
        contact.numbers.push_back(std::move(entry));
    }
    out = std::move(contact);
    return "";
}

std::string checkContact(Contact& contact) {
    if (isBlank(contact.name)) return "A contact needs a name";
    // Limits count code points, not bytes: a name of 200 two-byte letters still fits.
    if (codePointCount(contact.name) > kMaxNameLength)
        return "The name is longer than " + std::to_string(kMaxNameLength) + " characters";
    if (hasControl(contact.name)) return "The name holds control characters";
    if (contact.numbers.size() > kMaxNumbers)
        return "A contact has at most " + std::to_string(kMaxNumbers) + " numbers";
    // Positions in the messages start at 1, so numbers[0] is "Number 1". A refusal at the third
    // number leaves the first two with `dial` already set.
    for (std::size_t i = 0; i < contact.numbers.size(); ++i)
        if (auto refusal = checkNumber(contact.numbers[i], i + 1); !refusal.empty()) return refusal;
    if (codePointCount(contact.note) > kMaxNoteLength)
        return "The note is longer than " + std::to_string(kMaxNoteLength) + " characters";
    // A note may have several lines and tabs; a name may hold none of these.
    if (hasControl(contact.note, "\n\r\t")) return "The note holds control characters";
    return "";
}

Json contactJson(const Contact& contact) {
    Json numbers = Json::array();
    for (const auto& entry : contact.numbers)
        numbers.push_back(Json{{"label", entry.label}, {"number", entry.number}, {"dial", entry.dial}});
    return Json{{"id", contact.id},
                {"name", contact.name},
                {"favourite", contact.favourite},
                {"note", contact.note},
                {"numbers", std::move(numbers)}};
}

std::string foldCase(const std::string& text) {
    // Composing first makes "e" followed by U+0301 the same text as the single character "é", so
    // both spellings find each other.
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toCaseFolded().toStdString();
}

std::string nameOrderKey(const std::string& name) {
    // Decomposition splits "É" into "E" and a combining accent; the loop drops the accent and
    // folding gives "emile" for "Émile". Different names can share a key, so it orders names but
    // does not identify them.
    const QString parts = QString::fromStdString(name).normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(parts.size());
    for (QChar c : parts)
        if (c.category() != QChar::Mark_NonSpacing) key += c;
    return key.toCaseFolded().toStdString();
}

}  // namespace zx
