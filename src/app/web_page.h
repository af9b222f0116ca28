#pragma once
// The page of the main window: stays on the bundle's origin, grants capture
// devices to that origin only, and hands console messages to the logger.

#include <QUrl>
#include <QWebEnginePage>

namespace zx {

class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    WebPage(QWebEngineProfile* profile, QUrl origin, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    void onPermissionRequested(const QUrl& origin, Feature feature);

    QUrl origin_;
};

}  // namespace zx
