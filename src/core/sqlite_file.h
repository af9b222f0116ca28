#pragma once
// Opening one of the phone's own SQLite files in the data folder: made with
// its tables when new, else checked to hold them.  A file that cannot be
// opened or holds anything else is kept as it is, and the reason is given as
// the user text every use of the store then fails with.

#include "sqlite_statement.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace zx {

struct SqliteFileLayout {
    const char* fileName;      // "contacts.db"
    const char* kind;          // "a contacts database"
    std::int64_t version;      // its PRAGMA user_version
    const char* createTables;  // sets user_version to `version` too
};

// The open database, or null with `problem` set.  The page cache is kept at
// 512 KiB, whatever the size of the file.
SqliteDatabase openSqliteFile(const std::filesystem::path& folder, const SqliteFileLayout& layout,
                              std::string& problem);

}  // namespace zx
