/*
 * Stores call recordings as files: start creates a file and gives out an id, chunk appends decoded
 * data to it, and stop closes it. The open_ table, guarded by lock_, ties an id to its descriptor,
 * name and byte count, and an entry leaves it on stop, on a failed write or at destruction.
 * Finished files are addressed by name instead, and read and reveal both check that name through
 * existing.
 */
#include "recordings.h"

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zx {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNumberLength = 64;
constexpr int kMaxTries = 1000;
const char* const kTypes[] = {"webm", "ogg"};

Result cannotSave(int err) { return Result::fail("Cannot save the recording: " + osErrorText(err)); }
Result noSuchRecording() { return Result::fail("No such recording"); }

// Makes `folder` and any missing parents, owner-only for each it makes
// (recorded calls are the user's own); an existing one is left as it is.
int makeFolder(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty() && at != at.parent_path(); at = at.parent_path()) {
        struct stat status {};
        if (::stat(at.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) return ENOTDIR;
            break;
        }
        if (errno != ENOENT) return errno;
        missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

// Local time with hyphens instead of colons, such as "2024-05-01 14-03-09". isRecordingName
// expects this very shape, so the two must change together.
std::string stampOf(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return text;
}

// Writes all of `data` at the file's end and through to the disk.
int append(int fd, const QByteArray& data) {
    const char* at = data.constData();
    qsizetype left = data.size();
    // write may take less than it was given, so the loop goes on from where it stopped.
    while (left > 0) {
        const ssize_t written = ::write(fd, at, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        at += written;
        left -= written;
    }
#if defined(__APPLE__)
    return ::fsync(fd) == 0 ? 0 : errno;  // macOS has no fdatasync
#else
    return ::fdatasync(fd) == 0 ? 0 : errno;
#endif
}

std::string typeOf(const std::string& name) { return name.ends_with(".ogg") ? "ogg" : "webm"; }

}  // namespace

// The number becomes part of a file name, so the character set leaves out the slash and the space.
// The final dot is refused too, as it would run into the one before the extension.
bool isRecordingNumber(const std::string& number) {
    static const std::regex allowed(R"(^[0-9A-Za-z+*#@._-]+$)");
    return !number.empty() && number.size() <= kMaxNumberLength && std::regex_match(number, allowed) &&
           number.find("..") == std::string::npos && number.back() != '.';
}

// Accepts the names that start builds, including the " (2)" to " (1000)" suffixes. The number is
// checked again because the pattern alone would let ".." or a final dot through.
bool isRecordingName(const std::string& name) {
    static const std::regex shape(
        R"(^\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2} ([0-9A-Za-z+*#@._-]{1,64})( \(\d{1,4}\))?\.(webm|ogg)$)");
    std::smatch parts;
    return std::regex_match(name, parts, shape) && isRecordingNumber(parts[1].str());
}

std::optional<fs::path> musicFolder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The XDG rules set a folder to the home folder to turn it off.
    if (music.isEmpty() || QDir(music) == QDir::home() || !QDir(music).exists()) return std::nullopt;
    return fs::path(music.toStdString());
}

fs::path recordingsFolder(const std::optional<fs::path>& music, const fs::path& dataFolder) {
    return music ? *music / "Zirvex Phone" / "Recordings" : dataFolder / "Recordings";
}

Recordings::Recordings(std::function<fs::path()> folder, std::function<Result(const fs::path&)> showFolder,
                       std::function<std::time_t()> now)
    : folder_(std::move(folder)), reveal_(std::move(showFolder)), now_(std::move(now)) {
    // Chunks carry no position of their own, so the file comes out right only when they are
    // handled in the order they were sent, between their start and stop.
    requests_.add("start", RunsOn::WorkerInOrder,
                  [this](const Args& args) { return start(args.string("number"), args.string("type")); });
    requests_.add("chunk", RunsOn::WorkerInOrder,
                  [this](const Args& args) { return chunk(args.integer("id"), args.string("data")); });
    requests_.add("stop", RunsOn::WorkerInOrder, [this](const Args& args) { return stop(args.integer("id")); });
    // Beside the others: a long read or the file manager's start never holds
    // up a recording's chunks.
    requests_.add("read", RunsOn::Worker, [this](const Args& args) { return read(args.string("name")); });
    requests_.add("reveal", RunsOn::Worker, [this](const Args& args) { return reveal(args.string("name")); });
}

Recordings::~Recordings() {
    std::lock_guard guard(lock_);
    for (auto& [id, recording] : open_) ::close(recording.fd);
    open_.clear();
}

Result Recordings::start(const std::string& number, const std::string& type) {
    if (!isRecordingNumber(number))
        return Result::fail("Cannot record a call with this number: 1 to 64 of 0-9, A-Z, a-z and + * # @ . _ -");
    if (type != kTypes[0] && type != kTypes[1]) return Result::fail("Cannot record as " + type + ": webm or ogg");
    const fs::path folder = folder_();
    if (int err = makeFolder(folder)) return cannotSave(err);

    const std::string stem = stampOf(now_()) + " " + number;
    // The first try has no suffix; a second call to number 100 within the same second gets "...
    // 100 (2).webm". After the last try the result is the EEXIST error.
    for (int n = 1; n <= kMaxTries; ++n) {
        const std::string name = stem + (n == 1 ? "" : " (" + std::to_string(n) + ")") + "." + type;
        // Exclusive: never over a file that is there, nor through a link.
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return cannotSave(errno);
        // Only the table needs the lock; the folder and file work above runs without it.
        std::lock_guard guard(lock_);
        const std::int64_t id = next_++;
        open_[id] = {fd, name, 0};
        return Result::ok(Json{{"id", id}, {"name", name}});
    }
    return cannotSave(EEXIST);
}

Result Recordings::chunk(std::int64_t id, const std::string& base64) {
    // Refused before decoding what could never fit.
    if (base64.size() > (kMaxChunkBytes + 2) / 3 * 4) return Result::fail("The recording's chunk is too big");
    const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return Result::fail("The recording's chunk is not base64");
    const QByteArray& decoded = result.decoded;
    if (static_cast<std::size_t>(decoded.size()) > kMaxChunkBytes)
        return Result::fail("The recording's chunk is too big");
    // Held through the write and the sync, so that stop cannot close the descriptor in the middle
    // of an append.
    std::lock_guard guard(lock_);
    const auto found = open_.find(id);
    if (found == open_.end()) return noSuchRecording();
    if (int err = append(found->second.fd, decoded)) {
        // What is written stays; the page stops recording.
        ::close(found->second.fd);
        // From here on the id is unknown, and a later chunk or stop for it answers "No such
        // recording".
        open_.erase(found);
        return cannotSave(err);
    }
    found->second.bytes += static_cast<std::uintmax_t>(decoded.size());
    return Result::ok(Json{{"bytes", found->second.bytes}});
}

Result Recordings::stop(std::int64_t id) {
    std::lock_guard guard(lock_);
    const auto found = open_.find(id);
    if (found == open_.end()) return noSuchRecording();
    // Copied because erase invalidates the iterator. The entry goes before the close, so the id is
    // finished even when closing fails.
    Open recording = found->second;
    open_.erase(found);
    if (::close(recording.fd) != 0) return cannotSave(errno);
    return Result::ok(Json{{"name", recording.name}, {"bytes", recording.bytes}});
}

Result Recordings::existing(const std::string& name, fs::path& path) const {
    if (!isRecordingName(name)) return noSuchRecording();
    // The folder is asked for anew, so a recording made while another folder was in use is not
    // found.
    path = folder_() / name;
    std::error_code error;
    // symlink_status does not follow links, so a link is refused even when it points to a regular
    // file. A failed lookup also yields a type that is not regular.
    if (!fs::is_regular_file(fs::symlink_status(path, error))) return noSuchRecording();
    return Result::ok();
}

Result Recordings::read(const std::string& name) {
    fs::path path;
    if (Result found = existing(name, path); !found.isOk()) return found;
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return Result::fail("Cannot read the recording: " + error.message());
    // Checked before the buffer is allocated, as the whole file is held in memory and then again
    // as base64, a third larger.
    if (size > kMaxReadBytes) return Result::fail("The recording is too long to play here");
    std::ifstream file(path, std::ios::binary);
    std::string bytes(size, '\0');
    // Fails if the file has become shorter since its size was taken; bytes added since then are
    // left out.
    if (!file.read(bytes.data(), static_cast<std::streamsize>(size)))
        return Result::fail("Cannot read the recording: " + osErrorText(errno));
    const QByteArray encoded = QByteArray::fromStdString(bytes).toBase64();
    return Result::ok(Json{{"name", name}, {"type", typeOf(name)}, {"data", encoded.toStdString()}});
}

Result Recordings::reveal(const std::string& name) {
    fs::path path;
    if (Result found = existing(name, path); !found.isOk()) return found;
    // Passes on the folder that holds the recording, not the file itself.
    return reveal_(path.parent_path());
}

}  // namespace zx
