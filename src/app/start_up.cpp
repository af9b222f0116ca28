#include "start_up.h"

#include "deployment.h"
#include "developer_tools.h"
#include "logger.h"
#include "qt_text.h"
#include "quit_signals.h"
#include "web_engine_environment.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace zx {

namespace {

constexpr const char* kFailurePrefix = "error while running Zirvex Phone: ";

void routeQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    auto log = logger("qt");
    const auto text = message.toStdString();
    switch (type) {
        case QtDebugMsg: log->debug("{}", text); break;
        case QtInfoMsg: log->info("{}", text); break;
        case QtWarningMsg: log->warn("{}", text); break;
        case QtCriticalMsg: log->error("{}", text); break;
        case QtFatalMsg: failStartUp(text);  // e.g. no usable display
    }
}

// The web engine shows the page to the desktop's screen readers (AT-SPI) only
// with this switch, set before it starts.  It builds the page's accessibility
// tree only while an assistive technology is active, so it costs nothing
// otherwise.  A value the user set stays.
void showPageToScreenReaders() {
#if defined(Q_OS_LINUX)
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
#endif
}

// For the web engine's processes, which read it once as they start (its audio
// service starts with the first call, so it stays set).  glibc gives each thread
// that allocates an arena of its own and keeps what is freed there: the
// renderer's media threads grew some 30 MiB over 250 calls with memory already
// freed (malloc_trim gave it back).  With one arena the next call reuses what
// the last one freed.  A value the user set stays; the programs the phone
// starts for the user do not get the phone's.
void keepFreedMemoryReused() {
#if defined(Q_OS_LINUX)
    setForWebEngine("GLIBC_TUNABLES", "glibc.malloc.arena_max=1");
#endif
}

}  // namespace

void failStartUp(const std::string& error) {
    std::fprintf(stderr, "%s%s\n", kFailurePrefix, error.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void prepareProcess() {
    startLogger();
    logMilestone("main");
    qInstallMessageHandler(routeQtMessages);
    configureDeveloperTools();
    showPageToScreenReaders();
    keepFreedMemoryReused();
}

void nameApplication() {
    QApplication::setQuitOnLastWindowClosed(false);  // the window's close decides (MainWindow::closeEvent)
    quitOnTerminationSignals();  // a signal before the loop runs quits as soon as it does
    QApplication::setApplicationName(qtText(deployment::kProductName));
    QApplication::setApplicationVersion(qtText(deployment::kVersion));
    QApplication::setOrganizationDomain(QStringLiteral("zirvex.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.zirvex.phone"));
}

}  // namespace zx
