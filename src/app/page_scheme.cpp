#include "page_scheme.h"

#include "logger.h"

#include <QBuffer>
#include <QTimer>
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

const PageSchemeHandler::Served* PageSchemeHandler::served(const BundleFile& file) {
    if (auto it = served_.find(&file); it != served_.end()) return &it->second;
    std::string body;
    try {
        body = bundle_.body(file);
    } catch (const std::exception&) {
        return nullptr;
    }
    Served made{QByteArray::fromStdString(mimeTypeFor(file.path)), QByteArray::fromStdString(body)};
    return &served_.emplace(&file, std::move(made)).first->second;
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const double started = wallClockMs();
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const BundleFile& file = bundle_.resolve(job->requestUrl().path(QUrl::FullyEncoded).toStdString());
    const Served* response = served(file);
    if (!response) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    // The buffer shares the kept bytes; the whole file is there at once.
    auto* body = new QBuffer(job);
    body->setData(response->body);
    body->open(QIODevice::ReadOnly);
    if (heldMs_ > 0 && file.path == heldPath_)
        QTimer::singleShot(heldMs_, job, [job, body, type = response->mimeType] { job->reply(type, body); });
    else
        job->reply(response->mimeType, body);
    // What each page file costs the main thread, for the start-up figures.
    auto log = logger("startup");
    if (log->should_log(spdlog::level::debug))
        log->debug("served {} ({} bytes) in {:.3f} ms at {:.3f}", file.path, response->body.size(),
                   wallClockMs() - started, started);
}

}  // namespace zx
