#include "opener.h"

#include <cerrno>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zx {

namespace {
#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif
}  // namespace

bool isOpenableAddress(std::string_view address) {
    static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(address.begin(), address.end(), pattern);
}

Result openAddress(const std::string& address) {
    if (!isOpenableAddress(address)) return Result::fail("opening this address is not allowed");
    std::string program = kOpener;
    char* argv[] = {program.data(), const_cast<char*>(address.c_str()), nullptr};
    pid_t pid = 0;
    if (int err = posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ))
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

}  // namespace zx
