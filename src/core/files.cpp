#include "files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zx {

namespace fs = std::filesystem;

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
}

namespace {

int writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// replaceFile()'s temporary files are named ".<name>.XXXXXX", the six
// characters filled in by mkstemp.
constexpr std::string_view kTemporaryEnd = "XXXXXX";

// Built by appending: prepending to a temporary string (`"." + std::string&&`)
// makes GCC 12 warn of an overlap that cannot happen (-Wrestrict).
std::string temporaryPrefix(const fs::path& path) {
    std::string prefix = ".";
    prefix.append(path.filename().string()).append(".");
    return prefix;
}

// The temporary files of replaceFile() that a crash left beside `path`.
void removeLeftTemporaries(const fs::path& path) {
    const std::string prefix = temporaryPrefix(path);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + kTemporaryEnd.size() && name.starts_with(prefix) &&
            entry.is_regular_file(ec))
            fs::remove(entry.path(), ec);
    }
}

}  // namespace

int replaceFile(const fs::path& path, const std::string& text, mode_t mode) {
    removeLeftTemporaries(path);
    std::string temp = (path.parent_path() / temporaryPrefix(path).append(kTemporaryEnd)).string();
    FileDescriptor file(::mkstemp(temp.data()));
    if (file.get() < 0) return errno;
    int err = ::fchmod(file.get(), mode) != 0 ? errno : 0;
    if (!err) err = writeAll(file.get(), text);
    if (!err && ::fsync(file.get()) != 0) err = errno;
    if (int closed = file.close(); !err) err = closed;
    if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err) ::unlink(temp.c_str());
    return err;
}

}  // namespace zx
