// The baseline for start-up and memory figures: a bare Qt web view of the
// phone's size loading a blank page, with nothing else.  It writes the same
// milestone lines as the phone's start-up records ("milestone <what> at
// <ms>") on standard error, so that the benchmark lines the two up.  With
// ZX_BARE_STORAGE set to a folder it uses a persistent profile there, as the
// phone does, to show what the disk-backed storage costs on its own; with
// ZX_BARE_URL it loads that address instead (a line of text, to show what the
// first text painted costs on its own).

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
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
    if (qEnvironmentVariableIsSet("ZX_BARE_STORAGE")) {
        const QString folder = qEnvironmentVariable("ZX_BARE_STORAGE");
        auto* profile = new QWebEngineProfile(QStringLiteral("main"), &app);
        profile->setPersistentStoragePath(folder + QStringLiteral("/webview"));
        profile->setCachePath(folder + QStringLiteral("/webview-cache"));
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        view.setPage(new QWebEnginePage(profile, &view));
    }
    view.setFixedSize(380, 680);
    milestone("web-view");
    view.load(QUrl(qEnvironmentVariableIsSet("ZX_BARE_URL") ? qEnvironmentVariable("ZX_BARE_URL")
                                                             : QStringLiteral("about:blank")));
    view.show();
    milestone("window-shown");
    return app.exec();
}
