#pragma once
// The page bundle stored in the executable: lookup with fallbacks, MIME types,
// and the content security policy added to every HTML page served.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

struct BundleFile {
    std::string_view path;        // "/index.html"
    std::string_view compressed;  // Brotli
    std::size_t size;             // decompressed size
    std::span<const std::string_view> inlineScriptHashes;  // base64 SHA-256
};

// The compiled-in policy: five directives; script-src gains one hash source
// per inline script of the served page and per script the host injects.
class ContentPolicy {
public:
    ContentPolicy(std::vector<std::string> connectSources, std::vector<std::string> injectedScriptHashes);
    std::string forPage(std::span<const std::string_view> inlineScriptHashes) const;

private:
    std::vector<std::string> connectSources_;
    std::vector<std::string> injectedScriptHashes_;
};

// connect-src sources for a deployment: the WebSocket address's origin (no
// path), each STUN address and each TURN address without its query (a
// source holds none).
std::vector<std::string> connectSourcesFor(std::string_view wss, std::span<const std::string> stun,
                                           std::span<const std::string> turn = {});

class Bundle {
public:
    struct Response {
        std::string path;  // the file actually served
        std::string mimeType;
        std::string body;
    };

    Bundle(std::span<const BundleFile> files, ContentPolicy policy);

    // `requestPath` is the address's path as sent, still percent-encoded.
    Response serve(std::string_view requestPath) const;
    const BundleFile* find(std::string_view key) const;
    // The file a request is answered with, after the fallbacks (each one a
    // debug record).
    const BundleFile& resolve(std::string_view requestPath) const;
    // The file's content as served: decompressed, HTML with the policy.
    std::string body(const BundleFile& file) const;

    std::span<const BundleFile> files_;
    ContentPolicy policy_;
};

std::string percentDecode(std::string_view text);
std::string mimeTypeFor(std::string_view path);
std::optional<std::string> brotliDecompress(std::string_view compressed, std::size_t size);
// Inserts <meta http-equiv="Content-Security-Policy"> as the first child of <head>.
std::string withPolicyMeta(std::string_view html, std::string_view policy);

}  // namespace zx
