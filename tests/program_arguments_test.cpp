// The command line as Qt and the web engine get it, and the program's switch.
#include "program_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zx {
namespace {

// Owns copies of the answers, so they can be compared after the ProgramArguments and the argv
// behind it are gone.
struct Parsed {
    std::vector<std::string> values;
    QStringList links;
    bool background;
};

// Builds an argv as main() gets it: writable strings that outlive the pointers into them, and a
// closing null pointer that argc does not count.
Parsed parse(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    ProgramArguments arguments(static_cast<int>(argv.size()), pointers.data());
    Parsed parsed{{}, arguments.links(), arguments.background()};
    for (int i = 0; i < arguments.count(); ++i) parsed.values.emplace_back(arguments.values()[i]);
    // Code that walks argv to its null end must find it right after the kept values: with seven
    // entries in and two kept, at index 2.
    EXPECT_EQ(arguments.values()[arguments.count()], nullptr);
    return parsed;
}

TEST(ProgramArguments, onlyTheNameAndLinksReachQtAndBackgroundIsTakenOff) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> values;
        QStringList links;
        bool background;
    };
    // An argc of 0 still yields a program name. In the last case the near misses of the switch (a
    // capital, one dash, no dash, a value) are dropped without turning background on.
    const Case cases[] = {
        {{"zirvex-phone"}, {"zirvex-phone"}, {}, false},
        {{}, {"zirvex-phone"}, {}, false},
        {{"/usr/bin/zirvex-phone", "--background"}, {"/usr/bin/zirvex-phone"}, {}, true},
        {{"zx", "tel:1002", "--background", "--webEngineArgs", "--remote-debugging-port=9222", "-platform", "offscreen"},
         {"zx", "tel:1002"},
         {"tel:1002"},
         true},
        {{"zx", "--remote-debugging-port=9222", "sip:1002@example.com", "zirvex://login?token=t"},
         {"zx", "sip:1002@example.com", "zirvex://login?token=t"},
         {"sip:1002@example.com", "zirvex://login?token=t"},
         false},
        {{"zx", "--Background", "-background", "background", "--background=1"}, {"zx"}, {}, false},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.argv);
        // back() on an empty vector is undefined, so the empty argv gets a label of its own.
        const std::string shown = c.argv.empty() ? "(none)" : c.argv.back();
        EXPECT_EQ(parsed.values, c.values) << shown;
        EXPECT_EQ(parsed.links, c.links) << shown;
        EXPECT_EQ(parsed.background, c.background) << shown;
    }
}

}  // namespace
}  // namespace zx
