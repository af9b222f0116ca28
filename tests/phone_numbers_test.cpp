#include "phone_numbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zx {
namespace {

TEST(NumberKey, formattedNumbersLoseTheirSeparatorsAndUserPartsStayExact) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        // numbers as people write them
        {"+44 (20) 7946-0018", "+442079460018"},
        {"+1 555 1234", "+15551234"},
        {"0800.123.456", "0800123456"},
        {"[030]\t1234 56", "030123456"},
        {"1001", "1001"},
        // star codes and the hash key
        {"*67#", "*67#"},
        {"**21*1001#", "**21*1001#"},
        {"#", "#"},
        // SIP user parts: as given, case and separators kept
        {"john.doe", "john.doe"},
        {"John.Doe", "John.Doe"},
        {"alice_b-2", "alice_b-2"},
        {"1-800-FLOWERS", "1-800-FLOWERS"},
        // a + past the front is no number, but it may be in a user part
        {"12+34", "12+34"},
        // not dialable
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"()", std::nullopt},
        {"+1 555 12+34", std::nullopt},
        {"john doe", std::nullopt},
        {"555 abc", std::nullopt},
        {"john@example.com", std::nullopt},
        {"50%", std::nullopt},
        {"sales%20desk", std::nullopt},
        {"a;b", std::nullopt},
        {"who?", std::nullopt},
        {"o'brien", std::nullopt},
        {"jürgen", std::nullopt},
        {"555\n1234", std::nullopt},
        {"sip:1001", std::nullopt},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(numberKey(text), key) << text;
}

TEST(NumberKey, differentSpellingsOfOneNumberMatchButUserPartsDoNot) {
    EXPECT_EQ(numberKey("+1 (555) 123-4567"), numberKey("+15551234567"));
    EXPECT_NE(numberKey("john.doe"), numberKey("johndoe"));
    EXPECT_NE(numberKey("John"), numberKey("john"));
}

}  // namespace
}  // namespace zx
