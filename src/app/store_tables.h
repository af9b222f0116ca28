#pragma once
// The page's tables of requests over the host's stores: the address book
// ("contacts"), the conversations ("chats") and the call recordings
// ("recordings"), each run in order on the worker pool.

#include "chats_requests.h"
#include "contacts_requests.h"
#include "host_services.h"
#include "recordings.h"
#include "shell.h"

#include <filesystem>

namespace zx {

struct StoreTables {
    ContactRequests contacts;
    ChatRequests chats;
    Recordings recordings;

    StoreTables(HostServices& services, Shell& shell, const std::filesystem::path& dataDir);
    StoreTables(const StoreTables&) = delete;
    StoreTables& operator=(const StoreTables&) = delete;
};

}  // namespace zx
