/*
 * Puts what the page asks of the browser under the application's rules. The engine calls in here
 * for permissions, navigation, new windows and console output; origin_, set at construction, is
 * what the first two are measured against.
 */
#include "web_page.h"

#include "logger.h"
#include "page_console.h"

namespace zx {

WebPage::WebPage(QWebEngineProfile* profile, QUrl origin, QObject* parent)
    : QWebEnginePage(profile, parent), origin_(std::move(origin)) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebPage::onPermissionRequested);
}

void WebPage::onPermissionRequested(const QUrl& origin, Feature feature) {
    // Both conditions must hold: other features, such as geolocation, are denied even to the
    // page's own origin.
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

// Null refuses the new window, so window.open() in the page opens nothing.
QWebEnginePage* WebPage::createWindow(WebWindowType) { return nullptr; }

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                       const QString& source) {
    ConsoleLevel ours = ConsoleLevel::Error;
    switch (level) {
        case InfoMessageLevel: ours = ConsoleLevel::Info; break;
        case WarningMessageLevel: ours = ConsoleLevel::Warning; break;
        case ErrorMessageLevel: ours = ConsoleLevel::Error; break;
    }
    const auto text = QStringLiteral("%1 (%2:%3)").arg(message, source).arg(line).toStdString();
    // The text goes in as an argument, not as the format, so braces in a page's message are not
    // taken for placeholders.
    logger("page")->log(pageConsoleLevel(ours, message.toStdString()), "{}", text);
}

}  // namespace zx
