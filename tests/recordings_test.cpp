// Call recordings on a real folder: names, refusals, chunks written through,
// playback and the folder rule.  The clock and the file manager are seams.
#include "recordings.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace zx {
namespace {

namespace fs = std::filesystem;

// Chunks travel as base64 text inside JSON, so the tests encode their raw bytes the same way
// before handing them over.
std::string base64(const std::string& bytes) { return QByteArray::fromStdString(bytes).toBase64().toStdString(); }

// Opens the file anew, so it sees only bytes that have left the writer's own buffers. A file that
// cannot be opened reads as an empty string.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets its own temporary folder, a clock that stands still and a file manager that only
// notes what it was asked to show. With the time fixed, two recordings of one number always
// compete for the same name.
class RecordingsTest : public ::testing::Test {
protected:
    RecordingsTest() {
        // Names are local time: the test's zone is fixed.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    // Goes through the request table with JSON arguments, which also covers argument parsing and
    // the reply's JSON. Tests that call the methods of recordings directly skip that layer.
    Result ask(const std::string& request, const std::string& args) {
        const Command* command = recordings.requests().find(request);
        if (!command) return Result::fail("no " + request);
        return runCommand(request, *command, Json::parse(args));
    }

    // Reports a failed start as a test failure and returns -1 rather than reading the value of a
    // failed result.
    std::int64_t started(const std::string& number = "1002") {
        Result r = recordings.start(number, "webm");
        EXPECT_TRUE(r.isOk()) << r.error();
        return r.isOk() ? r.value()["id"].get<std::int64_t>() : -1;
    }

    // The order of these members matters: folder is built from temp, and the callbacks in
    // recordings use folder and revealed, so recordings is declared last and destroyed first.
    TempFolder temp;
    fs::path folder = temp.path() / "Music" / "Zirvex Phone" / "Recordings";
    std::vector<fs::path> revealed;
    // 2026-12-15 14:03:22 UTC
    Recordings recordings{[this] { return folder; },
                          [this](const fs::path& shown) {
                              revealed.push_back(shown);
                              return Result::ok();
                          },
                          [] { return std::time_t{1797343402}; }};
};

TEST_F(RecordingsTest, namesAreTheLocalTimeAndNumberAndNeverTakeAFileThatIsThere) {
    EXPECT_EQ(ask("start", R"({"number":"1002","type":"webm"})").value().dump(),
              R"({"id":1,"name":"2026-12-15 14-03-22 1002.webm"})");
    // A file of that name that is not ours: left as it is.
    std::ofstream(folder / "2026-12-15 14-03-22 1002 (2).webm") << "someone else's";
    // The plain name was taken by the first recording and (2) by the planted file, so the count
    // goes on to (3). The ogg recording below has another number and extension, so its name is
    // free and gets no count.
    EXPECT_EQ(ask("start", R"({"number":"1002","type":"webm"})").value()["name"], "2026-12-15 14-03-22 1002 (3).webm");
    EXPECT_EQ(ask("start", R"({"number":"+4930*1#","type":"ogg"})").value()["name"],
              "2026-12-15 14-03-22 +4930*1#.ogg");
    EXPECT_EQ(contents(folder / "2026-12-15 14-03-22 1002 (2).webm"), "someone else's");
    // Made owner-only, each folder the host made.
    for (const fs::path& made : {folder, folder.parent_path(), folder.parent_path().parent_path()}) {
        // The mode also carries the file type, so the mask 0777 leaves just the permission bits to
        // compare with 0700.
        struct stat status {};
        ASSERT_EQ(::stat(made.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }
}

TEST_F(RecordingsTest, refusesNumbersThatCouldLeaveTheFolderAndTypesItDoesNotWrite) {
    // Each entry breaks the rule in its own way: empty, a slash, dots alone, two dots inside, a
    // dot at the end, a space, a backslash, a letter outside ASCII, and 65 characters where 64 is
    // the limit.
    const char* numbers[] = {"", "10/02", "..", "a..b", "1002.", "10 02", "10\\02", "\xc3\xa9",
                             "12345678901234567890123456789012345678901234567890123456789012345"};
    for (const char* number : numbers) {
        Result r = recordings.start(number, "webm");
        // A number accepted by mistake shows up as an empty string and fails the comparison,
        // without asking a successful result for its error.
        EXPECT_EQ(r.isOk() ? "" : r.error(),
                  "Cannot record a call with this number: 1 to 64 of 0-9, A-Z, a-z and + * # @ . _ -")
            << number;
    }
    EXPECT_EQ(recordings.start("1002", "wav").error(), "Cannot record as wav: webm or ogg");
    // Refusals come before anything touches the disk: the folder is made by the first start that
    // is accepted, such as the one below with exactly 64 digits.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(recordings.start(std::string(64, '9'), "webm").isOk());
}

TEST_F(RecordingsTest, chunksAreWrittenThroughWhileTheRecordingIsOpen) {
    const std::int64_t id = started();
    const fs::path file = folder / "2026-12-15 14-03-22 1002.webm";
    const std::string id_ = std::to_string(id);
    EXPECT_EQ(ask("chunk", R"({"id":)" + id_ + R"(,"data":")" + base64("\x1a\x45\xdf\xa3") + R"("})").value().dump(),
              R"({"bytes":4})");
    // Read by another reader while still open: the bytes are there.
    EXPECT_EQ(contents(file), "\x1a\x45\xdf\xa3");
    // The reply gives the running total, not the size of this chunk: 4 bytes from before plus 4
    // now make 8.
    EXPECT_EQ(recordings.chunk(id, base64("more")).value()["bytes"], 8);
    EXPECT_EQ(fs::file_size(file), 8u);
    EXPECT_EQ(ask("stop", R"({"id":)" + id_ + "}").value().dump(),
              R"({"name":"2026-12-15 14-03-22 1002.webm","bytes":8})");
    EXPECT_EQ(contents(file), "\x1a\x45\xdf\xa3more");
}

TEST_F(RecordingsTest, refusesChunksItCannotTakeAndLosesNothingWritten) {
    const std::int64_t id = started();
    ASSERT_TRUE(recordings.chunk(id, base64("kept")).isOk());
    // One byte over the limit, counted after decoding: the base64 text itself is about a third
    // longer. A chunk of exactly kMaxChunkBytes is accepted further down.
    const std::string tooBig = base64(std::string(Recordings::kMaxChunkBytes + 1, 'x'));
    // QUJD alone is valid base64 for ABC; the extra = makes five characters, which is not a whole
    // group of four. None of these refusals may end the recording.
    const std::tuple<std::int64_t, std::string, const char*> cases[] = {
        {id + 1, base64("x"), "No such recording"},
        {id, "not base64!", "The recording's chunk is not base64"},
        {id, "QUJD=", "The recording's chunk is not base64"},
        {id, tooBig, "The recording's chunk is too big"},
    };
    for (const auto& [which, data, error] : cases) EXPECT_EQ(recordings.chunk(which, data).error(), error);
    EXPECT_TRUE(recordings.chunk(id, base64(std::string(Recordings::kMaxChunkBytes, 'y'))).isOk());
    ASSERT_TRUE(recordings.stop(id).isOk());
    // Stopped: neither more chunks nor a second stop.
    EXPECT_EQ(recordings.chunk(id, base64("x")).error(), "No such recording");
    EXPECT_EQ(recordings.stop(id).error(), "No such recording");
    // The first y follows straight after the four bytes of "kept", so the refused chunks left
    // nothing in the file between them.
    EXPECT_EQ(contents(folder / "2026-12-15 14-03-22 1002.webm").substr(0, 5), "kepty");
}

TEST_F(RecordingsTest, aFolderThatCannotBeMadeSaysWhy) {
    // Makes only the Music folder, then puts a plain file where the folder Zirvex Phone belongs,
    // so creating Recordings beneath it fails with ENOTDIR, number 20 on Linux.
    fs::create_directories(folder.parent_path().parent_path());
    std::ofstream(folder.parent_path()) << "a file where the folder goes";
    EXPECT_EQ(recordings.start("1002", "webm").error(), "Cannot save the recording: Not a directory (os error 20)");
}

TEST_F(RecordingsTest, aFolderThatCannotBeWrittenSaysWhy) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    fs::create_directories(folder);
    // The folder can still be listed and entered, but no file can be created in it, so start gets
    // past the folder and fails on the file with EACCES, number 13.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(recordings.start("1002", "webm").error(), "Cannot save the recording: Permission denied (os error 13)");
    fs::permissions(folder, fs::perms::owner_all);
}

TEST_F(RecordingsTest, aWriteThatFailsEndsTheRecordingAndKeepsWhatWasWritten) {
    const std::int64_t id = started();
    ASSERT_TRUE(recordings.chunk(id, base64("kept")).isOk());
    // The process may write no file beyond 6 bytes, as a full disk refuses
    // a write (root too).
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with EFBIG instead, number 27.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Lowers only the soft limit, which a process may raise again without privileges. The file
    // holds 4 bytes, so another 4 would reach 8 and cross the limit of 6.
    small.rlim_cur = 6;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit holds for the whole process, so it covers this one call and is lifted before any
    // result is checked.
    const Result refused = recordings.chunk(id, base64("lost"));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(refused.error(), "Cannot save the recording: File too large (os error 27)");
    EXPECT_EQ(recordings.chunk(id, base64("x")).error(), "No such recording");
    // Compares only the first 4 bytes, since the system may still write the 2 bytes that fit under
    // the limit before it refuses the rest.
    EXPECT_EQ(contents(folder / "2026-12-15 14-03-22 1002.webm").substr(0, 4), "kept");
}

TEST_F(RecordingsTest, playsBackAndRevealsOnlyRecordingsInTheFolder) {
    const std::int64_t id = started();
    ASSERT_TRUE(recordings.chunk(id, base64("opus")).isOk());
    ASSERT_TRUE(recordings.stop(id).isOk());
    EXPECT_EQ(ask("read", R"({"name":"2026-12-15 14-03-22 1002.webm"})").value().dump(),
              R"({"name":"2026-12-15 14-03-22 1002.webm","type":"webm","data":")" + base64("opus") + R"("})");
    // Beside the folder, and names of files that are not there.
    std::ofstream(folder.parent_path() / "2026-12-15 14-03-22 1003.webm") << "outside";
    // The first name points to a file that does exist one level up, so it is refused for its path
    // and not for being absent. In the fourth, the part where the number goes is two dots.
    const char* names[] = {"../2026-12-15 14-03-22 1003.webm", "2026-12-15 14-03-22 1004.webm", "notes.txt",
                           "2026-12-15 14-03-22 ...webm", ""};
    for (const char* name : names) {
        EXPECT_EQ(recordings.read(name).error(), "No such recording") << name;
        EXPECT_EQ(recordings.reveal(name).error(), "No such recording") << name;
    }
    // No refused name got as far as the file manager callback.
    EXPECT_TRUE(revealed.empty());
    EXPECT_TRUE(ask("reveal", R"({"name":"2026-12-15 14-03-22 1002.webm"})").isOk());
    // The file manager is handed the folder, not the recording's own path.
    EXPECT_EQ(revealed, std::vector<fs::path>{folder});
}

// Each step rewrites user-dirs.dirs and asks again, so musicFolder must read the file afresh on
// every call. A folder counts only if it exists and is not the home folder itself.
TEST(RecordingsFolder, theMusicFolderWhenTheDesktopHasOneElseTheDataFolder) {
    TempFolder temp;
    const fs::path home = temp.path() / "home";
    const fs::path config = temp.path() / "config";
    fs::create_directories(config);
    fs::create_directories(home / "Tunes");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const fs::path data = home / ".local" / "share" / "zirvex-phone";
    // No music folder named, and none at the usual place.
    EXPECT_EQ(musicFolder(), std::nullopt);
    // The fallback puts Recordings directly in the program's data folder, while a music folder
    // gets a Zirvex Phone folder in between.
    EXPECT_EQ(recordingsFolder(musicFolder(), data), data / "Recordings");
    // Named, as xdg-user-dirs writes it.
    std::ofstream(config / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n";
    EXPECT_EQ(musicFolder(), home / "Tunes");
    EXPECT_EQ(recordingsFolder(musicFolder(), data), home / "Tunes" / "Zirvex Phone" / "Recordings");
    // Turned off (the home folder itself), or named but not there.
    std::ofstream(config / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/\"\n";
    EXPECT_EQ(musicFolder(), std::nullopt);
    std::ofstream(config / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Gone\"\n";
    EXPECT_EQ(musicFolder(), std::nullopt);
}

}  // namespace
}  // namespace zx
