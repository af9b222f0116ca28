#pragma once
// Call recordings: files the page writes as a call goes, one chunk of its
// recorder's output at a time, into the recordings folder.  The host names
// each file itself from the local date and time and the far end's number
// ("2026-12-15 14-03-22 1002.webm", or the next free "… 1002 (2).webm"),
// never from a name the page gives; each chunk is written through at once,
// so a killed process leaves a file playable up to its last chunk.  The
// page plays a recording back and shows it in its folder by its name only.

#include "command_table.h"
#include "result.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zx {

// A far end's number a file may be named by: 1 to 64 of [0-9A-Za-z+*#@._-],
// without "..", not ending in a dot.
bool isRecordingNumber(const std::string& number);

// A recording's file name as the host makes it:
// "YYYY-MM-DD HH-MM-SS <number>[ (N)].webm" (or ".ogg").
bool isRecordingName(const std::string& name);

// The desktop's music folder (XDG MUSIC), when it names one that exists
// other than the home folder itself.
std::optional<std::filesystem::path> musicFolder();

// <music>/Zirvex Phone/Recordings, else, without one, <data>/Recordings.
std::filesystem::path recordingsFolder(const std::optional<std::filesystem::path>& music,
                                       const std::filesystem::path& dataFolder);

class Recordings {
public:
    // The largest chunk the page may send (decoded).
    static constexpr std::size_t kMaxChunkBytes = 1 << 20;
    // The largest recording read back for playback.
    static constexpr std::uintmax_t kMaxReadBytes = 100u << 20;

    // `folder` answers where recordings go, at each use; `showFolder` opens
    // a folder in the desktop's file manager (blocks); `now` is the clock of
    // the names, read as local time.
    Recordings(std::function<std::filesystem::path()> folder,
               std::function<Result(const std::filesystem::path&)> showFolder,
               std::function<std::time_t()> now = [] { return std::time(nullptr); });
    // Closes every recording still open.
    ~Recordings();
    Recordings(const Recordings&) = delete;
    Recordings& operator=(const Recordings&) = delete;

    // The page's requests:
    //   start {number, type}   -> {id, name}   type "webm" or "ogg"
    //   chunk {id, data}       -> {bytes}      data base64; bytes: the file's size
    //   stop {id}              -> {name, bytes}
    //   read {name}            -> {name, type, data}  the whole file, base64
    //   reveal {name}          -> null         the folder in the file manager
    // start, chunk and stop run in order, so the chunks reach the file in the
    // order they were sent.
    const CommandTable& requests() const { return requests_; }

    Result start(const std::string& number, const std::string& type);
    Result chunk(std::int64_t id, const std::string& base64);
    Result stop(std::int64_t id);
    Result read(const std::string& name);
    Result reveal(const std::string& name);

private:
    struct Open {
        int fd;
        std::string name;
        std::uintmax_t bytes;
    };
    // The existing recording `name` in the folder, or a failure.
    Result existing(const std::string& name, std::filesystem::path& path) const;

    std::function<std::filesystem::path()> folder_;
    std::function<Result(const std::filesystem::path&)> reveal_;
    std::function<std::time_t()> now_;
    CommandTable requests_;
    std::mutex lock_;  // open_ and next_
    std::map<std::int64_t, Open> open_;
    std::int64_t next_ = 1;
};

}  // namespace zx
