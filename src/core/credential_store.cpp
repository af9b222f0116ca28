/*
 * Keeps a SIP account in two places and joins them again on load: domain and extension in a JSON
 * file, the password in the secret store. Save, load and clear each take the mutex once; the
 * private helpers expect it held and must not lock it themselves, since a std::mutex cannot be
 * taken twice by one thread. A save writes the secret before the file, and loading upgrades a file
 * that still holds the password. Failures travel back as Result texts.
 */
#include "credential_store.h"

#include "credentials_file.h"
#include "files.h"
#include "logger.h"
#include "paths.h"
#include "secret_store.h"
#include "utf8.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zx {

namespace fs = std::filesystem;

namespace {

// Reads the whole file, when it is a regular file of fewer than `limit`
// bytes; else fails with a text and reads nothing.  Opened without waiting,
// so that a named pipe put in its place cannot hold the caller.
Result readRegularFile(const fs::path& path, std::size_t limit, std::string& out) {
    const std::string name = path.filename().string();
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return Result::fail(osErrorText(errno));
    struct stat status {};
    // Asks about the open descriptor, not the path, so the checks hold for the very file read
    // below even if the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0) return Result::fail(osErrorText(errno));
    if (S_ISDIR(status.st_mode)) return Result::fail(osErrorText(EISDIR));
    if (!S_ISREG(status.st_mode)) return Result::fail(name + " is not a regular file");
    const std::string tooLarge = name + " is larger than " + std::to_string(limit / 1024) + " KiB";
    // The limit itself is refused: with 65536, a file of 65535 bytes is read and one of 65536 is
    // not.
    if (static_cast<std::size_t>(status.st_size) >= limit) return Result::fail(tooLarge);
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Result::fail(osErrorText(errno));
        }
        if (n == 0) return Result::ok();
        // A failure later in the loop leaves these bytes in `out`, so callers must look at the
        // result before the text.
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() >= limit) return Result::fail(tooLarge);  // it grew while being read
    }
}

}  // namespace

Json toJson(const SipCredentials& credentials) {
    Json record = Json::object();
    record["domain"] = credentials.domain;
    record["extension"] = credentials.extension;
    record["password"] = credentials.password;
    return record;
}

CredentialStore::FolderResolver CredentialStore::defaultFolder() { return [] { return dataFolder(); }; }

CredentialStore::CredentialStore(SecretStore& secrets, FolderResolver folder)
    : secrets_(secrets), folder_(std::move(folder)) {}

fs::path CredentialStore::credentialsPath() const { return folder_() / "creds.json"; }

Result CredentialStore::save(const SipCredentials& credentials) {
    std::lock_guard guard(lock_);
    return saveLocked(credentials);
}

Result CredentialStore::saveLocked(const SipCredentials& credentials) {
    // Checked before either place is touched, so a refused account leaves the saved one as it was.
    if (!isValidUtf8(credentials.domain) || !isValidUtf8(credentials.extension) ||
        !isValidUtf8(credentials.password))
        return Result::fail("stream did not contain valid UTF-8");
    SecretWrite stored = secrets_.write(credentials.password);
    // Must come before the general failure test: an unreachable store becomes a success with a
    // warning, while other failures are returned and leave the file alone.
    if (stored.unreachable) return forThisRunOnly(stored.result.error());
    if (!stored.result.isOk()) return stored.result;
    return writeFile(credentials.domain, credentials.extension);
}

Result CredentialStore::forThisRunOnly(const std::string& why) {
    logger("credentials")->warn("the password will not be remembered: {}", why);
    // An account saved earlier would otherwise come back at the next start.
    const fs::path path = credentialsPath();
    // No earlier file is as good as a removed one, so ENOENT passes.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Result::fail(osErrorText(errno));
    Json answer = Json::object();
    answer["remembered"] = false;
    return Result::ok(answer);
}

Result CredentialStore::writeFile(const std::string& domain, const std::string& extension) {
    const fs::path path = credentialsPath();
    if (int err = createDataFolder(path.parent_path())) return Result::fail(osErrorText(err));
    if (int err = replaceFile(path, encodeCredentialsFile(domain, extension), S_IRUSR | S_IWUSR)) return Result::fail(osErrorText(err));
    return Result::ok();
}

Result CredentialStore::load() {
    std::lock_guard guard(lock_);
    const fs::path path = credentialsPath();
    struct stat status {};
    // Whatever makes stat fail, the answer is null, meaning no saved account, not an error.
    if (::stat(path.c_str(), &status) != 0) return Result::ok();

    std::string text;
    if (Result read = readRegularFile(path, kMaxFileSize, text); !read.isOk()) return read;
    if (!isValidUtf8(text)) return Result::fail("stream did not contain valid UTF-8");
    auto decoded = decodeCredentialsFile(text);
    if (auto* fault = std::get_if<std::string>(&decoded)) return Result::fail(*fault);
    auto& file = std::get<CredentialsFile>(decoded);

    if (file.password) {
        // The older form: move the password into the credential store and
        // drop it from the file.  Should that fail, the file stays as it was
        // and the account is still answered.
        if (secrets_.write(*file.password).result.isOk()) writeFile(file.domain, file.extension);
        // Answers with the password just parsed, so the result does not depend on whether the move
        // worked.
        return Result::ok(toJson({file.domain, file.extension, *file.password}));
    }
    Result secret = secrets_.read();
    // A file without a password entry yields null, as if nothing were saved; a failed read passes
    // on its error.
    if (!secret.isOk() || secret.value().is_null()) return secret;
    return Result::ok(toJson({file.domain, file.extension, secret.value().get<std::string>()}));
}

Result CredentialStore::clear() {
    std::lock_guard guard(lock_);
    const fs::path path = credentialsPath();
    struct stat status {};
    // ENOENT covers a file that vanishes between the two calls. If the unlink fails otherwise, the
    // password entry stays too, so the account remains whole and clear can be repeated.
    if (::stat(path.c_str(), &status) == 0 && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Result::fail(osErrorText(errno));
    return secrets_.remove();
}

}  // namespace zx
