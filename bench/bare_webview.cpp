// The baseline for start-up and memory figures: a bare Qt web view of the
// phone's size loading a blank page, with nothing else.

#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setFixedSize(380, 680);
    view.load(QUrl(QStringLiteral("about:blank")));
    view.show();
    return app.exec();
}
