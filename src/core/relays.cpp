/*
 * Checks TURN servers, from the portal's JSON or the deployment's strings, and picks the ones a
 * call gets. Issued credentials are stored at once, or held as an offer until their account is
 * saved. iceServers first renews stored ones that are due, then answers the STUN servers and at
 * most one TURN server, issued before compiled. mutex_ guards the changing state and is released
 * while the portal is asked; refreshing_ is taken before it, never while it is held.
 */
#include "relays.h"

#include <regex>

namespace zx {

namespace {

using namespace std::chrono;

Json iceServer(const TurnServer& turn) {
    return Json{{"urls", turn.urls}, {"username", turn.username}, {"credential", turn.credential}};
}

}  // namespace

bool isTurnUrl(std::string_view url) {
    // Scheme, host name or [IPv6], port (group 4), transport.
    static const std::regex pattern(R"(turns?:([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\]))"
                                    R"((:([0-9]{1,5}))?(\?transport=(udp|tcp))?)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(url.begin(), url.end(), m, pattern)) return false;
    if (!m[4].matched) return true;
    // The pattern allows at most five digits, so stoi cannot overflow; 0 and 99999 get this far
    // and fail the range.
    const int port = std::stoi(m[4].str());
    return port >= 1 && port <= 65535;
}

std::variant<IssuedTurn, std::string> readIssuedTurn(const Json& turn) {
    if (!turn.is_object()) return std::string("`turn` is not an object");
    IssuedTurn issued{};
    const auto urls = turn.find("urls");
    if (urls == turn.end() || !urls->is_array() || urls->empty())
        return std::string("`turn.urls` is not a list of TURN URLs");
    for (const auto& url : *urls) {
        if (!url.is_string() || !isTurnUrl(url.get<std::string>()))
            return "`turn.urls` holds " + url.dump() + ", which is no TURN URL";
        issued.server.urls.push_back(url.get<std::string>());
    }
    for (auto [key, into] : {std::pair{"username", &issued.server.username},
                             std::pair{"credential", &issued.server.credential}}) {
        const auto member = turn.find(key);
        // The text names the key only, which keeps the credential out of error messages.
        if (member == turn.end() || !member->is_string()) return std::string("`turn.") + key + "` is not a text";
        *into = member->get<std::string>();
    }
    const auto ttl = turn.find("ttl");
    if (ttl == turn.end() || !ttl->is_number_integer() || ttl->get<std::int64_t>() <= 0)
        return std::string("`turn.ttl` is not a whole number of seconds above 0");
    // Capped at ten years so that converting to the clock's ticks and adding the present time
    // cannot overflow.
    issued.ttl = seconds(std::min<std::int64_t>(ttl->get<std::int64_t>(), 10LL * 365 * 24 * 3600));
    return issued;
}

// Empty items are skipped: "a;;b;" gives "a" and "b".
std::vector<std::string> splitList(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        const auto end = list.find(';');
        if (auto item = list.substr(0, end); !item.empty()) out.emplace_back(item);
        // Without this, npos + 1 would wrap to 0 and the loop would never end.
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return out;
}

std::optional<TurnServer> compiledTurn(std::string_view urls, std::string_view username, std::string_view password) {
    auto list = splitList(urls);
    // A relay that cannot authenticate is no relay.
    if (list.empty() || password.empty()) return std::nullopt;
    return TurnServer{std::move(list), std::string(username), std::string(password)};
}

RelayServers::RelayServers(std::vector<std::string> stun, std::optional<TurnServer> compiled, Clock clock)
    : stun_(std::move(stun)), compiled_(std::move(compiled)), clock_(std::move(clock)) {}

// The caller holds mutex_. A ttl of 3600 s sets refreshAt 2880 s and expiresAt 3600 s after `now`.
void RelayServers::store(IssuedTurn turn, TimePoint now) {
    const auto life = duration_cast<system_clock::duration>(turn.ttl);
    issued_ = Issued{std::move(turn.server), now + duration_cast<system_clock::duration>(life * kRefreshShare),
                     now + life};
}

void RelayServers::issue(IssuedTurn turn, Refresh refresh) {
    std::lock_guard lock(mutex_);
    store(std::move(turn), clock_());
    refresh_ = std::move(refresh);
}

void RelayServers::offer(std::string account, IssuedTurn turn, Refresh refresh) {
    std::lock_guard lock(mutex_);
    offered_ = Offer{std::move(account), std::move(turn), std::move(refresh)};
}

void RelayServers::accountSaved(const std::string& account) {
    std::lock_guard lock(mutex_);
    if (offered_ && offered_->account == account) {
        store(std::move(offered_->turn), clock_());
        refresh_ = std::move(offered_->refresh);
    }
    // Dropped after a match too, as its parts have been moved out.
    offered_.reset();
}

void RelayServers::forget() {
    std::lock_guard lock(mutex_);
    issued_.reset();
    refresh_ = {};
    offered_.reset();
}

Json RelayServers::iceServers() {
    Refresh refresh;
    {
        std::lock_guard lock(mutex_);
        if (issued_ && clock_() >= issued_->refreshAt) refresh = refresh_;
    }
    if (refresh) {
        // The portal is asked without the lock; a second caller waits for that answer.
        std::unique_lock one(refreshing_);
        // Looked at again because a caller that waited here may find the work done: success and
        // failure both move refreshAt.
        bool due = false;
        {
            std::lock_guard lock(mutex_);
            due = issued_ && clock_() >= issued_->refreshAt;
        }
        if (due) {
            auto fresh = refresh();
            std::lock_guard lock(mutex_);
            const auto now = clock_();
            // issued_ may have been cleared while the portal was asked. After a failure with 720 s
            // left, the next try is due in 360 s, then 180 s.
            if (fresh) {
                store(std::move(*fresh), now);
            } else if (issued_) {
                // Asked again halfway to the expiry; the current ones serve until then.
                issued_->refreshAt = now + (issued_->expiresAt - now) / 2;
            }
        }
    }

    std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (issued_ && now >= issued_->expiresAt) issued_.reset();
    Json servers = Json::array();
    if (!stun_.empty()) servers.push_back(Json{{"urls", stun_}});
    const TurnServer* turn = issued_ ? &issued_->server : compiled_ ? &*compiled_ : nullptr;
    if (turn) servers.push_back(iceServer(*turn));
    Json refreshIn = nullptr;
    // Rounded up so that the page does not ask too early: 2.3 s becomes 3. An overdue refresh
    // gives 1, not 0 or less.
    if (issued_) refreshIn = std::max<std::int64_t>(1, ceil<seconds>(issued_->refreshAt - now).count());
    return Json{{"ice_servers", std::move(servers)}, {"refresh_in", std::move(refreshIn)}};
}

}  // namespace zx
