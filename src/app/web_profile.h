#pragma once
// What the web view serves and runs: the script injected into every page,
// the page bundle with its policy, which allows that script by hash, and the
// persistent profile that holds both.

#include "bundle.h"

#include <QString>
#include <QWebEngineProfile>

#include <filesystem>
#include <memory>

namespace zx {

// The channel's client and our shim, with the names of the host's tables of
// requests written in; throws when a resource is missing or the shim has no
// place for the names.
QString injectedPageScript();

// The page bundle with its policy.
std::unique_ptr<Bundle> makeBundle(const QString& injectedScript);

// The web view's persistent profile: storage in the data folder, the page
// scheme, the injected script, and nothing the page does not need.  Creating
// it starts the web engine.
std::unique_ptr<QWebEngineProfile> makeProfile(const std::filesystem::path& dataDir, const Bundle& bundle,
                                               const QString& injectedScript);

}  // namespace zx
