/*
 * Derives a key from the data folder and listens on it, so that a later launch raises the running
 * window.
 */
#include "later_launches.h"

#include "logger.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace zx {

QString instanceKeyFor(const std::filesystem::path& dataDir) {
    // Made absolute first, so a relative and a full path give the same key.
    const QByteArray folder = QByteArray::fromStdString(std::filesystem::absolute(dataDir).string());
    return QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
}

LaterLaunches::LaterLaunches(const QString& key, Shell& shell) {
    QObject::connect(&links, &DeepLinks::received, shell.window.get(),
                     [window = shell.window.get(), bridge = shell.bridge.get()](const QStringList& links) {
                         window->bringForward();
                         // A launch without links only raises the window; the bridge's earlier
                         // links are not overwritten.
                         if (!links.isEmpty()) bridge->setDeepLinks(links);
                     });
    if (QString error; !links.listen(key, &error))
        logger("deep-links")->warn("links from later launches will not arrive: {}", error.toStdString());
}

}  // namespace zx
