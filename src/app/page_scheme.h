#pragma once
// Serves the page bundle under the private page scheme.

#include "bundle.h"

#include <QWebEngineUrlSchemeHandler>

namespace zx {

inline constexpr char kPageScheme[] = "zxapp";
inline constexpr char kPageHost[] = "phone";

// Must run before the application object exists.
void registerPageScheme();

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit PageSchemeHandler(const Bundle& bundle, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    const Bundle& bundle_;
};

}  // namespace zx
