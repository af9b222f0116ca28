#pragma once
// Every way of quitting (the window's close, Ctrl+Q, SIGTERM, SIGINT) reaches
// the application as one Quit event.  The gate holds it back until the page
// has settled: it takes in the events still on their way and writes what it
// holds to local storage.  The page gets a short time for that, then the
// event loop ends whatever it says.

#include <QObject>
#include <QTimer>

namespace zx {

class HostBridge;

class QuitGate : public QObject {
    Q_OBJECT
public:
    QuitGate(HostBridge& bridge, int limitMs, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open();

    HostBridge& bridge_;
    QTimer limit_;
    bool closing_ = false;
};

}  // namespace zx
