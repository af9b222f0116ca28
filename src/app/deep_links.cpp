/*
 * Picks links out of a command line and passes them between processes over a local socket whose
 * name is made from the key. A launch should try handOver first and call listen only when that
 * returns false, because listen removes whatever socket has the name. The listening side reads
 * whole lines and emits received with the links it recognises.
 */
#include "deep_links.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace zx {

namespace {
QString serverName(const QString& key) { return QStringLiteral("zirvex-phone-") + key; }
}  // namespace

bool DeepLinks::isLink(const QString& text) {
    // The colon is part of the match, so "TEL:123" is a link and "telephone" is not.
    for (const char* scheme : {"zirvex:", "tel:", "sip:", "sips:"})
        if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
    return false;
}

QStringList DeepLinks::linksFrom(const QStringList& arguments) {
    QStringList links;
    // The first argument is the program's own name.
    for (const auto& argument : arguments.mid(1))
        if (isLink(argument)) links << argument;
    return links;
}

bool DeepLinks::handOver(const QString& key, const QStringList& links) {
    QLocalSocket socket;
    socket.connectToServer(serverName(key));
    if (!socket.waitForConnected(1000)) return false;
    // The last newline goes out even without links: the reader waits for a full line, and an empty
    // one still raises received, with an empty list.
    socket.write(links.join(QLatin1Char('\n')).toUtf8() + '\n');
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    // The socket may already be closed by now, and waiting is only valid while it is not.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return true;
}

DeepLinks::DeepLinks(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    // Limits the socket to the same user; it has to be set before listen to take effect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // One readyRead may bring several lines or part of one; a part stays buffered
                // until its newline arrives.
                while (socket->canReadLine()) {
                    QStringList links;
                    for (const auto& part : QString::fromUtf8(socket->readLine()).split(QLatin1Char('\n')))
                        if (isLink(part.trimmed())) links << part.trimmed();
                    emit received(links);
                }
            });
        }
    });
}

bool DeepLinks::listen(const QString& key, QString* error) {
    QLocalServer::removeServer(serverName(key));  // a stale socket of a crashed run
    if (server_->listen(serverName(key))) return true;
    *error = server_->errorString();
    return false;
}

}  // namespace zx
