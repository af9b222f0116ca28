#pragma once
// Links the program is opened with: `zirvex` (the portal sign-in) and the
// telephone schemes `tel`, `sip` and `sips` (click-to-dial).  One running
// instance per data folder takes them; a second launch hands its links over
// and exits.  The page reads what they ask for.

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace zx {

class DeepLinks : public QObject {
    Q_OBJECT
public:
    // The links among the program's arguments (how the desktop hands an
    // opened link to the program).
    static QStringList linksFrom(const QStringList& arguments);
    static bool isLink(const QString& text);

    // Hands `links` to a running instance for `key`; true when one took them.
    static bool handOver(const QString& key, const QStringList& links);

    explicit DeepLinks(QObject* parent = nullptr);
    // Starts answering later launches; false with `error` set on failure.
    bool listen(const QString& key, QString* error);

signals:
    // A later launch, with the links it brought (possibly none).
    void received(const QStringList& links);

private:
    QLocalServer* server_;
};

}  // namespace zx
