/*
 * Checks that numberKey gives the expected key for each row of a shared table, or none where the
 * row is not dialable.
 */
#include "phone_numbers.h"

#include "result.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace zx {
namespace {

// The page's dialable rule runs the same table (test/links.test.js).
TEST(NumberKey, everyRowOfTheSharedDialableTable) {
    std::ifstream file(ZX_DIALABLE_TABLE);
    ASSERT_TRUE(file) << ZX_DIALABLE_TABLE;
    const Json rows = Json::parse(file);
    // Keeps a nearly empty table from passing the loop unnoticed.
    ASSERT_GT(rows.size(), 40u);
    for (const Json& row : rows) {
        const auto input = row.at("input").get<std::string>();
        const std::optional<std::string> key =
            row.at("dialable").get<bool>() ? std::optional(row.at("key").get<std::string>()) : std::nullopt;
        EXPECT_EQ(numberKey(input), key) << row.dump();
    }
}

TEST(NumberKey, differentSpellingsOfOneNumberMatchButUserPartsDoNot) {
    // Blanks, brackets and hyphens drop out of a number, but dots and letter case still count in a
    // name.
    EXPECT_EQ(numberKey("+1 (555) 123-4567"), numberKey("+15551234567"));
    EXPECT_NE(numberKey("john.doe"), numberKey("johndoe"));
    EXPECT_NE(numberKey("John"), numberKey("john"));
}

}  // namespace
}  // namespace zx
