#pragma once
// The saved SIP account: domain and extension in creds.json in the data
// folder, the password in the operating system's credential store.  Every
// operation works out the path afresh and keeps nothing in memory.

#include "result.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace zx {

class SecretStore;

struct SipCredentials {
    std::string domain;
    std::string extension;
    std::string password;
};

// {"domain":..,"extension":..,"password":..} in that order.
Json toJson(const SipCredentials& credentials);

// The program has one store; each operation holds its lock, so that no load
// sees a file half replaced and the file and the password entry change
// together.
class CredentialStore {
public:
    using FolderResolver = std::function<std::filesystem::path()>;

    // creds.json is read only when it is a regular file smaller than this.
    static constexpr std::size_t kMaxFileSize = 64 * 1024;

    // `folder` answers the data folder for each operation (dataFolder() in
    // the program; a temporary folder in tests).
    explicit CredentialStore(SecretStore& secrets, FolderResolver folder = defaultFolder());

    // Null on success.  The password entry is replaced first; a failure
    // after that leaves it replaced.  When the credential store cannot be
    // reached, nothing is kept (an earlier creds.json is removed, so the next
    // start asks again), the store's failure goes to the log, and the answer
    // is {"remembered": false}: the account serves this run only.
    Result save(const SipCredentials& credentials);
    // The SipCredentials object, or null when nothing usable is saved.  A
    // file that is not a regular file, or too large, fails and is left alone.
    Result load();
    // Removes the file and the password entry; null on success.
    Result clear();

    std::filesystem::path credentialsPath() const;

private:
    static FolderResolver defaultFolder();

    Result saveLocked(const SipCredentials& credentials);
    Result forThisRunOnly(const std::string& why);
    Result writeFile(const std::string& domain, const std::string& extension);

    SecretStore& secrets_;
    FolderResolver folder_;
    std::mutex lock_;
};

}  // namespace zx
