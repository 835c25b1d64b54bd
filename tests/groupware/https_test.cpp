// HTTPS to the groupware: the server's certificate must lead to a trusted authority and be
// issued for the host of HOST_URI.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/Exception.h"
#include "groupware/PalvexAPIClient.h"
#include "tests/groupware/GroupwareFixture.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TestText.h"

using Norvane::API::PalvexAPIClient;
using Norvane::Entity::VeltUser;
using groupwaretest::sjis;
using testsupport::StandinServer;

namespace {

// Runs the groupware client's authentication against a local HTTPS test server whose certificate
// is made fresh for each case, and checks that a certificate is accepted only when it chains to
// the authority set in HTTPS_CA_FILE and names the host written in HOST_URI. Each HttpsCase row
// gives the certificate's names, the URI's host, whether the server's own authority or a second,
// unrelated one is configured, and the expected outcome. On acceptance one request must arrive. On
// refusal no request may arrive, a failure line is logged and the password stays out of the log.
struct HttpsCase {
    const char* name;
    const char* certHost;       // the server certificate's common name
    const char* certAltName;    // and its one alternative name
    const char* uriHost;        // host written in HOST_URI
    bool trustServerCa;         // HTTPS_CA_FILE: the server's authority, else another one
    bool accepted;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const HttpsCase& c, std::ostream* os) { *os << c.name; }

class Https : public ::testing::TestWithParam<HttpsCase> {
protected:
    groupwaretest::InstallTree tree;
    // Holds the server's certificates; otherDir holds the second authority, which is made only
    // when trustServerCa is false.
    testsupport::TempDir certDir;
    testsupport::TempDir otherDir;
};

}  // namespace

TEST_P(Https, VerifiesTheServerCertificate) {
    const HttpsCase& c = GetParam();
    const auto certs = testsupport::makeTestCertificates(certDir.path(), c.certHost, {c.certAltName});
    testsupport::StandinOptions options;
    options.certFile = certs.serverCertFile;
    options.keyFile = certs.serverKeyFile;
    // The server starts before the settings are written because HOST_URI needs its port.
    StandinServer gw(options);

    std::string caFile = certs.caCertFile;
    // For "unknown authority" an unrelated certificate set is generated and only its authority is
    // configured, so the server's chain reaches nothing that is trusted.
    if (!c.trustServerCa) caFile = testsupport::makeTestCertificates(otherDir.path()).caCertFile;
    tree.writeSettings({{"HOST_URI", std::string("https://") + c.uriHost + ":" + std::to_string(gw.port())},
                        {"HTTPS_CA_FILE", caFile}});

    PalvexAPIClient client;
    VeltUser sato;
    sato._loginName = "sato";
    sato._password = "sato-pass";
    sato._usersId = 6;
    // The refusal cases expect false here, not an exception.
    EXPECT_EQ(c.accepted, client.authenticate(sato)) << c.name;
    if (c.accepted) {
        EXPECT_EQ("1", sato._id);
        EXPECT_EQ(1u, gw.requests().size());
    } else {
        // The refusal happens in the TLS handshake, before any request could be recorded.
        EXPECT_TRUE(gw.requests().empty()) << c.name;  // nothing was sent
        EXPECT_NE(std::string::npos, tree.logText().find(testsupport::asLogged(sjis("USERSID[6] ユーザ認証API問い合わせが失敗\n"))));
        // Even a failed exchange must not write the password into the log.
        EXPECT_EQ(std::string::npos, tree.logText().find("sato-pass"));
    }
}

// The generator names the cases case0 to case4, because gtest test names must be identifiers and
// the case names contain spaces and commas.
INSTANTIATE_TEST_SUITE_P(
    Certificates, Https,
    ::testing::Values(HttpsCase{"trusted, address", "127.0.0.1", "IP:127.0.0.1", "127.0.0.1", true, true},
                      HttpsCase{"trusted, name", "localhost", "DNS:localhost", "localhost", true, true},
                      HttpsCase{"unknown authority", "127.0.0.1", "IP:127.0.0.1", "127.0.0.1", false, false},
                      HttpsCase{"another host, address", "other.example", "DNS:other.example", "127.0.0.1", true,
                                false},
                      HttpsCase{"another host, name", "other.example", "DNS:other.example", "localhost", true,
                                false}),
    [](const ::testing::TestParamInfo<HttpsCase>& info) { return "case" + std::to_string(info.index); });

TEST(HttpsSettings, SystemStoreDoesNotTrustTheTestAuthority) {
    groupwaretest::InstallTree tree;
    testsupport::TempDir certDir;
    const auto certs = testsupport::makeTestCertificates(certDir.path());
    testsupport::StandinOptions options;
    options.certFile = certs.serverCertFile;
    options.keyFile = certs.serverKeyFile;
    StandinServer gw(options);
    // HOST_URI is the only setting, so the client relies on its default trust, which does not
    // include the generated authority.
    tree.writeSettings({{"HOST_URI", gw.baseUrl()}});
    PalvexAPIClient client;
    VeltUser sato;
    sato._loginName = "sato";
    sato._password = "sato-pass";
    EXPECT_FALSE(client.authenticate(sato));
    // A failed lookup gives a count of 0 instead of throwing.
    EXPECT_EQ(0, client.getUsersCount(sato, "all"));
}

TEST(HttpsSettings, UnreadableAuthorityFileIsASettingsError) {
    groupwaretest::InstallTree tree;
    // Port 1 is never contacted: the constructor already fails on reading the authority file.
    tree.writeSettings({{"HOST_URI", "https://127.0.0.1:1"}, {"HTTPS_CA_FILE", tree.root() + "/missing.pem"}});
    EXPECT_THROW(PalvexAPIClient(), Norvane::Exception);
    EXPECT_NE(std::string::npos, tree.logText().find("HTTPS_CA_FILE cannot be used."));
}
