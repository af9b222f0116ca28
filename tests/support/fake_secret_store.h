#pragma once
// An in-memory password entry for tests where the real credential store does
// not matter (the handoff's answers, concurrency); it can be told to fail as
// a store out of reach does.

#include "secret_store.h"

#include <mutex>
#include <optional>

namespace zx::test {

class FakeSecretStore : public SecretStore {
public:
    SecretWrite write(const std::string& secret) override {
        std::lock_guard guard(lock_);
        if (failing) return {Result::fail("credential store unavailable (test)"), true};
        secret_ = secret;
        return {Result::ok()};
    }
    Result read() override {
        std::lock_guard guard(lock_);
        if (failing) return Result::fail("credential store unavailable (test)");
        return secret_ ? Result::ok(*secret_) : Result::ok();
    }
    Result remove() override {
        std::lock_guard guard(lock_);
        if (failing) return Result::fail("credential store unavailable (test)");
        secret_.reset();
        return Result::ok();
    }
    std::optional<std::string> secret() const {
        std::lock_guard guard(lock_);
        return secret_;
    }

    bool failing = false;

private:
    mutable std::mutex lock_;
    std::optional<std::string> secret_;
};

}  // namespace zx::test
