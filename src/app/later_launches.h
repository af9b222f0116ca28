#pragma once
// One running instance per data folder: a later launch hands its links to
// the running one and ends; the running one comes forward and hands the page
// the links.

#include "deep_links.h"
#include "shell.h"

#include <QString>

#include <filesystem>

namespace zx {

// The instance's key for the data folder.
QString instanceKeyFor(const std::filesystem::path& dataDir);

struct LaterLaunches {
    DeepLinks links;

    // Listens on `key`; a failure is logged, and the phone runs on.
    LaterLaunches(const QString& key, Shell& shell);
};

}  // namespace zx
