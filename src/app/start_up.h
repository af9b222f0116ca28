#pragma once
// What every start does around the application's creation: the logger and
// Qt's messages routed to it, the web engine's switches (set before it
// starts), the application's names; and the one way start-up fails.

#include <string>

namespace zx {

// Writes the start-up failure to standard error and ends the process.
[[noreturn]] void failStartUp(const std::string& error);

// Before the application exists: the logger first, then what the web engine
// reads when it starts.
void prepareProcess();

// Right after the application exists.
void nameApplication();

}  // namespace zx
