#include "secret_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zx {

namespace {

// A store that shows an unlock prompt may wait for the user this long.
constexpr auto kJobLimit = std::chrono::minutes(2);

class KeychainThread;
KeychainThread& keychainThread();

// QtKeychain queues every job through one object that lives on the thread
// that ran the first job, and a job that finishes on another thread never
// releases that queue: the next job would wait for ever.  So every job runs
// on this one thread, whose event loop lives as long as the application:
// it ends as the application goes, since an event it delivered after that
// would crash the program as it exits.
class KeychainThread {
public:
    KeychainThread() {
        thread_.setObjectName("keychain");
        context_.moveToThread(&thread_);
        thread_.start();
        qAddPostRoutine([] { keychainThread().stop(); });
    }
    ~KeychainThread() { stop(); }
    QObject* context() { return &context_; }
    void stop() {
        thread_.quit();
        thread_.wait();
    }

private:
    QThread thread_;
    QObject context_;
};

// Made on first use, by whichever caller comes first; initialisation of a function's static is
// thread-safe, so two callers still get one thread.
KeychainThread& keychainThread() {
    static KeychainThread thread;
    return thread;
}

struct Outcome {
    QKeychain::Error error = QKeychain::NoError;
    std::string errorText;
    QByteArray data;
};

// Makes, starts and waits for one job on the keychain thread.
std::optional<Outcome> runJob(std::function<QKeychain::Job*()> makeJob) {
    struct State {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Outcome> outcome;
    };
    // Shared with the finished handler rather than kept on the stack: after a timeout this
    // function has returned, yet the job may still finish and write here.
    auto state = std::make_shared<State>();
    // Queued, so the job is made and started on the keychain thread whoever calls. runJob must not
    // be called from that thread itself, since the wait below would block the loop that has to run
    // the job.
    QMetaObject::invokeMethod(
        keychainThread().context(),
        [state, makeJob = std::move(makeJob)] {
            QKeychain::Job* job = makeJob();
            job->setInsecureFallback(false);
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, [state](QKeychain::Job* finished) {
                // Everything is copied out here because the job deletes itself after finishing.
                // Only a read job carries data; for a write or delete it stays empty.
                Outcome outcome{finished->error(), finished->errorString().toStdString(), {}};
                if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                    outcome.data = reader->binaryData();
                std::lock_guard guard(state->lock);
                state->outcome = std::move(outcome);
                state->done.notify_all();
            });
            job->start();
        },
        Qt::QueuedConnection);
    std::unique_lock guard(state->lock);
    // The predicate covers a job that finished before the wait began, as well as spurious wakeups.
    // On timeout the outcome is still empty, which callers report as no answer; the job is not
    // cancelled.
    state->done.wait_for(guard, kJobLimit, [&] { return state->outcome.has_value(); });
    return state->outcome;
}

// Returns the reason an operation cannot run, or nothing when it may go ahead. It is tested before
// the keychain thread is first touched, so that thread is not started without an application.
std::optional<std::string> missingApplication() {
    if (QCoreApplication::instance()) return std::nullopt;
    return "the credential store is not available before the application has started";
}

// An empty outcome means the wait timed out. Otherwise the error's kind comes first and the
// store's own words follow in brackets: AccessDenied with the text "locked" while reading gives
// "could not read the password from the credential store: access was denied (locked)".
std::string failureText(const char* doing, const std::optional<Outcome>& outcome) {
    if (!outcome) return std::string(doing) + ": the credential store did not answer";
    std::string text = std::string(doing) + ": ";
    switch (outcome->error) {
        case QKeychain::NoBackendAvailable: text += "no credential store is available"; break;
        case QKeychain::AccessDenied: text += "access was denied"; break;
        case QKeychain::NotImplemented: text += "this platform has no credential store"; break;
        default: text += "the credential store is not reachable or failed"; break;
    }
    if (!outcome->errorText.empty()) text += " (" + outcome->errorText + ")";
    return text;
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(std::string service, std::string account)
    : service_(std::move(service)), account_(std::move(account)) {}

void KeychainSecretStore::connectInBackground() {
    if (missingApplication()) return;
    QMetaObject::invokeMethod(
        keychainThread().context(),
        [service = QString::fromStdString(service_), account = QString::fromStdString(account_)] {
            // Made directly instead of through runJob, which would wait. No finished handler is
            // connected, so the secret and any error are dropped with the job.
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            job->setInsecureFallback(false);
            job->setAutoDelete(true);
            job->start();
        },
        Qt::QueuedConnection);
}

SecretWrite KeychainSecretStore::write(const std::string& secret) {
    constexpr const char* kDoing = "could not store the password in the credential store";
    // This refusal and the NUL one leave `unreachable` false; it is set only when a job was tried
    // and failed or gave no answer.
    if (auto missing = missingApplication()) return {Result::fail(std::string(kDoing) + ": " + *missing)};
    // The Secret Service takes a password as a C string: a NUL would cut it short.
    if (secret.find('\0') != std::string::npos)
        return {Result::fail(std::string(kDoing) + ": the password contains a NUL character")};
    // Captured by value, as the lambda may run after this call has timed out and its arguments are
    // gone.
    auto outcome = runJob([service = QString::fromStdString(service_), account = QString::fromStdString(account_), secret] {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setTextData(QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size())));
        return job;
    });
    // Whatever the job itself reports is the store out of reach or unusable.
    if (!outcome || outcome->error != QKeychain::NoError)
        return {Result::fail(failureText(kDoing, outcome)), true};
    return {Result::ok()};
}

Result KeychainSecretStore::read() {
    constexpr const char* kDoing = "could not read the password from the credential store";
    if (auto missing = missingApplication()) return Result::fail(std::string(kDoing) + ": " + *missing);
    auto outcome = runJob([service = QString::fromStdString(service_), account = QString::fromStdString(account_)] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
    // Tested before the general error check, which would otherwise turn a missing entry into a
    // failure. The null value keeps it apart from a stored empty password, which comes back as "".
    if (outcome && outcome->error == QKeychain::EntryNotFound) return Result::ok();
    if (!outcome || outcome->error != QKeychain::NoError) return Result::fail(failureText(kDoing, outcome));
    return Result::ok(outcome->data.toStdString());
}

Result KeychainSecretStore::remove() {
    constexpr const char* kDoing = "could not delete the password from the credential store";
    if (auto missing = missingApplication()) return Result::fail(std::string(kDoing) + ": " + *missing);
    auto outcome = runJob([service = QString::fromStdString(service_), account = QString::fromStdString(account_)] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
    // Makes removal repeatable: a second call finds no entry and still succeeds.
    if (outcome && outcome->error == QKeychain::EntryNotFound) return Result::ok();
    if (!outcome || outcome->error != QKeychain::NoError) return Result::fail(failureText(kDoing, outcome));
    return Result::ok();
}

}  // namespace zx
