/*
 * Adds variables to this process's environment and remembers each as its exact "name=value" text,
 * so that the copy for other programs can leave them out.
 */
#include "web_engine_environment.h"

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace zx {

namespace {
std::vector<std::string>& addedEntries() {
    static std::vector<std::string> entries;
    return entries;
}
}  // namespace

void setForWebEngine(const char* name, const char* value) {
    if (std::getenv(name)) return;
    setenv(name, value, 1);
    addedEntries().push_back(std::string(name) + "=" + value);
}

std::vector<std::string> environmentForOtherPrograms() {
    std::vector<std::string> entries;
    const auto& added = addedEntries();
    // Whole entries are compared, so a variable given another value since is passed on.
    for (char** entry = environ; *entry; ++entry)
        if (std::find(added.begin(), added.end(), *entry) == added.end()) entries.emplace_back(*entry);
    return entries;
}

}  // namespace zx
