/*
 * Builds the text of a login entry for a program and writes it to, or removes it from, an
 * autostart folder. setStartAtLogin takes a folder such as autostartFolder finds, has
 * autostartEntry check the path and build the text, then creates missing folders and replaces the
 * file. No state is kept between calls except the file itself.
 */
#include "autostart.h"

#include "files.h"
#include "paths.h"
#include "utf8.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "com.zirvex.phone.desktop";

// Characters that make the desktop entry rules quote an Exec argument.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// One Exec argument: quoted when it holds a reserved character, `%` doubled
// (field codes), then escaped as a desktop entry string value.
std::string execArgument(const std::string& argument) {
    std::string quoted;
    const bool quote = argument.find_first_of(kReserved) != std::string::npos;
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    if (quote) quoted = '"' + quoted + '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// Makes `folder` and its missing parents, each owner-only; existing ones are
// left as they are.  Answers errno, or 0.
int createFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code ec;
    // Collects from the deepest folder upwards until one exists. A folder whose check fails counts
    // as missing too, and is left for mkdir to try.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // The root is its own parent, so without this stop the walk could go on for ever.
        if (p == p.parent_path()) break;
    }
    // Runs backwards because a parent must exist before its child. EEXIST is accepted, as another
    // process may have made the folder since the check.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), S_IRWXU) != 0 && errno != EEXIST) return errno;
    return 0;
}

}  // namespace

std::optional<fs::path> autostartFolder() {
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "autostart";
    if (const auto home = homeFolder()) return *home / ".config" / "autostart";
    return std::nullopt;
}

std::optional<std::string> autostartEntry(const fs::path& program) {
    const std::string path = program.string();
    bool control = false;
    // A line break in the path would end the Exec line and start another one in the entry.
    for (unsigned char c : path) control = control || c < 0x20 || c == 0x7f;
    if (!program.is_absolute() || control || !isValidUtf8(path)) return std::nullopt;
    return "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Zirvex Phone\n"
        "Comment=Start Zirvex Phone in the tray at login\n"
        "Exec=" + execArgument(path) + " --background\n"
        "Icon=com.zirvex.phone\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
}

Result setStartAtLogin(const std::optional<fs::path>& folder, const fs::path& program, bool on) {
    if (!folder) return Result::fail("cannot start at login: no home folder for the autostart entry");
    const fs::path entry = *folder / kEntryName;
    // Handled before the program's path is looked at, so an entry can be removed even when that
    // path could not be written into one.
    if (!on) {
        if (::unlink(entry.c_str()) != 0 && errno != ENOENT)
            return Result::fail("cannot remove the autostart entry " + entry.string() + ": " + osErrorText(errno));
        return Result::ok();
    }
    // Built before anything on disk changes, so a refused path creates no folder and leaves an
    // existing entry as it was.
    const auto text = autostartEntry(program);
    if (!text) return Result::fail("cannot start at login: the program's path cannot go in a desktop entry: " +
                                   program.string());
    int err = createFolders(*folder);
    if (!err) err = replaceFile(entry, *text, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    if (err) return Result::fail("cannot write the autostart entry " + entry.string() + ": " + osErrorText(err));
    return Result::ok();
}

}  // namespace zx
