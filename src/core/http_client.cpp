/*
 * Fetches one https address through libcurl and answers either a status and body or an error text.
 * httpsGet sets up an easy handle, perform drives it on a multi handle, and the two callbacks
 * record what arrives in an Exchange that lives on httpsGet's stack. Once the transfer ends,
 * httpsGet reads that Exchange together with libcurl's result code to choose the wording of a
 * failure. The libcurl calls go through the CurlLibrary that curlLibrary() hands out, so without
 * it nothing is sent.
 */
#include "http_client.h"

#include "curl_library.h"

#include <cstdlib>
#include <memory>

namespace zx {

namespace {

constexpr long kMaxRedirects = 10;
// How long a transfer waits on the network before it looks at its cancel flag.
constexpr int kCancelCheckMs = 100;

// The deleter carries the library pointer because the cleanup function is reached through it, not
// by a direct call.
struct CurlCleanup {
    const CurlLibrary* lib;
    void operator()(CURL* handle) const { lib->easyCleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;
struct MultiCleanup {
    const CurlLibrary* lib;
    void operator()(CURLM* handle) const { lib->multiCleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

// What the callbacks learn during one exchange.
struct Exchange {
    std::string body;
    std::size_t maxBody = 0;
    bool tooLarge = false;
    bool headComplete = false;  // the head of a response that is not followed further
    long headStatus = 0;
};

// Called once per received piece, so the limit is checked against the sum before appending. A body
// of exactly maxBody bytes still passes; one byte more stops the transfer, and the piece that
// crosses the limit is not kept.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (exchange->body.size() + n > exchange->maxBody) {
        exchange->tooLarge = true;
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    exchange->body.append(data, n);
    return n;
}

// Called for one header line at a time, and again for the head of a further response when a
// redirect is followed. A status line therefore resets headComplete, and the blank line that ends
// the head decides it anew.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        exchange->headComplete = false;
        auto space = line.find(' ');
        // In "HTTP/1.1 200 OK" the space is at index 8, and atol reads from index 9 and stops
        // after 200.
        exchange->headStatus = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
    } else if (line == "\r\n" || line == "\n") {
        const long s = exchange->headStatus;
        const bool followed = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
        // Interim answers such as 100 and the redirects that libcurl follows do not count, so a
        // failure after them is still reported as one of sending the request.
        exchange->headComplete = s >= 200 && !followed;
    }
    // Any other count would make libcurl abort the transfer.
    return size * count;
}

// libcurl's own texts name the kind of failure without the address; the
// error buffer, which may name the host or the address, is never used.
std::string describe(const CurlLibrary& lib, CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST: return "could not resolve host";
        case CURLE_COULDNT_CONNECT: return "could not connect to server";
        case CURLE_OPERATION_TIMEDOUT: return "operation timed out";
        case CURLE_PEER_FAILED_VERIFICATION: return "server certificate is not trusted";
        case CURLE_SSL_CONNECT_ERROR: return "TLS handshake failed";
        case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
        case CURLE_UNSUPPORTED_PROTOCOL: return "protocol not allowed";
        case CURLE_GOT_NOTHING: return "server closed the connection without answering";
        case CURLE_RECV_ERROR: return "failure receiving data from the server";
        case CURLE_SEND_ERROR: return "failure sending data to the server";
        // No callback returns this code here: perform() sets it itself when the cancel flag is up.
        case CURLE_ABORTED_BY_CALLBACK: return "cancelled";
        default: return lib.easyStrerror(code);
    }
}

// Runs one transfer on a multi handle, so that the wait for a silent server
// can be cut short: between waits of at most kCancelCheckMs it looks at
// `cancel`.
CURLcode perform(const CurlLibrary& lib, CURL* easy, const std::atomic<bool>* cancel) {
    MultiHandle multi(lib.multiInit(), {&lib});
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (lib.multiAddHandle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    // running starts at 1 to enter the loop, and the flag is read before the first step, so a
    // request cancelled beforehand is never started.
    for (int running = 1; running;) {
        if (cancel && cancel->load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        CURLMcode step = lib.multiPerform(multi.get(), &running);
        // The poll returns early when the network has something to do; the limit matters only
        // while it is silent.
        if (step == CURLM_OK && running) step = lib.multiPoll(multi.get(), nullptr, 0, kCancelCheckMs, nullptr);
        if (step != CURLM_OK) {
            result = CURLE_FAILED_INIT;  // libcurl's multi interface itself failed
            break;
        }
    }
    if (result == CURLE_OK) {
        int left = 0;
        // multiPerform reports only the state of the multi interface; the outcome of the transfer
        // itself comes in its DONE message.
        while (CURLMsg* message = lib.multiInfoRead(multi.get(), &left))
            if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    // The easy handle belongs to the caller and must be detached before the multi handle is
    // cleaned up on return.
    lib.multiRemoveHandle(multi.get(), easy);
    return result;
}

}  // namespace

HttpResponse httpsGet(const std::string& url, const HttpOptions& options) {
    HttpResponse response;
    std::string unloadable;
    const CurlLibrary* library = curlLibrary(unloadable);
    if (!library) {
        response.error = "error building HTTP client: " + unloadable;
        return response;
    }
    const CurlLibrary& lib = *library;
    CurlHandle handle(lib.easyInit(), {library});
    if (!handle) {
        response.error = "error building HTTP client: could not create a libcurl handle";
        return response;
    }
    CURL* curl = handle.get();
    Exchange exchange;
    exchange.maxBody = options.maxBody;

    curl_blob roots{const_cast<char*>(options.caPem.data()), options.caPem.size(), CURL_BLOB_COPY};
    CURLcode set = CURLE_OK;
    // Keeps the first failure. Later options are still set, but their codes no longer matter, so
    // one check after the list is enough.
    auto option = [&](auto code) {
        if (set == CURLE_OK) set = code;
    };
    option(lib.easySetopt(curl, CURLOPT_URL, url.c_str()));
    // Keeps libcurl from using signals for timeouts, which would affect the whole process and its
    // other threads.
    option(lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L));
    option(lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "https"));
    option(lib.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    option(lib.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
    option(lib.easySetopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects));
    option(lib.easySetopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    // This sets the lowest version accepted, so TLS 1.3 can still be negotiated.
    option(lib.easySetopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    // Trust only the carried roots: no default bundle file, no folder.
    option(lib.easySetopt(curl, CURLOPT_CAINFO, nullptr));
    option(lib.easySetopt(curl, CURLOPT_CAPATH, nullptr));
    option(lib.easySetopt(curl, CURLOPT_CAINFO_BLOB, &roots));
    option(lib.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
    // The value 2 demands that the certificate names the host asked for.
    option(lib.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
    option(lib.easySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count())));
    option(lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, onBody));
    option(lib.easySetopt(curl, CURLOPT_WRITEDATA, &exchange));
    option(lib.easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader));
    option(lib.easySetopt(curl, CURLOPT_HEADERDATA, &exchange));
    if (set != CURLE_OK) {
        response.error = std::string("error building HTTP client: ") + describe(lib, set);
        return response;
    }

    const CURLcode done = perform(lib, curl, options.cancel);
    // Checked first because onBody's refusal also surfaces as a write error, which would hide the
    // real reason.
    if (exchange.tooLarge) {
        response.error = "error decoding response body: the body is larger than " +
                         std::to_string(options.maxBody) + " bytes";
    } else if (done != CURLE_OK) {
        response.error = std::string(exchange.headComplete ? "error decoding response body: " : "error sending request: ") +
                         describe(lib, done);
    } else {
        // An answer such as 404 also ends here, with an empty error, so callers that care must
        // look at the status themselves.
        lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        response.body = std::move(exchange.body);
    }
    return response;
}

}  // namespace zx
