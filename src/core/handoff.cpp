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
constexpr std::array<FieldRule, 5> kResponseFields{{
    {"ok", FieldKind::Boolean},
    {"error", FieldKind::OptionalString},
    {"domain", FieldKind::OptionalString},
    {"extension", FieldKind::OptionalString},
    {"password", FieldKind::OptionalString},
}};

}  // namespace

Result handleToken(std::string_view portalUrl, const std::string& token, CredentialStore& store, HttpOptions http,
                   bool save) {
    // The token is one query value: every byte but ASCII letters, digits and -._~ becomes %XX.
    const QByteArray encoded = QByteArray::fromStdString(token).toPercentEncoding();
    const std::string url = std::string(portalUrl) + std::string(kEndpoint) + encoded.toStdString();
    http.maxBody = kMaxBody;
    HttpResponse response = httpsGet(url, http);
    if (!response.ok()) return Result::fail(response.error);

    JsonDecoded decoded = decodeJsonRecord(response.body, kResponseFields);
    if (!decoded.ok()) return Result::fail("error decoding response body: " + decoded.fault);
    const Json& answer = decoded.value;

    if (!answer.at("ok").get<bool>())
        return Result::fail(answer.contains("error") ? answer.at("error").get<std::string>() : "Handoff failed");
    for (const char* field : {"domain", "extension", "password"}) {
        if (!answer.contains(field)) return Result::fail(std::string("Missing ") + field);
    }

    const SipCredentials credentials{answer.at("domain").get<std::string>(), answer.at("extension").get<std::string>(),
                                     answer.at("password").get<std::string>()};
    if (!save) return Result::ok(toJson(credentials));
    if (Result saved = store.save(credentials); !saved.isOk()) return saved;
    return Result::ok(toJson(credentials));
}

}  // namespace zx
