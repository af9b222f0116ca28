#pragma once
// The STUN and TURN servers every call's peer connection is given: the
// deployment's, or the time-limited TURN credentials the portal handoff
// issued (the TURN REST form), held in memory only and asked for again
// before they expire.

#include "result.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zx {

struct TurnServer {
    std::vector<std::string> urls;  // turn:host[:port][?transport=udp|tcp], turns:…
    std::string username;
    std::string credential;  // a secret: never logged or shown
};

// A TURN URL as RFC 7065 has it: "turn:" or "turns:", a host, an optional
// port, an optional transport of udp or tcp; nothing else.
bool isTurnUrl(std::string_view url);

struct IssuedTurn {
    TurnServer server;
    std::chrono::seconds ttl;  // how long the credentials hold from now
};

// The handoff's `turn` object: `urls` (TURN URLs, at least one), `username`
// and `credential` (texts) and `ttl` (whole seconds, above 0).  Answers the
// relay or what is wrong with it.
std::variant<IssuedTurn, std::string> readIssuedTurn(const Json& turn);

class RelayServers {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Asks the portal for fresh credentials; nothing when it cannot.
    using Refresh = std::function<std::optional<IssuedTurn>()>;

    // Issued credentials are asked for again once this share of their life has passed.
    static constexpr double kRefreshShare = 0.8;

    RelayServers(std::vector<std::string> stun, std::optional<TurnServer> compiled,
                 Clock clock = [] { return std::chrono::system_clock::now(); });

    // Credentials issued now by the portal, and how to ask for fresh ones.
    void issue(IssuedTurn turn, Refresh refresh = {});
    // Credentials that came with an account the user has not taken yet (the
    // portal asked first): issued once that account (`account`: domain and
    // extension) is saved, dropped when another one is.
    void offer(std::string account, IssuedTurn turn, Refresh refresh = {});
    void accountSaved(const std::string& account);
    // The account signed out: its credentials go, the deployment's serve.
    void forget();

    // {"ice_servers": [RTCIceServer…], "refresh_in": seconds until the page
    // asks again, or null when nothing expires}.  Refreshes issued
    // credentials that are due; expired ones give way to the deployment's.
    Json iceServers();

private:
    using TimePoint = std::chrono::system_clock::time_point;
    struct Issued {
        TurnServer server;
        TimePoint refreshAt;
        TimePoint expiresAt;
    };
    void store(IssuedTurn turn, TimePoint now);

    const std::vector<std::string> stun_;
    const std::optional<TurnServer> compiled_;
    const Clock clock_;
    std::mutex mutex_;
    std::optional<Issued> issued_;
    Refresh refresh_;
    struct Offer {
        std::string account;
        IssuedTurn turn;
        Refresh refresh;
    };
    std::optional<Offer> offered_;
    std::mutex refreshing_;  // one refresh at a time
};

// The deployment's TURN server: `urls` ';'-separated; none without URLs.
std::optional<TurnServer> compiledTurn(std::string_view urls, std::string_view username, std::string_view password);
std::vector<std::string> splitList(std::string_view list);

}  // namespace zx
