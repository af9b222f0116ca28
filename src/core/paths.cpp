#include "paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zx {

namespace fs = std::filesystem;

std::optional<fs::path> homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return fs::path(found->pw_dir);
    return std::nullopt;
}

fs::path dataFolder() {
    const auto home = homeFolder();
#ifdef __APPLE__
    fs::path base = home ? *home / "Library" / "Application Support" : fs::path(".");
#else
    fs::path base;
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        base = xdg;
    else
        base = home ? *home / ".local" / "share" : fs::path(".");
#endif
    return base / "zirvex-phone";
}

int createDataFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec.value();
    // Also an existing folder that others could read or enter (an older
    // build's, or one made by hand): it holds the account and the history.
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return errno;
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(folder.c_str(), status.st_mode & S_IRWXU) != 0)
        return errno;
    return 0;
}

}  // namespace zx
