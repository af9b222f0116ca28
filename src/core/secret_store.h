#pragma once
// The one password entry of the saved account in the operating system's
// credential store, behind a small interface (the credential store's tests
// use an in-memory one where the real store does not matter).

#include "result.h"

#include <string>

namespace zx {

// How a write ended.  `unreachable` tells a store that could not be reached
// or used at all (no service, locked and not unlocked, no answer), so that
// the secret is kept nowhere, from a secret the store refused.
struct SecretWrite {
    Result result;
    bool unreachable = false;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Adds the entry or replaces its secret.
    virtual SecretWrite write(const std::string& secret) = 0;
    // The secret as a JSON string; JSON null when there is no entry.
    virtual Result read() = 0;
    // Deletes the entry; an entry that does not exist is no failure.
    virtual Result remove() = 0;
};

// QtKeychain: the Secret Service on Linux, the login keychain on macOS, the
// Credential Manager on Windows.  Never falls back to a plain-text file:
// without a reachable store every operation fails.  Needs a
// QCoreApplication; blocks the calling thread until the store answers.
class KeychainSecretStore final : public SecretStore {
public:
    KeychainSecretStore(std::string service, std::string account);

    // Starts the store's thread and connection without waiting: the first
    // job pays for the thread, the library and the connection to the store
    // (tens of milliseconds), which a lookup whose answer is dropped pays
    // now, so that the login's save costs what a later one does.
    void connectInBackground();

    SecretWrite write(const std::string& secret) override;
    Result read() override;
    Result remove() override;

private:
    std::string service_;
    std::string account_;
};

}  // namespace zx
