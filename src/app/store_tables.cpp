#include "store_tables.h"

#include "opener.h"

namespace zx {

// The address book publishes its changes from the pool.  The page's
// conversations owner is the one user of theirs.  Call recordings go in the
// music folder (else the data folder).  Like every table, the recordings are
// reached only through the bridge, and the bridge's channel is set on the
// main window's page alone, whose main frame never leaves the bundle's scheme
// (WebPage) and whose injected script runs in no sub-frame: no other page can
// ask it to write or read.
StoreTables::StoreTables(HostServices& services, Shell& shell, const std::filesystem::path& dataDir)
    : contacts(services.contacts, shell.toPage(QStringLiteral("contacts://changed"))),
      chats(services.chats),
      recordings([dataDir] { return recordingsFolder(musicFolder(), dataDir); }, openFolder) {
    services.requests.addTable("contacts", contacts.requests());
    services.requests.addTable("chats", chats.requests());
    services.requests.addTable("recordings", recordings.requests());
}

}  // namespace zx
