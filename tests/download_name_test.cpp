/*
 * Checks which offered file names pass as a contacts export and which path in a download folder
 * such a file then gets. The path tests put real entries into a temporary folder, since the answer
 * depends on what exists there.
 */
#include "download_name.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace zx {
namespace {

TEST(DownloadName, onlyPlainVcfNamesAreContactsExports) {
    // The last two rows pin the length limit: 251 letters plus ".vcf" make 255 bytes and pass, 252
    // make 256 and fail.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"contacts.vcf", true},
        {"Kontakte 2024.vcf", true},
        {"adresář.vcf", true},
        {".vcf", false},
        {".hidden.vcf", false},
        {"contacts.vcf.exe", false},
        {"contacts.txt", false},
        {"contacts.VCF", false},
        {"contacts", false},
        {"../contacts.vcf", false},
        {"a/contacts.vcf", false},
        {"a\\contacts.vcf", false},
        {"con\ntacts.vcf", false},
        {"\xff.vcf", false},
        {std::string(251, 'a') + ".vcf", true},
        {std::string(252, 'a') + ".vcf", false},
    };
    for (const auto& [name, accepted] : cases) EXPECT_EQ(isContactsExportName(name), accepted) << name;
}

TEST(DownloadName, theFirstNameNotTakenInTheFolder) {
    TempFolder temp;
    const auto folder = temp.path();
    EXPECT_EQ(freeDownloadPath(folder, "contacts.vcf"), folder / "contacts.vcf");
    std::ofstream(folder / "contacts.vcf") << "x";
    std::ofstream(folder / "contacts (1).vcf") << "x";
    std::filesystem::create_symlink(folder / "nowhere", folder / "contacts (2).vcf");  // dangling, still taken
    std::filesystem::create_directory(folder / "contacts (3).vcf");
    // Files, a link and a directory each count as taken, so 4 is the first free number.
    EXPECT_EQ(freeDownloadPath(folder, "contacts.vcf"), folder / "contacts (4).vcf");
    EXPECT_EQ(freeDownloadPath(folder, "other.vcf"), folder / "other.vcf");
}

TEST(DownloadName, noNameWhenEveryCandidateIsTakenOrTooLong) {
    TempFolder temp;
    // Already 255 bytes, so " (1)" would make 259.
    const std::string longest = std::string(251, 'a') + ".vcf";
    std::ofstream(temp.path() / longest) << "x";
    EXPECT_EQ(freeDownloadPath(temp.path(), longest), std::nullopt) << "\"a… (1).vcf\" would be too long";
}

}  // namespace
}  // namespace zx
