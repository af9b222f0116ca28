/*
 * Checks how a Bundle serves a small site: path lookup and its fallbacks, MIME types, debug
 * records and the policy put into HTML, along with the connect sources and the Brotli decoding.
 * Most tests make a Fixture, which packs the pages in memory, and build the Bundle from it with
 * makeBundle. The Fixture stays in scope for as long as its Bundle is used.
 */
#include "bundle.h"
#include "logger.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace zx {
namespace {

std::string compress(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    // Goes in as the room in `out` and comes back as the bytes written, to which the string is
    // then cut.
    size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// The start page below holds no inline script; the value only has to turn up in that page's
// policy.
const std::string_view kIndexHashes[] = {"aW5saW5l"};

struct Fixture {
    std::vector<std::string> packed;
    std::vector<BundleFile> files;
    Fixture() {
        const std::pair<const char*, std::string> sources[] = {
            {"/index.html", "<!DOCTYPE html><html><head><title>t</title></head><body>start</body></html>"},
            {"/about.html", "<html><HEAD lang=en><meta charset=utf-8></HEAD>about</html>"},
            {"/docs/index.html", "<html><head></head>docs</html>"},
            {"/js/app.js", "console.log('app')"},
            {"/styles/app.css", "body{}"},
            {"/lib/util.mjs", "export {}"},
            {"/a b.js", "spaced"},
            {"/img/chevron.svg", "<svg/>"},
        };
        // Growing the vector would move the strings and break any view into them; with room for
        // all eight they stay where they are.
        packed.reserve(std::size(sources));
        for (const auto& [path, body] : sources) {
            packed.push_back(compress(body));
            files.push_back({path, packed.back(), body.size(), {}});
        }
        // files[0] is /index.html, so no other page has this hash, which the policy test relies
        // on.
        files[0].inlineScriptHashes = kIndexHashes;
    }
};

Bundle makeBundle(const Fixture& f) {
    // The first list ends up in connect-src, the second among the script hashes, after the page's
    // own.
    return Bundle(f.files, ContentPolicy({"wss://sip.example.net", "stun:stun.example.net:19302"}, {"aW5qZWN0ZWQ="}));
}

TEST(Bundle, lookupAndFallbacks) {
    Fixture f;
    Bundle bundle = makeBundle(f);
    // %20 is a space and %61 an "a", so /js/%61pp.js finds /js/app.js. /js/i18n.js is not in the
    // fixture and falls through to the start page, as an unknown path does.
    const std::pair<const char*, const char*> cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/js/app.js", "/js/app.js"},
        {"/js/app.js/", "/js/app.js"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/a%20b.js", "/a b.js"},
        {"/js/%61pp.js", "/js/app.js"},
        {"/js/i18n.js", "/index.html"},
        {"/nope/deeper", "/index.html"},
    };
    for (const auto& [request, served] : cases) EXPECT_EQ(bundle.serve(request).path, served) << request;
}

TEST(Bundle, mimeTypeComesFromTheServedFile) {
    Fixture f;
    Bundle bundle = makeBundle(f);
    // /js/i18n.js asks for a script but is answered with the start page, so its type has to be
    // text/html whatever the extension says.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "text/html"},         {"/js/app.js", "text/javascript"}, {"/lib/util.mjs", "text/javascript"},
        {"/styles/app.css", "text/css"}, {"/js/i18n.js", "text/html"},   {"/img/chevron.svg", "image/svg+xml"},
    };
    for (const auto& [request, mime] : cases) EXPECT_EQ(bundle.serve(request).mimeType, mime) << request;
}

TEST(Bundle, fallbacksWriteOneDebugRecordEachOnlyWhenAsked) {
    Fixture f;
    Bundle bundle = makeBundle(f);
    std::ostringstream out;
    auto log = logger("bundle");
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    log->sinks().push_back(sink);

    // Below the level nothing may be written, even though this request does fall back.
    log->set_level(spdlog::level::err);
    bundle.serve("/js/i18n.js");
    EXPECT_EQ(out.str(), "");

    log->set_level(spdlog::level::debug);
    bundle.serve("/js/i18n.js");
    std::string text = out.str();
    // Three records for a path that ends at the start page, one for /about, which becomes
    // /about.html, and none for a direct hit.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    // Emptied between requests, so each count is for one request alone.
    out.str("");
    bundle.serve("/about");
    text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    out.str("");
    bundle.serve("/js/app.js");
    EXPECT_EQ(out.str(), "");
    // The sink writes to the local `out`, so it is taken off before `out` goes.
    log->sinks().pop_back();
    log->set_level(spdlog::level::err);
}

TEST(Bundle, htmlCarriesThePolicyFirstInHead) {
    Fixture f;
    Bundle bundle = makeBundle(f);
    // The page's own script hash stands before the injected one, and the connect sources follow
    // 'self' in the order given.
    const std::string policy =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline' 'sha256-aW5saW5l' "
        "'sha256-aW5qZWN0ZWQ='; connect-src 'self' wss://sip.example.net stun:stun.example.net:19302; media-src "
        "'self' blob: mediastream:";
    EXPECT_EQ(bundle.serve("/").body,
              "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"" + policy +
                  "\"><title>t</title></head><body>start</body></html>");
    // Another page: only the injected script's hash; head tag with attributes, any case.
    std::string about = bundle.serve("/about").body;
    // "<html>" is 6 characters, so the head tag still starts at offset 6, with its case and
    // attributes kept and the policy right behind it.
    EXPECT_EQ(about.find("<HEAD lang=en><meta http-equiv=\"Content-Security-Policy\""), 6u) << about;
    EXPECT_EQ(about.find("aW5saW5l"), std::string::npos);
    // A body that is not HTML is served unchanged.
    EXPECT_EQ(bundle.serve("/js/app.js").body, "console.log('app')");
}

TEST(Bundle, connectSourcesAreTheDeploymentsOrigins) {
    const std::vector<std::string> stun = {"stun:stun.example.net:19302"};
    EXPECT_EQ(connectSourcesFor("wss://phone.example.net/ws", stun),
              (std::vector<std::string>{"wss://phone.example.net", "stun:stun.example.net:19302"}));
    // The path is dropped but the port stays, as it is part of the origin.
    EXPECT_EQ(connectSourcesFor("wss://127.0.0.1:7443/ws", {}), (std::vector<std::string>{"wss://127.0.0.1:7443"}));
    // A relay's transports share one source, which holds no query.
    const std::vector<std::string> turn = {"turn:relay.example.net:3478?transport=udp",
                                           "turn:relay.example.net:3478?transport=tcp", "turns:relay.example.net:5349"};
    // Five addresses give four sources: the two turn: ones differ only in their query and become
    // one, while turns: has its own scheme and port.
    EXPECT_EQ(connectSourcesFor("wss://phone.example.net/ws", stun, turn),
              (std::vector<std::string>{"wss://phone.example.net", "stun:stun.example.net:19302",
                                        "turn:relay.example.net:3478", "turns:relay.example.net:5349"}));
}

TEST(Bundle, brotliRoundTripAndCorruptData) {
    std::string text(100000, 'x');
    // Every seventh character is changed, 'a' at 0, 'h' at 7, 'o' at 14, so the text is not one
    // long run.
    for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(brotliDecompress(compress(text), text.size()), text);
    EXPECT_EQ(brotliDecompress("not brotli at all", 10), std::nullopt);
    // One byte too few for the text: the answer is nothing at all, not a text cut short.
    EXPECT_EQ(brotliDecompress(compress(text), text.size() - 1), std::nullopt);
}

TEST(Bundle, refusesABundleWithoutTheStartPage) {
    std::vector<BundleFile> none;
    // The fallbacks end at /index.html, so a bundle without it is refused when built and not at
    // the first unknown path.
    EXPECT_THROW(Bundle(none, ContentPolicy({}, {})), std::invalid_argument);
}

}  // namespace
}  // namespace zx
