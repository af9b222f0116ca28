#pragma once
// Serves the page bundle under the private page scheme.

#include "bundle.h"

#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>

#include <string>
#include <unordered_map>

namespace zx {

inline constexpr char kPageScheme[] = "zxapp";
inline constexpr char kPageHost[] = "phone";

// Must run before the application object exists.
void registerPageScheme();

// Each file is decompressed once, on its first request, and kept: later
// requests share the same bytes (no copy, no decompression).
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit PageSchemeHandler(const Bundle& bundle, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;
    // Answers requests for `path` only after `ms` (tests of what the page
    // does before a late file, such as the SIP library, is there).
    void hold(std::string path, int ms) {
        heldPath_ = std::move(path);
        heldMs_ = ms;
    }

private:
    struct Served {
        QByteArray mimeType;
        QByteArray body;
    };
    const Served* served(const BundleFile& file);

    const Bundle& bundle_;
    std::unordered_map<const BundleFile*, Served> served_;  // main thread only
    std::string heldPath_;
    int heldMs_ = 0;
};

}  // namespace zx
