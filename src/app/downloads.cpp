/*
 * Decides for each download the profile announces whether to save it, and tells the page how it
 * ended. The checks run from page and origin to file name, folder and free path, and the first
 * that fails ends the request before it is accepted. An accepted download reports once it has
 * finished, whether completed or not.
 */
#include "downloads.h"

#include "download_name.h"
#include "logger.h"

#include <QDir>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace zx {

namespace {

// The page's blob: addresses carry its origin inside: blob:zirvex://app/<uuid>.
bool fromOrigin(const QUrl& url, const QUrl& origin) {
    const QUrl inner = url.scheme() == QLatin1String("blob") ? QUrl(url.path()) : url;
    return inner.scheme() == origin.scheme() && inner.host() == origin.host();
}

}  // namespace

// The page is kept by reference and compared by address, so it must outlive this object.
Downloads::Downloads(QWebEngineProfile& profile, const QWebEnginePage& page, QUrl origin,
                     std::function<void(const Json&)> toPage, QObject* parent)
    : QObject(parent), page_(page), origin_(std::move(origin)), toPage_(std::move(toPage)) {
    connect(&profile, &QWebEngineProfile::downloadRequested, this, &Downloads::requested);
}

void Downloads::failed(const QString& reason) { toPage_(Json{{"state", "failed"}, {"reason", reason.toStdString()}}); }

void Downloads::requested(QWebEngineDownloadRequest* download) {
    // A download that is not accepted here is cancelled by the web engine.
    if (download->page() != &page_ || !fromOrigin(download->url(), origin_)) {
        // This refusal is only logged; the refusals below also reach the page as a failure.
        logger("downloads")->warn("refused a download from {}", download->url().toString().toStdString());
        return;
    }
    const std::string name = download->suggestedFileName().toStdString();
    if (!isContactsExportName(name)) {
        failed(QStringLiteral("only contacts exports (.vcf files) are saved"));
        return;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // mkpath also succeeds when the folder is already there.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        failed(QStringLiteral("the Downloads folder %1 cannot be created").arg(folder));
        return;
    }
    const auto path = freeDownloadPath(folder.toStdString(), name);
    if (!path) {
        failed(QStringLiteral("no free name for %1 in %2").arg(download->suggestedFileName(), folder));
        return;
    }
    download->setDownloadDirectory(folder);
    // The free path may have another name than the suggested one, so its own file name is used.
    download->setDownloadFileName(QString::fromStdString(path->filename().string()));
    // Connected before accept, so that the end cannot be missed. The path is copied into the
    // lambda, as the local one is gone by then.
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download, saved = path->string()] {
        if (download->state() == QWebEngineDownloadRequest::DownloadCompleted)
            toPage_(Json{{"state", "done"}, {"path", saved}});
        else
            failed(download->interruptReasonString().isEmpty() ? QStringLiteral("the download was cancelled")
                                                               : download->interruptReasonString());
    });
    // The folder and the name can only be set before this call.
    download->accept();
}

}  // namespace zx
