/*
 * Accepts or refuses a download's file name, then looks for a free path for an accepted name by
 * trying numbered variants in turn.
 */
#include "download_name.h"

#include "utf8.h"

namespace zx {

namespace {

constexpr std::string_view kExtension = ".vcf";
constexpr int kMaxTries = 1000;
constexpr std::size_t kMaxNameBytes = 255;  // what a Linux file system allows in one name

// A lookup that fails for a reason other than absence also counts as taken, since its type is then
// not not_found.
bool taken(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status: a link counts as taken even when it points nowhere.
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

bool isContactsExportName(const std::string& name) {
    // At least one byte must precede the extension, so ".vcf" alone is refused.
    if (name.size() <= kExtension.size() || name.size() > kMaxNameBytes || !name.ends_with(kExtension)) return false;
    if (name.front() == '.' || !isValidUtf8(name)) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

std::optional<std::filesystem::path> freeDownloadPath(const std::filesystem::path& folder, const std::string& name) {
    const std::string stem = name.substr(0, name.size() - kExtension.size());
    for (int n = 0; n <= kMaxTries; ++n) {
        const std::string candidate = n == 0 ? name : stem + " (" + std::to_string(n) + ")" + std::string(kExtension);
        // The number only lengthens the name, so later tries could not fit either: a 255-byte name
        // becomes 259 bytes with " (1)".
        if (candidate.size() > kMaxNameBytes) return std::nullopt;
        const auto path = folder / candidate;
        if (!taken(path)) return path;
    }
    return std::nullopt;
}

}  // namespace zx
