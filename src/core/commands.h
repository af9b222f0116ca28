#pragma once
// The host's commands, registered into one table.

#include "command_table.h"
#include "deployment_settings.h"

#include <atomic>
#include <functional>
#include <string_view>

namespace zx {

class CredentialStore;
class HistoryStore;
class RelayServers;
class WindowModes;

// What the commands work on; each lives longer than the table.
struct CommandServices {
    HistoryStore& history;
    CredentialStore& savedAccount;
    DeploymentSettings deployment;
    // Set at quit: the portal handoff and the update check then end at once.
    const std::atomic<bool>* quitting = nullptr;
    // The calls' STUN and TURN servers (cmd_get_ice_servers); the handoff
    // hands them the portal's TURN credentials.  Without it, no such command.
    RelayServers* relays = nullptr;
    // The window with this label, or null when there is none.
    std::function<WindowModes*(std::string_view label)> findWindow;
};

CommandTable buildCommandTable(CommandServices services);

}  // namespace zx
