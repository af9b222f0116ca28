/*
 * Converts the account file between JSON text and a struct; a password is accepted when reading
 * but is not written, which is how rewriting an older file drops it.
 */
#include "credentials_file.h"

#include "json_reader.h"

#include <array>

namespace zx {

namespace {

constexpr std::array<FieldRule, 3> kFields{{
    {"domain", FieldKind::String},
    {"extension", FieldKind::String},
    {"password", FieldKind::OptionalString},
}};

}  // namespace

std::string encodeCredentialsFile(std::string_view domain, std::string_view extension) {
    Json record = Json::object();
    record["domain"] = std::string(domain);
    record["extension"] = std::string(extension);
    return record.dump();
}

std::variant<CredentialsFile, std::string> decodeCredentialsFile(std::string_view text) {
    // Required fields and types are settled here, so the at() and get() calls below rely on
    // kFields matching them.
    JsonDecoded decoded = decodeJsonRecord(text, kFields);
    if (!decoded.ok()) return decoded.fault;
    const Json& v = decoded.value;
    CredentialsFile file{v.at("domain").get<std::string>(), v.at("extension").get<std::string>(), std::nullopt};
    if (v.contains("password")) file.password = v.at("password").get<std::string>();
    return file;
}

}  // namespace zx
