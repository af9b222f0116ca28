#pragma once
// Small file helpers shared by the stores: a descriptor closed on every path
// out, and a file replaced whole.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace zx {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and answers errno, or 0.
    int close();

private:
    int fd_;
};

// Writes a temporary file beside `path` with `mode` and renames it over
// `path`, so that the file holds either the old text or the whole new one,
// never a part.  Answers errno on failure, 0 on success.
int replaceFile(const std::filesystem::path& path, const std::string& text, mode_t mode);

}  // namespace zx
