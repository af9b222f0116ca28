#pragma once
// The names of the host's narrow tables of requests, in one list: start-up
// registers exactly these (and stops if it did not), and the script injected
// into the page makes a face of ZXHost for each (start-up writes the list
// into it), so that the two cannot drift apart.

#include <array>
#include <string_view>

namespace zx {

inline constexpr std::array<std::string_view, 8> kRequestTables = {
    "attention", "shell", "contacts", "chats", "power", "recordings", "announce", "headset",
};

}  // namespace zx
