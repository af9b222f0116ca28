#pragma once
// One HTTPS GET on a libcurl handle made for it alone.  Failure texts name
// the kind of failure and never hold the address, which may carry secrets
// (the portal token, the manifest's access token).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace zx {

struct HttpOptions {
    // The root certificates to trust (PEM); the system's store is not used.
    std::string_view caPem;
    // Limit for the whole exchange, from connecting to the body's end; 0: none.
    std::chrono::milliseconds timeout{0};
    // A longer body fails as undecodable.
    std::size_t maxBody = 1 << 20;
    // Once set (at quit), the exchange ends within a tenth of a second and
    // fails as cancelled, even while the server sends nothing.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

// HTTP/1.1 over TLS 1.2 or later (https only, redirects too, at most 10),
// default headers.  The status is answered, not judged.  Failures read
// "error sending request: <kind>" before the response's head arrived and
// "error decoding response body: <kind>" after it.
HttpResponse httpsGet(const std::string& url, const HttpOptions& options);

}  // namespace zx
