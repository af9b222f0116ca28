#pragma once
// The network as the system reports it (Qt's QNetworkInformation, whose
// Linux backend is NetworkManager on the system bus): each change of
// reachability or of transport reaches the page as
//   {"reachable": true | false | null, "transport": "ethernet" | "wifi" |
//    "cellular" | "bluetooth" | "unknown", "cause": "reachability" | "transport"}
// where reachable is true only when the system says it is online, null when
// it does not know.  Without a backend, one line is logged and nothing is
// published.

#include "result.h"

#include <QObject>

#include <functional>

namespace zx {

class NetworkWatch : public QObject {
    Q_OBJECT
public:
    explicit NetworkWatch(std::function<void(const Json&)> toPage, QObject* parent = nullptr);

    // Loads the backend (NetworkManager answers at once, on this thread).
    void start();

private:
    void changed(const char* cause);

    std::function<void(const Json&)> toPage_;
};

}  // namespace zx
