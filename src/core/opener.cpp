/*
 * Hands an address or a folder to the desktop's opener program and turns how that program ended
 * into a Result. Both public calls check their argument first, then share one helper that spawns
 * the program directly, without a shell, and blocks until it exits.
 */
#include "opener.h"

#include "web_engine_environment.h"

#include <cerrno>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

namespace zx {

namespace {
#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif
}  // namespace

bool isOpenableAddress(std::string_view address) {
    // At least one character must follow the first word character, so "tel:5" is refused and
    // "tel:55" passes, with \w+ giving back its last digit.
    static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(address.begin(), address.end(), pattern);
}

namespace {

// Runs the system opener on `target` and waits for it.
Result runOpener(const std::string& target) {
    std::string program = kOpener;
    char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
    // The opener starts the user's browser or file manager: not with the web
    // engine's settings.
    std::vector<std::string> environment = environmentForOtherPrograms();
    std::vector<char*> envp;
    // These pointers lead into the strings of `environment`, which must stay unchanged until the
    // spawn has returned.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns its error number, whereas waitpid below sets errno.
    if (int err = posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, envp.data()))
        return Result::fail(std::string("could not start ") + kOpener + ": " + osErrorText(err));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Result::fail(std::string(kOpener) + ": " + osErrorText(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Result::ok();
    if (WIFEXITED(status))
        return Result::fail(std::string(kOpener) + " failed with exit status " + std::to_string(WEXITSTATUS(status)));
    return Result::fail(std::string(kOpener) + " ended by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace

Result openAddress(const std::string& address) {
    if (!isOpenableAddress(address)) return Result::fail("opening this address is not allowed");
    return runOpener(address);
}

Result openFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // With the error_code overload a failed lookup answers false instead of throwing.
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error))
        return Result::fail("not a folder: " + folder.string());
    return runOpener(folder.string());
}

}  // namespace zx
