#include "web_page.h"

#include "logger.h"

namespace zx {

WebPage::WebPage(QWebEngineProfile* profile, QUrl origin, QObject* parent)
    : QWebEnginePage(profile, parent), origin_(std::move(origin)) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebPage::onPermissionRequested);
}

void WebPage::onPermissionRequested(const QUrl& origin, Feature feature) {
    const bool capture = feature == MediaAudioCapture || feature == MediaVideoCapture ||
                         feature == MediaAudioVideoCapture;
    const bool ours = origin.scheme() == origin_.scheme() && origin.host() == origin_.host();
    setFeaturePermission(origin, feature, capture && ours ? PermissionGrantedByUser : PermissionDeniedByUser);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // The window only ever shows the bundle; links to elsewhere go through
    // the link rule to the system's handler.
    return !isMainFrame || url.scheme() == origin_.scheme();
}

QWebEnginePage* WebPage::createWindow(WebWindowType) { return nullptr; }

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                       const QString& source) {
    auto log = logger("page");
    const auto text = QStringLiteral("%1 (%2:%3)").arg(message, source).arg(line).toStdString();
    switch (level) {
        case InfoMessageLevel: log->info("{}", text); break;
        case WarningMessageLevel: log->warn("{}", text); break;
        case ErrorMessageLevel: log->error("{}", text); break;
    }
}

}  // namespace zx
