#pragma once
// The portal handoff: exchanges a portal token for the SIP account at the
// portal's provisioning endpoint and saves it.

#include "result.h"

#include <string>
#include <string_view>

namespace zx {

class CredentialStore;

// GET <portalUrl>/api/client/Vadirorevavuzivuze/webphone_url?token=<token>
// over HTTPS trusting `caPem`, at most 10 seconds.  Answers the
// SipCredentials object once saved in `store`; fails with the portal's
// reason, a missing field, the HTTP client's failure or the save's failure.
// No failure text holds the token or the address.
Result handleToken(std::string_view portalUrl, const std::string& token, std::string_view caPem,
                   CredentialStore& store);

}  // namespace zx
