#pragma once
// A small HTTPS server on 127.0.0.1 (a port the system chooses) for the
// tests of the portal handoff and the update check.  One connection at a
// time, one request per connection; every request is recorded.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace zx::test {

struct HttpsRequest {
    std::string target;  // path and query as sent
};

struct HttpsReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::string> headers;  // further header lines, e.g. "Location: ..."
    // Wait this long (or until the server stops) before answering.
    std::chrono::seconds stall{0};
};

class HttpsServer {
public:
    using Handler = std::function<HttpsReply(const HttpsRequest&)>;

    // `identity` names the key and certificate in the test certificate
    // folder: "server" (issued by the test CA) or "other-server".  With
    // `onlyTlsVersion` (e.g. TLS1_1_VERSION) the server speaks that version
    // alone, at OpenSSL's lowest security level.
    HttpsServer(const std::string& identity, Handler handler, int onlyTlsVersion = 0);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // https://127.0.0.1:<port>
    std::string origin() const;
    std::vector<HttpsRequest> requests() const;

private:
    void serve();
    void answer(int fd);

    Handler handler_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex lock_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::vector<HttpsRequest> requests_;
    std::thread thread_;
};

// The test CA (PEM) that the server's "server" identity chains to.
std::string testCaPem();

// The folder of the generated test certificates.
std::filesystem::path testCertificates();

// A handler that answers every request with this status and body.
inline HttpsServer::Handler answering(int status, std::string body) {
    return [=](const HttpsRequest&) {
        HttpsReply reply;
        reply.status = status;
        reply.body = body;
        return reply;
    };
}

}  // namespace zx::test
