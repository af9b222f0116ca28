#include "web_engine_environment.h"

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
    for (char** entry = environ; *entry; ++entry) {
        bool added = false;
        for (const auto& own : addedEntries()) added = added || own == *entry;
        if (!added) entries.emplace_back(*entry);
    }
    return entries;
}

}  // namespace zx
