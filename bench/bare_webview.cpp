// The baseline for start-up and memory figures: a bare Qt web view of the
// phone's size loading a blank page, with nothing else.  It writes the same
// milestone lines as the phone's start-up records ("milestone <what> at
// <ms>") on standard error, so that the benchmark lines the two up.

#include <QApplication>
#include <QWebEngineView>

#include <chrono>
#include <cstdio>

namespace {

void milestone(const char* what) {
    using namespace std::chrono;
    std::fprintf(stderr, "milestone %s at %.3f\n", what,
                 duration<double, std::milli>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

int main(int argc, char** argv) {
    milestone("main");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    milestone("application");
    QWebEngineView view;
    view.setFixedSize(380, 680);
    milestone("web-view");
    view.load(QUrl(QStringLiteral("about:blank")));
    view.show();
    milestone("window-shown");
    return app.exec();
}
