#include "page_scheme.h"

#include "logger.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace zx {

void registerPageScheme() {
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure: the page is a secure context (microphone access, WebRTC).
    // CORS-enabled: module scripts load from it.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

PageSchemeHandler::PageSchemeHandler(const Bundle& bundle, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), bundle_(bundle) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const double started = wallClockMs();
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    Bundle::Response response;
    try {
        response = bundle_.serve(job->requestUrl().path(QUrl::FullyEncoded).toStdString());
    } catch (const std::exception&) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    auto* body = new QBuffer(job);
    body->setData(QByteArray::fromStdString(response.body));
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArray::fromStdString(response.mimeType), body);
    // What each page file costs the main thread, for the start-up figures.
    auto log = logger("startup");
    if (log->should_log(spdlog::level::debug))
        log->debug("served {} ({} bytes) in {:.3f} ms at {:.3f}", response.path, response.body.size(),
                   wallClockMs() - started, started);
}

}  // namespace zx
