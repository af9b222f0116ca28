#pragma once
// The host's eleven commands, registered into one table.

#include "command_table.h"

#include <functional>
#include <string_view>

namespace zx {

class HistoryStore;
class WindowModes;

struct CommandServices {
    HistoryStore& history;
    // The window with this label, or null when there is none.
    std::function<WindowModes*(std::string_view label)> findWindow;
};

CommandTable buildCommandTable(CommandServices services);

}  // namespace zx
