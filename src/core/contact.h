#pragma once
// One contact of the address book: how the page's JSON is read, the user's
// rules it must meet (with the texts the edit form shows), and the JSON the
// host answers with.

#include "result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zx {

struct ContactNumber {
    std::string label;   // mobile, work, home or other
    std::string number;  // as the user typed it
    std::string dial;    // its match key, set by checkContact
};

struct Contact {
    std::int64_t id = 0;  // 0: not stored yet
    std::string name;
    bool favourite = false;
    std::string note;
    std::vector<ContactNumber> numbers;
};

constexpr std::size_t kMaxNameLength = 200;
constexpr std::size_t kMaxNoteLength = 2000;
constexpr std::size_t kMaxNumberLength = 64;
constexpr std::size_t kMaxNumbers = 8;

// Reads {id?, name, favourite, note, numbers: [{label, number}]}: answers
// the fault in the JSON's shape (a missing field, a wrong type, text that is
// not UTF-8), or "" with `out` filled.  Other members, such as a number's
// `dial`, are ignored: the host works that out itself.
std::string readContact(const Json& value, Contact& out);

// The user's rules: answers the refusal as the edit form shows it, or ""
// with every number's `dial` set.
std::string checkContact(Contact& contact);

Json contactJson(const Contact& contact);

// What names are searched by: NFC, then Unicode case folding.
std::string foldCase(const std::string& text);
// What names are sorted by first: folded and without accents, so that
// "Émile" sorts beside "Emile" rather than after "Zoë".
std::string nameOrderKey(const std::string& name);

}  // namespace zx
