#pragma once
// The host's services behind the page's commands and requests: the stores,
// the saved account, the relays, the command table and the page's tables of
// requests, all on one worker pool.  The pool comes after the services, so
// that it is joined before any of them goes.

#include "chats_store.h"
#include "command_table.h"
#include "contacts_store.h"
#include "credential_store.h"
#include "history_store.h"
#include "relays.h"
#include "request_registry.h"
#include "secret_store.h"

#include <QThreadPool>

#include <atomic>
#include <filesystem>

namespace zx {

struct HostServices {
    HistoryStore history;
    ContactsStore contacts;
    ChatsStore chats;
    KeychainSecretStore secrets;
    CredentialStore savedAccount;
    std::atomic<bool> quitting = false;
    RelayServers relays;
    const CommandTable commands;
    QThreadPool workers;
    const Dispatcher dispatcher;
    // The page's narrow tables of requests, on the same pool.
    RequestRegistry requests;

    HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // The setup step, before the loop answers the page's first request: stops
    // start-up unless the tables registered are the ones the page names and
    // the history opens.
    void setUp(const std::filesystem::path& dataDir);

    // At quit: transfers in flight end, calls not yet started are dropped.
    // False when a worker was still running after a moment.
    bool stopWork();

private:
    void runOnPool(Dispatcher::Task task);
};

}  // namespace zx
