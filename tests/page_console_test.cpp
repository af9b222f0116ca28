/*
 * Checks at which log level a console message of the web page is written. The level normally
 * follows the page's own, but one known browser complaint about STUN and TURN addresses in the
 * content policy is lowered from error to debug. Most rows are near misses of that complaint,
 * since a match that is too loose would hide real errors.
 */
#include "page_console.h"

#include <gtest/gtest.h>

#include <string>

namespace zx {
namespace {

// The browser's sentence in full. It is used as it stands, and once with text added to show that
// the match must reach the end of the message.
const std::string kRefusedStun = "The source list for the Content Security Policy directive 'connect-src' contains an "
                                 "invalid source: 'stun:127.0.0.1:19302'. It will be ignored.";

TEST(PageConsole, onlyTheRefusedStunSourceIsQuietened) {
    struct Case {
        const char* name;
        ConsoleLevel level;
        std::string message;
        spdlog::level::level_enum logged;
    };
    // To be lowered, an error must be this whole sentence, name the directive connect-src, and
    // quote exactly one stun:, turn: or turns: source with something after the colon. So 'turn:'
    // alone stays an error, as does 'stun:a' 'http:b', where the first quoted source is not
    // directly followed by the rest of the sentence. Other messages keep their level: info, warn
    // or err.
    const Case cases[] = {
        {"the refused stun: source", ConsoleLevel::Error, kRefusedStun, spdlog::level::debug},
        {"another stun: address", ConsoleLevel::Error,
         "The source list for the Content Security Policy directive 'connect-src' contains an invalid source: "
         "'stun:stun.example.com:3478'. It will be ignored.",
         spdlog::level::debug},
        {"a turn: address", ConsoleLevel::Error,
         "The source list for the Content Security Policy directive 'connect-src' contains an invalid source: "
         "'turn:127.0.0.1:13478'. It will be ignored.",
         spdlog::level::debug},
        {"a turns: address", ConsoleLevel::Error,
         "The source list for the Content Security Policy directive 'connect-src' contains an invalid source: "
         "'turns:relay.example.com:5349'. It will be ignored.",
         spdlog::level::debug},
        {"turn: without an address", ConsoleLevel::Error,
         "The source list for the Content Security Policy directive 'connect-src' contains an invalid source: "
         "'turn:'. It will be ignored.",
         spdlog::level::err},
        {"an info line", ConsoleLevel::Info, "registered", spdlog::level::info},
        {"a warning", ConsoleLevel::Warning, "slow network", spdlog::level::warn},
        {"an error", ConsoleLevel::Error, "Uncaught TypeError: x is undefined", spdlog::level::err},
        {"another refused source", ConsoleLevel::Error,
         "The source list for the Content Security Policy directive 'connect-src' contains an invalid source: "
         "'wss:/bad'. It will be ignored.",
         spdlog::level::err},
        {"stun: in another directive", ConsoleLevel::Error,
         "The source list for the Content Security Policy directive 'script-src' contains an invalid source: "
         "'stun:127.0.0.1:19302'. It will be ignored.",
         spdlog::level::err},
        {"a connection refused by the policy", ConsoleLevel::Error,
         "Refused to connect to 'stun:127.0.0.1:19302' because it violates the following Content Security Policy "
         "directive: \"connect-src 'self'\".",
         spdlog::level::err},
        {"more after the known text", ConsoleLevel::Error, kRefusedStun + " Also: 'x'.", spdlog::level::err},
        {"a second source in the quotes", ConsoleLevel::Error,
         "The source list for the Content Security Policy directive 'connect-src' contains an invalid source: "
         "'stun:a' 'http:b'. It will be ignored.",
         spdlog::level::err},
        {"no address", ConsoleLevel::Error,
         "The source list for the Content Security Policy directive 'connect-src' contains an invalid source: "
         "'stun:'. It will be ignored.",
         spdlog::level::err},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure, as the compared levels alone would not tell which
        // message was wrong.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pageConsoleLevel(c.level, c.message), c.logged);
    }
}

}  // namespace
}  // namespace zx
