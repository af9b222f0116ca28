/*
 * Shows that httpsGet itself refuses a server limited to TLS 1.1 and accepts one limited to TLS
 * 1.2, under an OpenSSL configuration that permits the older version.
 */
#include "http_client.h"

#include "support/https_server.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

namespace zx {
namespace {

using test::HttpsServer;
using test::answering;

TEST(TlsFloor, refusesAServerThatSpeaksOnlyTls11) {
    // The premise: this program's OpenSSL configuration would allow TLS 1.1.
    SSL_CTX* client = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(client, nullptr);
    // Under a stricter configuration the refusal below could come from OpenSSL's own defaults and
    // would prove nothing about httpsGet.
    EXPECT_EQ(SSL_CTX_get_security_level(client), 0) << "run under tests/support/openssl-permissive.cnf";
    EXPECT_LE(SSL_CTX_get_min_proto_version(client), TLS1_1_VERSION);
    SSL_CTX_free(client);

    const std::string ca = test::testCaPem();
    HttpsServer older("server", answering(200, "{}"), TLS1_1_VERSION);
    HttpResponse refused = httpsGet(older.origin() + "/manifest.json", {.caPem = ca});
    EXPECT_EQ(refused.error, "error sending request: TLS handshake failed");
    EXPECT_TRUE(older.requests().empty());

    // CA, identity and reply are the same as before, so only the protocol version separates the
    // two results.
    HttpsServer current("server", answering(200, "{}"), TLS1_2_VERSION);
    HttpResponse answered = httpsGet(current.origin() + "/manifest.json", {.caPem = ca});
    EXPECT_TRUE(answered.ok()) << answered.error;
    EXPECT_EQ(answered.body, "{}");
}

}  // namespace
}  // namespace zx
