#pragma once
// The portal handoff: exchanges a portal token for the SIP account at the
// portal's provisioning endpoint and saves it (or, when asked, only answers
// it: the page asks the user before an account replaces the signed-in one).

#include "http_client.h"
#include "relays.h"
#include "result.h"

#include <chrono>
#include <string>
#include <string_view>

namespace zx {

class CredentialStore;

// The exchange with the portal takes at most this long.
inline constexpr std::chrono::seconds kHandoffTimeLimit{10};

// GET <portalUrl>/api/client/Vadirorevavuzivuze/webphone_url?token=<token>
// over HTTPS with `http` (its roots, its time limit: kHandoffTimeLimit in the
// program, its cancel flag).  Answers the SipCredentials object once saved in
// `store` (without `save`, `store` is left as it is); fails with the portal's
// reason, a missing field, the HTTP client's failure or the save's failure.
// No failure text holds the token or the address.  An answer that carries
// time-limited TURN credentials (its `turn` object) puts them in `turn`.
Result handleToken(std::string_view portalUrl, const std::string& token, CredentialStore& store, HttpOptions http,
                   bool save = true, std::optional<IssuedTurn>* turn = nullptr);

}  // namespace zx
