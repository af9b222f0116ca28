#include "page_scheme.h"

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
}

}  // namespace zx
