// Start-up of the phone: logger, application, page bundle, command table,
// window, then the setup step (the history store) before the page's first
// request is answered.

#include "bundle.h"
#include "bundle_data.h"
#include "commands.h"
#include "deep_links.h"
#include "deployment.h"
#include "history_store.h"
#include "host_bridge.h"
#include "logger.h"
#include "main_window.h"
#include "page_scheme.h"
#include "paths.h"
#include "quit_signals.h"
#include "web_page.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QThreadPool>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

using namespace zx;

constexpr const char* kFailurePrefix = "error while running Zirvex Phone: ";

[[noreturn]] void failStartUp(const std::string& error) {
    std::fprintf(stderr, "%s%s\n", kFailurePrefix, error.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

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

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QByteArray readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing resource " + path.toStdString());
    return file.readAll();
}

// The developer tools endpoint exists only in automation builds, on loopback.
void configureDevTools() {
#ifdef ZX_AUTOMATION
    const QByteArray port = qgetenv("ZX_DEVTOOLS_PORT");
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + (port.isEmpty() ? QByteArray("9222") : port));
#else
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("remote-debugging")) qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
#endif
}

std::vector<std::string> stunList() {
    std::vector<std::string> list;
    QString all = text(deployment::kStun);
    for (const auto& entry : all.split(QLatin1Char(';'), Qt::SkipEmptyParts)) list.push_back(entry.toStdString());
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    startLogger();
    qInstallMessageHandler(routeQtMessages);
    configureDevTools();
    registerPageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    QApplication::setApplicationName(text(deployment::kProductName));
    QApplication::setApplicationVersion(text(deployment::kVersion));
    QApplication::setOrganizationDomain(QStringLiteral("zirvex.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.zirvex.phone"));

    // A later launch hands its links to the running instance and ends.
    const auto dataDir = dataFolder();
    const QString instanceKey =
        QCryptographicHash::hash(QByteArray::fromStdString(std::filesystem::absolute(dataDir).string()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    const QStringList launchLinks = DeepLinks::linksFrom(app.arguments());
    if (DeepLinks::handOver(instanceKey, launchLinks)) return 0;

    // Build the application from its compiled configuration.
    std::unique_ptr<Bundle> bundle;
    QString injectedScript;
    try {
        injectedScript = QString::fromUtf8(readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + "\n" +
                                           readResource(QStringLiteral(":/zx/page_script.js")));
        const auto injectedHash =
            QCryptographicHash::hash(injectedScript.toUtf8(), QCryptographicHash::Sha256).toBase64().toStdString();
        const auto stun = stunList();
        bundle = std::make_unique<Bundle>(bundleFiles(),
                                          ContentPolicy(connectSourcesFor(deployment::kWss, stun), {injectedHash}));
    } catch (const std::exception& e) {
        failStartUp(e.what());
    }

    HistoryStore history;
    QThreadPool::globalInstance()->setMaxThreadCount(16);  // slow network commands never starve the others
    const CommandTable commands = buildCommandTable({history, [](std::string_view label) -> WindowModes* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == text(label)) return dynamic_cast<WindowModes*>(widget);
        return nullptr;
    }});
    const Dispatcher dispatcher(commands, [](Dispatcher::Task task) {
        QThreadPool::globalInstance()->start(std::move(task));
    });

    auto* profile = new QWebEngineProfile(QStringLiteral("main"));
    profile->setPersistentStoragePath(QString::fromStdString((dataDir / "webview").string()));
    profile->setCachePath(QString::fromStdString((dataDir / "webview-cache").string()));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    auto* schemeHandler = new PageSchemeHandler(*bundle, profile);
    profile->installUrlSchemeHandler(kPageScheme, schemeHandler);
    QWebEngineScript script;
    script.setName(QStringLiteral("zx-host"));
    script.setSourceCode(injectedScript);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    profile->scripts()->insert(script);
    auto* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);  // the ringtone
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);

    const QUrl origin(QStringLiteral("%1://%2").arg(kPageScheme, kPageHost));
    auto* page = new WebPage(profile, origin);
    auto* bridge = new HostBridge(dispatcher);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("zxHost"), bridge);
    page->setWebChannel(channel);

    auto* window = new MainWindow(page);
    bridge->setDialogParent(window);
    bridge->setDeepLinks(launchLinks);
    DeepLinks deepLinks;
    QObject::connect(&deepLinks, &DeepLinks::received, window, [window, bridge](const QStringList& links) {
        window->bringForward();
        if (!links.isEmpty()) bridge->setDeepLinks(links);
    });
    if (QString error; !deepLinks.listen(instanceKey, &error))
        logger("deep-links")->warn("links from later launches will not arrive: {}", error.toStdString());

    window->load(QUrl(origin.toString() + QStringLiteral("/index.html")));
    window->show();

    // The setup step: before the loop answers the page's first request.
    if (Result opened = history.open(dataDir); !opened.isOk()) failStartUp(opened.error());

    quitOnTerminationSignals();
    const int status = app.exec();

    // The view and its page go before the profile, which flushes storage.
    delete window;
    delete page;
    delete bridge;
    delete profile;
    return status;
}
