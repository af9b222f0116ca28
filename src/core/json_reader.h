#pragma once
// A strict JSON reader for the texts the host reads from disk and from the
// network.  Unlike nlohmann's parser it refuses a record member given twice
// and names every fault with its place, the way serde_json does:
//   "missing field `domain` at line 1 column 2"
//   "invalid type: integer `5`, expected a string at line 1 column 11"
//   "trailing characters at line 1 column 31"
// Lines count from 1; the column counts the bytes of the line read so far.

#include "result.h"

#include <span>
#include <string>
#include <string_view>

namespace zx {

struct JsonDecoded {
    Json value;
    std::string fault;  // empty when the text decoded
    bool ok() const { return fault.empty(); }
};

// Any one JSON value surrounded by nothing but whitespace.  Objects keep
// the last of repeated keys.
JsonDecoded decodeJsonValue(std::string_view text);

enum class FieldKind {
    String,          // required, a string
    Boolean,         // required, true or false
    OptionalString,  // a string, null or absent
    OptionalObject,  // an object (its members given once each), null or absent
};

struct FieldRule {
    std::string_view key;
    FieldKind kind;
};

// Whether a page's JSON.parse reads `text` (UTF-8) as one JSON value: what
// JSON.stringify writes always passes, lone surrogate escapes included.
bool isJsonText(std::string_view text);

// One JSON object read as a record: each rule's member has its kind and
// appears at most once; a required member that is absent is a fault (in the
// order of `rules`); other members are skipped but must be well-formed.
// An OptionalObject member is kept whole; its own objects may not repeat a key.
// The answer holds the rules' members that carry a value (never null).
JsonDecoded decodeJsonRecord(std::string_view text, std::span<const FieldRule> rules);

}  // namespace zx
