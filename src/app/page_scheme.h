#pragma once
// Serves the page bundle under the private page scheme.

#include "bundle.h"

#include <QByteArray>
#include <QWebEngineUrlSchemeHandler>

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

private:
    struct Served {
        QByteArray mimeType;
        QByteArray body;
    };
    const Served* served(const BundleFile& file);

    const Bundle& bundle_;
    std::unordered_map<const BundleFile*, Served> served_;  // main thread only
};

}  // namespace zx
