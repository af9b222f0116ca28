/*
 * Fetches the portal's answer for a token, checks it and turns it into SIP credentials, which are
 * saved on request. The steps run from transport to JSON shape, TURN object, the portal's own
 * verdict and the required fields, so nothing is stored until the whole answer has been accepted.
 */
#include "handoff.h"

#include "credential_store.h"
#include "json_reader.h"

#include <QByteArray>

#include <array>

namespace zx {

namespace {

constexpr std::string_view kEndpoint = "/api/client/Vadirorevavuzivuze/webphone_url?token=";
// A provisioning answer is a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxBody = 1 << 20;

// HandoffResponse: `ok` required, the others a string or null or absent.
constexpr std::array<FieldRule, 6> kResponseFields{{
    {"ok", FieldKind::Boolean},
    {"error", FieldKind::OptionalString},
    {"domain", FieldKind::OptionalString},
    {"extension", FieldKind::OptionalString},
    {"password", FieldKind::OptionalString},
    {"turn", FieldKind::OptionalObject},
}};

}  // namespace

Result handleToken(std::string_view portalUrl, const std::string& token, CredentialStore& store, HttpOptions http,
                   bool save, std::optional<IssuedTurn>* turn) {
    // The token is one query value: every byte but ASCII letters, digits and -._~ becomes %XX.
    const QByteArray encoded = QByteArray::fromStdString(token).toPercentEncoding();
    const std::string url = std::string(portalUrl) + std::string(kEndpoint) + encoded.toStdString();
    // `http` is a copy, so this cap replaces the caller's for this request alone.
    http.maxBody = kMaxBody;
    HttpResponse response = httpsGet(url, http);
    if (!response.ok()) return Result::fail(response.error);

    JsonDecoded decoded = decodeJsonRecord(response.body, kResponseFields);
    if (!decoded.ok()) return Result::fail("error decoding response body: " + decoded.fault);
    const Json& answer = decoded.value;
    std::optional<IssuedTurn> issued;
    // Read ahead of `ok`, so a malformed TURN object fails the handoff whatever the portal's
    // verdict.
    if (answer.contains("turn")) {
        auto read = readIssuedTurn(answer.at("turn"));
        if (auto* fault = std::get_if<std::string>(&read))
            return Result::fail("error decoding response body: " + *fault);
        issued = std::get<IssuedTurn>(std::move(read));
    }

    if (!answer.at("ok").get<bool>())
        return Result::fail(answer.contains("error") ? answer.at("error").get<std::string>() : "Handoff failed");
    // The first absent field in this order is the one named; an empty string counts as present.
    for (const char* field : {"domain", "extension", "password"}) {
        if (!answer.contains(field)) return Result::fail(std::string("Missing ") + field);
    }

    const SipCredentials credentials{answer.at("domain").get<std::string>(), answer.at("extension").get<std::string>(),
                                     answer.at("password").get<std::string>()};
    // A failed save ends the handoff; what a successful one answers gives way to the credentials.
    if (save) {
        if (Result saved = store.save(credentials); !saved.isOk()) return saved;
    }
    // Set last: a failure leaves the caller's value alone, while a success without a TURN object
    // empties it.
    if (turn) *turn = std::move(issued);
    return Result::ok(toJson(credentials));
}

}  // namespace zx
