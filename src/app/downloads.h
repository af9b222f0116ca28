#pragma once
// Downloads from the web view: the page's contacts exports are saved in the
// Downloads folder under a name not yet taken, and the outcome published
// for the page; every other download is refused.

#include "result.h"

#include <QObject>
#include <QUrl>

#include <functional>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;

namespace zx {

class Downloads : public QObject {
    Q_OBJECT
public:
    // Accepts downloads of `page` from `origin` only.  `toPage` gets
    // {"state": "done", "path": p} or {"state": "failed", "reason": text}.
    Downloads(QWebEngineProfile& profile, const QWebEnginePage& page, QUrl origin,
              std::function<void(const Json&)> toPage, QObject* parent = nullptr);

private:
    void requested(QWebEngineDownloadRequest* download);
    void failed(const QString& reason);

    const QWebEnginePage& page_;
    QUrl origin_;
    std::function<void(const Json&)> toPage_;
};

}  // namespace zx
