/*
 * Prepares what the web view needs before a page loads: the script text, the bundle whose policy
 * carries that script's hash, and the profile that injects the script and serves the bundle. The
 * script is built first, because the other two functions take it as an argument. Both must get the
 * same string, since one changed character gives a different hash.
 */
#include "web_profile.h"

#include "bundle_data.h"
#include "deployment.h"
#include "developer_tools.h"
#include "page_scheme.h"
#include "relays.h"
#include "request_tables.h"

#include <QCryptographicHash>
#include <QFile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <stdexcept>

namespace zx {

namespace {

QByteArray readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing resource " + path.toStdString());
    return file.readAll();
}

// Writes `value` into `shim` in place of its one `marker`.
void fill(QByteArray& shim, const QByteArray& marker, const Json& value, const std::string& what) {
    // With no marker the value would be lost without a word; with two, replace() would fill both.
    if (shim.count(marker) != 1) throw std::runtime_error("the page script has no place for " + what);
    shim.replace(marker, QByteArray::fromStdString(value.dump()));
}

}  // namespace

QString injectedPageScript() {
    QByteArray shim = readResource(QStringLiteral(":/zx/page_script.js"));
    Json tables = Json::array();
    for (std::string_view name : kRequestTables) tables.push_back(name);
    // The marker includes the empty literal after its tag, so the filled array takes the place of
    // `[]` and does not stand beside it.
    fill(shim, "/*@ZX_REQUEST_TABLES@*/ []", tables, "the request tables");
    fill(shim, "/*@ZX_TEST_SWITCHES@*/ {}", pageTestSwitches(), "the test switches");
    // The channel's client goes first, so it is defined when the shim runs; the line break keeps a
    // closing line comment from swallowing the shim's start.
    return QString::fromUtf8(readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + "\n" + shim);
}

std::unique_ptr<Bundle> makeBundle(const QString& injectedScript) {
    // Base64 of the SHA-256 over the UTF-8 bytes, as a policy's hash source wants it;
    // ContentPolicy adds the `sha256-` prefix.
    const auto injectedHash =
        QCryptographicHash::hash(injectedScript.toUtf8(), QCryptographicHash::Sha256).toBase64().toStdString();
    const auto sources =
        connectSourcesFor(deployment::kWss, splitList(deployment::kStun), splitList(deployment::kTurn));
    return std::make_unique<Bundle>(bundleFiles(), ContentPolicy(sources, {injectedHash}));
}

std::unique_ptr<QWebEngineProfile> makeProfile(const std::filesystem::path& dataDir, const Bundle& bundle,
                                               const QString& injectedScript) {
    // A profile with a name can keep its data on disk; one without would be off the record.
    auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("main"));
    profile->setPersistentStoragePath(QString::fromStdString((dataDir / "webview").string()));
    profile->setCachePath(QString::fromStdString((dataDir / "webview-cache").string()));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    auto* pages = new PageSchemeHandler(bundle, profile.get());
    pages->hold("/lib/jssip.js", libraryHoldMs());
    profile->installUrlSchemeHandler(kPageScheme, pages);
    QWebEngineScript script;
    script.setName(QStringLiteral("zx-host"));
    script.setSourceCode(injectedScript);
    // Runs before the page's own scripts, and in their world, so they find its globals in place.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    profile->scripts()->insert(script);
    auto* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);  // the ringtone
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    return profile;
}

}  // namespace zx
