/*
 * Runs tables of input through the three ways of reading JSON text and compares values and fault
 * messages exactly. decodeJsonValue reads any value, decodeJsonRecord reads an object against a
 * list of field rules, and both give back either a value or a fault with its line and column.
 * isJsonText answers only yes or no, and accepts some texts that decodeJsonValue refuses, such as
 * unpaired surrogate escapes and very deep nesting. The message tests depend on the library
 * version, which the first test checks.
 */
#include "json_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zx {
namespace {

// The fault texts below hold only for the version CMake pins; the header
// compiled in must be that one.
TEST(JsonReader, compilesAgainstThePinnedLibraryVersion) {
    // These macros come from the header the compiler actually found, so another installed copy is
    // noticed here rather than through puzzling message differences.
    const std::string compiled = std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
                                 std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." +
                                 std::to_string(NLOHMANN_JSON_VERSION_PATCH);
    EXPECT_EQ(compiled, ZX_NLOHMANN_JSON_VERSION);
}

TEST(JsonReader, readsValuesExactly) {
    // The leading space and the closing line break belong to the test: white space around the
    // value is allowed.
    JsonDecoded decoded = decodeJsonValue(
        " {\"text\":\"\\u00e9\\ud83d\\ude00\\n\\\"\",\"numbers\":[0,-2,3.5,1e2,18446744073709551615,"
        "-9223372036854775808,18446744073709551616],\"flags\":[true,false,null],\"same\":1,\"same\":2}\r\n");
    ASSERT_TRUE(decoded.ok()) << decoded.fault;
    const Json& v = decoded.value;
    EXPECT_EQ(v["text"], "\xC3\xA9\xF0\x9F\x98\x80\n\"");
    EXPECT_EQ(v["numbers"][0].get<std::uint64_t>(), 0u);
    EXPECT_EQ(v["numbers"][1].get<std::int64_t>(), -2);
    EXPECT_EQ(v["numbers"][2].get<double>(), 3.5);
    EXPECT_EQ(v["numbers"][3].get<double>(), 100.0);
    // 2^64 - 1 is the largest value that still fits an unsigned 64-bit integer. The last number in
    // the list is one more and falls back to floating point.
    EXPECT_EQ(v["numbers"][4].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(v["numbers"][5].get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE(v["numbers"][6].is_number_float());  // beyond 64 bits
    EXPECT_EQ(v["flags"], Json::parse("[true,false,null]"));
    EXPECT_EQ(v["same"], 2);  // the last of repeated keys
}

TEST(JsonReader, namesEachFaultWithItsPlace) {
    struct Case {
        std::string text;
        std::string fault;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"<html>", "expected value at line 1 column 1"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{\"a\":1}\n\n x", "trailing characters at line 3 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\q\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul1", "expected ident at line 1 column 4"},
        {std::string(200, '['), "recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonDecoded decoded = decodeJsonValue(c.text);
        EXPECT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.fault, c.fault);
    }
}

TEST(JsonReader, readsRecordsStrictly) {
    // A field that is not optional must be present and of its kind. An OptionalString may be
    // missing or null, and null leaves it out of the decoded value.
    constexpr std::array<FieldRule, 3> rules{{
        {"name", FieldKind::String},
        {"on", FieldKind::Boolean},
        {"note", FieldKind::OptionalString},
    }};
    struct Case {
        std::string text;
        std::string fault;  // empty: decodes to `value`
        std::string value;
    };
    // Unknown fields are dropped but still have to be well formed, as `"x":}` shows. A wrong
    // scalar is reported at its last character, so the null in `{"name":null` gives column 12; a
    // wrong list is reported just before its bracket, at column 8. A repeated key is a fault even
    // if its first value was null. A missing field is noticed only at the closing brace.
    const Case cases[] = {
        {R"({"on":false,"extra":{"x":[1,{}]},"name":"n"})", "", R"({"on":false,"name":"n"})"},
        {R"({"name":"n","on":true,"note":null})", "", R"({"name":"n","on":true})"},
        {R"({"name":"n","on":true,"note":"x"})", "", R"({"name":"n","on":true,"note":"x"})"},
        {R"({"name":"n"})", "missing field `on` at line 1 column 12", ""},
        {R"({"on":true})", "missing field `name` at line 1 column 11", ""},
        {R"({"name":"n","note":null,"note":"x","on":true})", "duplicate field `note` at line 1 column 30", ""},
        {R"({"name":"n", "name" :"m"})", "duplicate field `name` at line 1 column 20", ""},
        {R"({"name":null,"on":true})", "invalid type: null, expected a string at line 1 column 12", ""},
        {R"({"name":["x"],"on":true})", "invalid type: sequence, expected a string at line 1 column 8", ""},
        {R"({"name":"n","on":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 23", ""},
        {R"({"name":"n","on":1.5})", "invalid type: floating point `1.5`, expected a boolean at line 1 column 20", ""},
        {R"({"name":"n","on":true,"note":-3})", "invalid type: integer `-3`, expected a string at line 1 column 31", ""},
        {R"({"name":"n","on":true,"x":})", "expected value at line 1 column 27", ""},
        {R"({"name":"n","on":true},)", "trailing characters at line 1 column 23", ""},
        {R"("name")", "invalid type: string \"name\", expected an object at line 1 column 6", ""},
        {R"([])", "invalid type: sequence, expected an object at line 1 column 0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonDecoded decoded = decodeJsonRecord(c.text, rules);
        EXPECT_EQ(decoded.fault, c.fault);
        // Only the cases without a fault have a value to compare. Parsing the expected text
        // compares content, not spelling.
        if (c.fault.empty()) EXPECT_EQ(decoded.value, Json::parse(c.value));
    }
}

TEST(JsonReader, refusesWhatTheLibraryWouldLetThrough) {
    // nlohmann/json ends the text at a NUL byte and skips a byte order mark.
    struct Case {
        std::string text;
        std::string fault;
    };
    // The explicit lengths are needed because a string built from a plain literal would stop at
    // the first NUL, and the bytes under test would be lost.
    const Case cases[] = {
        {std::string("1\0 2", 4), "trailing characters at line 1 column 2"},
        {std::string("[1\0]", 4), "expected `,` or `]` at line 1 column 3"},
        {std::string("\"a\0\"", 4), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {std::string("\0", 1), "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeJsonValue(c.text).fault, c.fault);
    }
    constexpr std::array<FieldRule, 1> rules{{{"name", FieldKind::String}}};
    // The object takes 12 bytes and the NUL is the 13th, so the record reader must look past the
    // closing brace to refuse it.
    EXPECT_EQ(decodeJsonRecord(std::string("{\"name\":\"n\"}\0", 13), rules).fault,
              "trailing characters at line 1 column 13");
}

TEST(JsonReader, tellsJsonTextTheWayThePageReadsIt) {
    struct Case {
        std::string text;
        bool json;
    };
    // Unpaired surrogates and 5000 nested lists pass here although decodeJsonValue rejects the
    // like. Broken hex digits, NUL bytes, a byte order mark and invalid UTF-8 are still refused.
    const Case cases[] = {
        {R"({"type":"MessageReceived","text":"hi \ud83d\ude00"})", true},
        {R"("lone \ud83d and \uDE00 halves")", true},  // JSON.stringify writes these
        {R"(["\\ud800 is no escape here"])", true},
        {" null ", true},
        {"\"text\"", true},
        {std::string(5000, '[') + std::string(5000, ']'), true},
        {"", false},
        {"{bad", false},
        {"undefined", false},
        {"[1,]", false},
        {"1 2", false},
        {R"("\ud8zz")", false},
        {std::string("1\0 2", 4), false},
        {std::string("\"a\0\"", 4), false},
        {"\xEF\xBB\xBF{}", false},
        {"\"\xFF\"", false},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters so that a failure in the deeply nested case does not print 10,000
        // brackets.
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(isJsonText(c.text), c.json);
    }
}

}  // namespace
}  // namespace zx
