/*
 * Runs a small HTTPS server on the loopback address for tests that need a real TLS client
 * connection. The constructor loads a certificate, opens a listening socket and starts one thread,
 * which accepts connections and answers them one after another. Each connection carries a single
 * request: its target is recorded, the test's handler chooses the reply, and the connection is
 * closed. The request list and the stop flag are shared with the test's thread under one lock, and
 * the destructor sets the flag and joins the thread.
 */
#include "https_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zx::test {

namespace {

// Clients go by the number, so a status not listed here gets a filler phrase.
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// SSL_write takes its length as an int, so the data goes out in pieces of at most 65536 bytes:
// 150000 bytes need 65536, 65536 and 18928. A closed connection or a send timeout ends it with
// false.
bool writeAll(SSL* ssl, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        int n = SSL_write(ssl, data.data() + done, static_cast<int>(std::min<std::size_t>(data.size() - done, 1 << 16)));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::filesystem::path testCertificates() { return ZX_TEST_CERTS; }

std::string testCaPem() {
    std::ifstream in(testCertificates() / "ca.pem");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

HttpsServer::HttpsServer(const std::string& identity, Handler handler, int onlyTlsVersion)
    : handler_(std::move(handler)) {
    // A client that stops reading must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    context_ = SSL_CTX_new(TLS_server_method());
    const auto cert = (testCertificates() / (identity + ".pem")).string();
    const auto key = (testCertificates() / (identity + ".key")).string();
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("test server: cannot load " + cert);
    // Zero leaves the version range at the library's defaults. Otherwise the lowest and highest
    // version are set to the same value, and the security level drops to 0 because higher levels
    // can rule out old protocol versions.
    if (onlyTlsVersion) {
        SSL_CTX_set_security_level(context_, 0);
        if (SSL_CTX_set_min_proto_version(context_, onlyTlsVersion) != 1 ||
            SSL_CTX_set_max_proto_version(context_, onlyTlsVersion) != 1 ||
            SSL_CTX_set_cipher_list(context_, "DEFAULT:@SECLEVEL=0") != 1)
            throw std::runtime_error("test server: cannot limit the TLS version");
    }

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so servers in parallel tests do not collide.
    // getsockname below writes the chosen port back into address.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses the context and the listening socket at once.
    thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
    {
        // Setting the flag under the lock keeps a stalled answer from missing the wake-up between
        // checking stop_ and going to sleep.
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    stopped_.notify_all();
    // The thread still uses the socket and the TLS context until it ends, so both are released
    // only after the join.
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(context_);
}

std::string HttpsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<HttpsRequest> HttpsServer::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void HttpsServer::serve() {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (stop_) return;
        }
        pollfd waiting{listener_, POLLIN, 0};
        // Wakes at least every 50 ms while idle, so the stop flag is noticed without a connection
        // having to come in.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A silent client would otherwise block the only thread, and with it the destructor. The 5
        // seconds apply to each read or write, not to the whole connection.
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        answer(fd);
        ::close(fd);
    }
}

void HttpsServer::answer(int fd) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {  // e.g. the client refused the certificate
        SSL_free(ssl);
        // OpenSSL keeps its errors in a queue for each thread, and entries left there could be
        // taken for errors of the next connection.
        ERR_clear_error();
        return;
    }
    std::string head;
    char buffer[4096];
    // Reads up to the blank line that ends the headers, or about 64 KiB; a request body is not
    // waited for.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < (1 << 16)) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    HttpsRequest request;
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, which gives "/a?b=1". Without a space,
    // first + 1 wraps to 0, the second search finds nothing either, and the target stays empty.
    if (auto first = head.find(' '), second = head.find(' ', first + 1);
        first != std::string::npos && second != std::string::npos)
        request.target = head.substr(first + 1, second - first - 1);
    {
        std::lock_guard guard(lock_);
        // Recorded before the handler runs, so a test can see the request even while its reply is
        // stalled.
        requests_.push_back(request);
    }
    // Called on the server's thread without the lock, so a handler may call requests() itself.
    HttpsReply reply = handler_(request);
    if (reply.stall.count() > 0) {
        std::unique_lock guard(lock_);
        // True means the server is being stopped, and the connection is dropped without a reply.
        // When the stall simply runs out, the reply is sent late.
        if (stopped_.wait_for(guard, reply.stall, [this] { return stop_; })) {
            SSL_free(ssl);
            return;
        }
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n" +
                           "Content-Type: " + reply.contentType + "\r\n" +
                           "Content-Length: " + std::to_string(reply.body.size()) + "\r\n" +
                           "Connection: close\r\n";
    for (const auto& line : reply.headers) response += line + "\r\n";
    response += "\r\n" + reply.body;
    // The TLS closing message goes out only after a complete response. SSL_free leaves the socket
    // open, since serve() closes it.
    if (writeAll(ssl, response)) SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
}

}  // namespace zx::test
