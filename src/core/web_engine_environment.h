#pragma once
// Settings the phone puts in its own environment for the web engine's
// processes alone: they inherit it and take no environment of their own.
// The programs it starts for the user (the system opener, and the browser or
// file manager that one starts) get the environment without them.

#include <string>
#include <vector>

namespace zx {

// Sets name=value unless the user's environment has `name` already (that
// value stays, and is passed on).  Call it before any other thread starts.
void setForWebEngine(const char* name, const char* value);

// This process's environment without what setForWebEngine added, as
// "name=value" entries.
std::vector<std::string> environmentForOtherPrograms();

}  // namespace zx
