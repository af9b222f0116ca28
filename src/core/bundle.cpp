/*
 * Serves the page's files from a table of brotli-compressed entries and writes the content policy
 * into each HTML page. A request goes through serve(): resolve() picks the file, body() unpacks it
 * and, for HTML, adds the policy made by ContentPolicy. A path that matches nothing gets
 * /index.html, which the constructor makes sure exists. The helpers below do the decoding, typing
 * and unpacking and keep no state.
 */
#include "bundle.h"

#include "logger.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace zx {

ContentPolicy::ContentPolicy(std::vector<std::string> connectSources, std::vector<std::string> injectedScriptHashes)
    : connectSources_(std::move(connectSources)), injectedScriptHashes_(std::move(injectedScriptHashes)) {}

std::string ContentPolicy::forPage(std::span<const std::string_view> inlineScriptHashes) const {
    // Browsers that know hash sources ignore 'unsafe-inline' once a hash is listed, so an inline
    // script then runs only if its hash is here.
    std::string scripts = "'self' 'unsafe-inline'";
    for (auto hash : inlineScriptHashes) scripts += " 'sha256-" + std::string(hash) + "'";
    for (const auto& hash : injectedScriptHashes_) scripts += " 'sha256-" + hash + "'";
    std::string connect = "'self'";
    for (const auto& source : connectSources_) connect += " " + source;
    // Kinds of content without a directive of their own, such as images, fall under default-src.
    return "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src " + scripts + "; connect-src " + connect +
           "; media-src 'self' blob: mediastream:";
}

std::vector<std::string> connectSourcesFor(std::string_view wss, std::span<const std::string> stun,
                                           std::span<const std::string> turn) {
    std::vector<std::string> out;
    // The origin: scheme and authority, without the path.
    auto schemeEnd = wss.find("://");
    auto pathStart = schemeEnd == std::string_view::npos ? std::string_view::npos : wss.find('/', schemeEnd + 3);
    out.emplace_back(wss.substr(0, pathStart));
    for (const auto& s : stun) out.push_back(s);
    for (const auto& t : turn) {
        // The query is cut off, so "turn:relay?transport=udp" and "turn:relay?transport=tcp"
        // become one source, listed once.
        std::string source = t.substr(0, t.find('?'));
        if (std::find(out.begin(), out.end(), source) == out.end()) out.push_back(std::move(source));
    }
    return out;
}

Bundle::Bundle(std::span<const BundleFile> files, ContentPolicy policy) : files_(files), policy_(std::move(policy)) {
    // resolve() dereferences this entry as its last resort without a check, so a bundle lacking it
    // must fail here.
    if (!find("/index.html")) throw std::invalid_argument("the page bundle has no /index.html");
}

const BundleFile* Bundle::find(std::string_view key) const {
    auto it = std::find_if(files_.begin(), files_.end(), [key](const BundleFile& f) { return f.path == key; });
    return it == files_.end() ? nullptr : &*it;
}

const BundleFile& Bundle::resolve(std::string_view requestPath) const {
    std::string_view path = requestPath;
    // One closing slash is dropped before decoding, so "/" becomes empty and ends up as
    // /index.html, and "/help/" is looked up as "/help".
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string key = percentDecode(path);
    if (!key.empty() && key.front() != '/') key.insert(0, "/");
    if (key.empty()) key = "/index.html";
    if (const auto* f = find(key)) return *f;

    auto log = logger("bundle");
    // For "/help" this tries "/help.html", then "/help/index.html".
    for (const std::string& candidate : {key + ".html", key + "/index.html"}) {
        log->debug("page file {} not found, trying {}", key, candidate);
        if (const auto* f = find(candidate)) return *f;
    }
    log->debug("page file {} not found, serving /index.html", key);
    return *find("/index.html");
}

std::string Bundle::body(const BundleFile& file) const {
    auto content = brotliDecompress(file.compressed, file.size);
    if (!content) throw std::runtime_error("page file " + std::string(file.path) + " is corrupt");
    // The policy goes in after unpacking, as it holds hashes and sources known only at run time;
    // other types are returned unchanged.
    if (mimeTypeFor(file.path) == "text/html") return withPolicyMeta(*content, policy_.forPage(file.inlineScriptHashes));
    return std::move(*content);
}

Bundle::Response Bundle::serve(std::string_view requestPath) const {
    const BundleFile& file = resolve(requestPath);
    // The type comes from the file found, not from the request: "/help" served from "/help.html"
    // is text/html.
    return {std::string(file.path), mimeTypeFor(file.path), body(file)};
}

std::string percentDecode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the sign. A cut-off "%4" at the end, or "%zz", stays as
        // written; "%2F" gives 2 * 16 + 15 = 47, a slash.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string mimeTypeFor(std::string_view path) {
    // Takes what follows the last dot of the whole path and compares it with case, so "A.PNG" gets
    // the fallback type.
    auto dot = path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    if (ext == "html") return "text/html";
    if (ext == "css") return "text/css";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    return "application/octet-stream";
}

std::optional<std::string> brotliDecompress(std::string_view compressed, std::size_t size) {
    std::string out(size, '\0');
    std::size_t outSize = size;
    auto rc = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()), &outSize,
                                      reinterpret_cast<uint8_t*>(out.data()));
    // The decoder sets outSize to the bytes it wrote. Data longer than `size` makes it fail, and
    // shorter data is caught by the comparison, so the table's size must be exact.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || outSize != size) return std::nullopt;
    return out;
}

std::string withPolicyMeta(std::string_view html, std::string_view policy) {
    // The policy stands in double quotes unescaped, so it must hold none; forPage() writes single
    // quotes.
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(policy) + "\">";
    std::string out(html);
    // Case-insensitive search for the opening <head> tag.
    std::string lower(html);
    // Lowering works byte by byte and keeps the length, so a position found in `lower` also fits
    // `out`.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t pos = 0;
    while ((pos = lower.find("<head", pos)) != std::string::npos) {
        char next = pos + 5 < lower.size() ? lower[pos + 5] : '\0';
        // The next character tells the tag from longer names: at "<header" it is 'e', and the
        // search goes on.
        if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') break;
        pos += 5;
    }
    if (pos == std::string::npos) return meta + out;
    auto close = out.find('>', pos);
    if (close == std::string::npos) return meta + out;
    // Right after the opening tag, because a policy in a meta element does not cover what comes
    // before it.
    out.insert(close + 1, meta);
    return out;
}

}  // namespace zx
