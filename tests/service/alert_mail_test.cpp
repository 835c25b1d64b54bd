// Alert mail: the mail settings as read from the settings store, the subject encoding, and
// the SMTP exchange against a local test server.
#include <gtest/gtest.h>

#include <picojson.h>

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "foundation/AlertMail.h"
#include "foundation/Cipher.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/service/ServiceManager.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/service/ServiceRoot.h"
#include "tests/support/PrivateNames.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"

namespace {

using Norvane::Service::ServiceManager;

const char kSmtpKey[] = "0123456789abcdef0123456789abcdef";

using testsupport::contains;

// The words of an encoded subject, each decoded (fails the test on a malformed word).
std::vector<std::string> decodeWords(const std::string& encoded) {
    std::vector<std::string> words;
    std::string::size_type at = 0;
    for (;;) {
        EXPECT_EQ(0u, encoded.compare(at, 10, "=?UTF-8?b?")) << encoded;
        const std::string::size_type end = encoded.find("?=", at + 10);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unterminated word: " << encoded;
            return words;
        }
        words.push_back(testsupport::base64Decode(encoded.substr(at + 10, end - at - 10)));
        at = end + 2;
        if (at == encoded.size()) return words;
        EXPECT_EQ(0u, encoded.compare(at, 3, "\r\n ")) << encoded;
        at += 3;
    }
}

std::string joined(const std::vector<std::string>& words) {
    std::string all;
    for (const std::string& w : words) all += w;
    return all;
}

class AlertMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeIni("");
        Logger::resetForTesting();
        Logger::configure(tree.product("bin/loomsync.ini"), "loomway.exe");
    }
    void TearDown() override { Logger::resetForTesting(); }

    // The settings file: logging to P/bin/mail.log, the cipher key, and `mail` in section MAIL.
    void writeIni(const std::string& mail) {
        tree.writeIni(std::string("[LOG]\nLOG_LEVEL=TRACE\nFILE_PATH=mail.log\n[SETTINGS]\nSMTP_PASSWORD_CIPHER_KEY=") +
                      kSmtpKey + "\n[MAIL]\n" + mail);
    }
    void set(const std::string& key, const std::string& value) { system().setValue("MAIL." + key, value); }
    Norvane::Service::SystemService& system() { return ServiceManager::instance().systemService; }
    std::string log() { return testsupport::readFile(tree.product("bin/mail.log")); }

    // Alerts on, pointed at `smtp`, no login.
    void pointAt(const testsupport::SmtpServer& smtp) {
        set("ALERT_ENABLE", "yes");
        set("ALERT_FROM", "palomine@example.com");
        set("ALERT_TO", "admin@example.com");
        set("SMTP_HOST", smtp.host());
        set("SMTP_PORT", std::to_string(smtp.port()));
        set("SMTP_AUTH", "NONE");
    }

    AlertMailResult send(const MailSetting& setting) {
        return sendAlertMail(utf8ToMs932("同期エラー"), utf8ToMs932("本文です。\r\n表示"), setting, setting.getAlertTo());
    }

    servicetest::ServiceRoot tree;
};

TEST_F(AlertMailTest, PortIsTrimmedNumberOrTwentyFive) {
    const struct {
        const char* value;
        int port;
    } cases[] = {{"587", 587},   {" 587 \t", 587}, {"", 25},     {"smtp", 25},      {"65535", 65535},
                 {"65536", 25},  {"-1", 25},       {"5 87", 25}, {"99999999999", 25}};
    SmtpSetting smtp(&system());
    for (const auto& c : cases) {
        set("SMTP_PORT", c.value);
        EXPECT_EQ(c.port, smtp.getPort()) << "[" << c.value << "]";
    }
}

TEST_F(AlertMailTest, AuthMethodNamesAnyCase) {
    const struct {
        const char* value;
        int method;
        const char* name;
    } cases[] = {{"cram-md5", 1, "CRAM_MD5"}, {"CRAM_MD5", 1, "CRAM_MD5"},   {"md5", 1, "CRAM_MD5"},
                 {"Cram-Sha1", 2, "CRAM_SHA1"}, {"SHA1", 2, "CRAM_SHA1"},  {"login", 3, "LOGIN"},
                 {"PLAIN", 4, "PLAIN"},       {"NTLM", 0, "NONE"},         {"", 0, "NONE"},
                 {" LOGIN", 0, "NONE"}};
    MailSetting setting(&system());
    for (const auto& c : cases) {
        set("SMTP_AUTH", c.value);
        EXPECT_EQ(c.method, setting.getSmtpSetting().getAuthMethod()) << c.value;
        EXPECT_EQ(c.name, setting.getSmtpAuthName()) << c.value;
    }
}

TEST_F(AlertMailTest, WithoutLoginMethodNoUserNameOrPasswordIsUsed) {
    set("SMTP_USERNAME", "mailer");
    set("SMTP_PASSWORD", "plain-pass");
    MailSetting setting(&system());
    set("SMTP_AUTH", "NTLM");
    EXPECT_EQ("", setting.getSmtpUsername());
    EXPECT_EQ("", setting.getSmtpSetting().getPassword());
    set("SMTP_AUTH", "LOGIN");
    EXPECT_EQ("mailer", setting.getSmtpUsername());
}

TEST_F(AlertMailTest, YesSettingsAcceptTrueYesYOnly) {
    const struct {
        const char* value;
        bool yes;
    } cases[] = {{"TRUE", true}, {"true", true}, {"Yes", true}, {"y", true},
                 {"1", false},   {"ON", false},  {"", false},   {"TRUE ", false}};
    MailSetting setting(&system());
    for (const auto& c : cases) {
        set("ALERT_ENABLE", c.value);
        set("SMTP_TLS", c.value);
        EXPECT_EQ(c.yes, setting.isAlertEnabled()) << c.value;
        EXPECT_EQ(c.yes, setting.getSmtpSetting().isTls()) << c.value;
    }
}

TEST_F(AlertMailTest, PasswordFromFileIsPlainAndFromTableIsDeciphered) {
    set("SMTP_AUTH", "PLAIN");
    SmtpSetting smtp(&system());
    // Only the settings file: plain text.
    writeIni("SMTP_PASSWORD=file-pass\n");
    EXPECT_EQ("file-pass", smtp.getPassword());
    // The table holds the same text as the file: still plain, not deciphered.
    set("SMTP_PASSWORD", "file-pass");
    EXPECT_EQ("file-pass", smtp.getPassword());
    // Stored by the settings page: enciphered.
    set("SMTP_PASSWORD", encryptStringVerified(kSmtpKey, "table-pass", true));
    EXPECT_EQ("table-pass", smtp.getPassword());
}

TEST_F(AlertMailTest, SubjectWordsHoldWholeCharactersUpToTheLimits) {
    const std::string three = "あ";  // three bytes
    std::string thirteen;
    for (int i = 0; i < 13; ++i) thirteen += three;
    std::string letters;
    for (int i = 0; i < 100; ++i) letters += static_cast<char>('a' + i % 26);
    const std::string four = "\xF0\x9F\x98\x80";  // four bytes
    const std::string mixed = std::string(37, 'x') + four + std::string(44, 'y') + four;

    const struct {
        std::string text;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"", {0}},
        {thirteen, {39}},
        {thirteen + three, {39, 3}},
        {letters, {39, 45, 16}},
    };
    for (const auto& c : cases) {
        const std::string encoded = encodeMimeSubject(c.text);
        const std::vector<std::string> words = decodeWords(encoded);
        std::vector<std::size_t> sizes;
        for (const std::string& w : words) sizes.push_back(w.size());
        EXPECT_EQ(c.sizes, sizes) << c.text;
        EXPECT_EQ(c.text, joined(words));
    }
    EXPECT_EQ("=?UTF-8?b?" "?=", encodeMimeSubject(""));
    // A four-byte character that does not fit goes whole into the next word.
    const std::vector<std::string> words = decodeWords(encodeMimeSubject(mixed));
    ASSERT_EQ(3u, words.size());
    EXPECT_EQ(std::string(37, 'x'), words[0]);
    EXPECT_EQ(four + std::string(41, 'y'), words[1]);
    EXPECT_EQ(std::string(3, 'y') + four, words[2]);
}

TEST_F(AlertMailTest, DisabledAlertsSendAndLogNothing) {
    testsupport::SmtpServer smtp;
    pointAt(smtp);
    set("ALERT_ENABLE", "ON");
    MailSetting setting(&system());
    EXPECT_EQ(AlertMailResult::DISABLED, send(setting));
    EXPECT_TRUE(smtp.commands().empty());
    EXPECT_FALSE(contains(log(), "SMTP_HOST")) << log();
}

TEST_F(AlertMailTest, EachLoginMethodDeliversTheMail) {
    testsupport::SmtpServerOptions options;
    options.username = "mailer";
    options.password = "s3cret pass";
    const struct {
        const char* setting;
        const char* mechanism;
    } cases[] = {{"PLAIN", "PLAIN"}, {"LOGIN", "LOGIN"}, {"cram-md5", "CRAM-MD5"}, {"CRAM_SHA1", "CRAM-SHA1"}};
    for (const auto& c : cases) {
        testsupport::SmtpServer smtp(options);
        pointAt(smtp);
        set("SMTP_AUTH", c.setting);
        set("SMTP_USERNAME", "mailer");
        set("SMTP_PASSWORD", encryptStringVerified(kSmtpKey, "s3cret pass", true));
        MailSetting setting(&system());
        EXPECT_EQ(AlertMailResult::SENT, send(setting)) << c.setting << "\n" << log();
        const std::vector<testsupport::SmtpMessage> messages = smtp.messages();
        ASSERT_EQ(1u, messages.size()) << c.setting;
        EXPECT_EQ(c.mechanism, messages[0].authMechanism);
        EXPECT_EQ("mailer", messages[0].authUser);
    }
    EXPECT_FALSE(contains(log(), "s3cret")) << "the password must not be logged";
}

TEST_F(AlertMailTest, MessageCarriesAddressesEncodedSubjectAndUtf8Body) {
    testsupport::SmtpServer smtp;
    pointAt(smtp);
    MailSetting setting(&system());
    ASSERT_EQ(AlertMailResult::SENT, send(setting)) << log();
    const std::vector<testsupport::SmtpMessage> messages = smtp.messages();
    ASSERT_EQ(1u, messages.size());
    const testsupport::SmtpMessage& m = messages[0];
    EXPECT_EQ("", m.authMechanism);
    EXPECT_EQ("palomine@example.com", m.mailFrom);
    EXPECT_EQ(std::vector<std::string>{"admin@example.com"}, m.rcptTo);
    EXPECT_EQ("palomine@example.com", m.header("From"));
    EXPECT_TRUE(contains(m.header("To"), "admin@example.com")) << m.header("To");
    EXPECT_EQ("同期エラー", joined(decodeWords(m.header("Subject"))));
    EXPECT_EQ("text/plain; charset=UTF-8", m.header("Content-Type"));
    EXPECT_EQ("1.0", m.header("MIME-Version"));
    EXPECT_EQ("base64", m.header("Content-Transfer-Encoding"));
    EXPECT_FALSE(m.header("Date").empty());
    std::string body = m.body();
    std::string compact;
    for (char ch : body) {
        if (ch != '\r' && ch != '\n') compact += ch;
    }
    EXPECT_EQ("本文です。\r\n表示", testsupport::base64Decode(compact));
    const std::string text = log();
    EXPECT_TRUE(contains(text, "SMTP_HOST    : 127.0.0.1")) << text;
    EXPECT_TRUE(contains(text, "SMTP_PORT    : " + std::to_string(smtp.port()))) << text;
    EXPECT_TRUE(contains(text, "SMTP_AUTH    : NONE")) << text;
    EXPECT_TRUE(contains(text, "SMTP_TLS     : N")) << text;
}

TEST_F(AlertMailTest, RefusedLoginIsLoggedAndReported) {
    testsupport::SmtpServerOptions options;
    options.username = "mailer";
    options.password = "right";
    testsupport::SmtpServer smtp(options);
    pointAt(smtp);
    set("SMTP_AUTH", "LOGIN");
    set("SMTP_USERNAME", "mailer");
    set("SMTP_PASSWORD", encryptStringVerified(kSmtpKey, "wrong-pw", true));
    MailSetting setting(&system());
    EXPECT_EQ(AlertMailResult::FAILED, send(setting));
    EXPECT_EQ(1, smtp.refusedLogins());
    EXPECT_TRUE(smtp.messages().empty());
    EXPECT_TRUE(contains(log(), "Failed to send mail. (")) << log();
    EXPECT_FALSE(contains(log(), "wrong-pw"));
}

TEST_F(AlertMailTest, RefusedStartTlsSendsNothing) {
    testsupport::SmtpServerOptions options;
    options.advertiseStartTls = true;
    testsupport::SmtpServer smtp(options);
    pointAt(smtp);
    set("SMTP_TLS", "Y");
    MailSetting setting(&system());
    EXPECT_EQ(AlertMailResult::FAILED, send(setting));
    EXPECT_TRUE(smtp.messages().empty());
    const std::vector<std::string> commands = smtp.commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ("STARTTLS", commands[1]);
    for (const std::string& c : commands) EXPECT_NE(0u, c.find("MAIL")) << c;
    const std::string text = log();
    EXPECT_TRUE(contains(text, "Failed to STARTTLS.")) << text;
    EXPECT_FALSE(contains(text, "Failed to send mail.")) << text;
}

TEST_F(AlertMailTest, LineBreakInAnAddressIsRefusedBeforeConnecting) {
    testsupport::SmtpServer smtp;
    pointAt(smtp);
    MailSetting setting(&system());
    EXPECT_EQ(AlertMailResult::FAILED,
              sendAlertMail("s", "b", setting, "admin@example.com\r\nRCPT TO:<other@example.com>"));
    set("ALERT_FROM", "a@example.com\nBcc: other@example.com");
    EXPECT_EQ(AlertMailResult::FAILED, sendAlertMail("s", "b", setting, "admin@example.com"));
    EXPECT_TRUE(smtp.commands().empty());
}

TEST_F(AlertMailTest, UnreachableServerIsLoggedNotThrown) {
    int port = 0;
    {
        testsupport::SmtpServer closed;  // a port that was free a moment ago
        port = closed.port();
    }
    set("ALERT_ENABLE", "TRUE");
    set("ALERT_TO", "admin@example.com");
    set("SMTP_HOST", "127.0.0.1");
    set("SMTP_PORT", std::to_string(port));
    MailSetting setting(&system());
    EXPECT_EQ(AlertMailResult::FAILED, send(setting));
    EXPECT_TRUE(contains(log(), "Failed to send mail. (")) << log();
}

// A server that accepts the connection and never answers: the mail fails after one step
// limit (the greeting) instead of waiting for ever.
TEST_F(AlertMailTest, SilentServerFailsWithinTheStepLimit) {
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));  // never accepts
    set("ALERT_ENABLE", "yes");
    set("ALERT_FROM", "palomine@example.com");
    set("ALERT_TO", "admin@example.com");
    set("SMTP_HOST", "127.0.0.1");
    set("SMTP_PORT", std::to_string(silent.address().port()));
    set("SMTP_AUTH", "NONE");
    EXPECT_EQ(30000, smtpStepLimitMs());
    const long before = setSmtpStepLimitMs(300);
    MailSetting setting(&system());
    const auto started = std::chrono::steady_clock::now();
    std::future<AlertMailResult> result = std::async(std::launch::async, [&] { return send(setting); });
    const bool done = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!done) silent.close();  // resets the waiting connection so the sender ends
    const AlertMailResult answer = result.get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    setSmtpStepLimitMs(before);
    ASSERT_TRUE(done) << "the mail still waited for the greeting after 20 s";
    EXPECT_EQ(AlertMailResult::FAILED, answer);
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(contains(log(), "Failed to send mail. (")) << log();
}

// A server that answers, but one byte at a time, each within the step limit of a read: the
// greeting never ends. The whole reply is bounded too, so the mail fails after about two step
// limits (the greeting and EHLO) instead of when the server gives up.
TEST_F(AlertMailTest, DrippingServerFailsWithinTheStepLimitOfTheWholeReply) {
    Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
    std::atomic<bool> stop{false};
    std::thread dripper([&] {
        try {
            Poco::Net::StreamSocket peer = listener.acceptConnection();
            const std::string greeting = "220 " + std::string(1000, 'x');
            for (std::size_t i = 0; i < greeting.size() && !stop; ++i) {
                if (peer.sendBytes(greeting.data() + i, 1) != 1) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // 100 s for the line
            }
        } catch (const Poco::Exception&) {
            // The sender hung up: that is the point.
        }
    });
    set("ALERT_ENABLE", "yes");
    set("ALERT_FROM", "palomine@example.com");
    set("ALERT_TO", "admin@example.com");
    set("SMTP_HOST", "127.0.0.1");
    set("SMTP_PORT", std::to_string(listener.address().port()));
    set("SMTP_AUTH", "NONE");
    const long before = setSmtpStepLimitMs(400);
    MailSetting setting(&system());
    const auto started = std::chrono::steady_clock::now();
    std::future<AlertMailResult> result = std::async(std::launch::async, [&] { return send(setting); });
    const bool done = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    stop = true;  // ends the drip, and with it a sender that still waits
    const AlertMailResult answer = result.get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    dripper.join();
    setSmtpStepLimitMs(before);
    ASSERT_TRUE(done) << "the mail still read the dripping greeting after 20 s";
    EXPECT_EQ(AlertMailResult::FAILED, answer);
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(contains(log(), "Failed to send mail. (")) << log();
}

// The mail server's name goes to a DNS server that never answers (the resolver alone waits 5 s
// per try and address family): the lookup counts in the connection's step, so the mail fails
// after one step limit, with the failure line, and the abandoned lookup is no leak.
TEST_F(AlertMailTest, UnansweredServerNameFailsWithinOneStep) {
    set("ALERT_ENABLE", "yes");
    set("ALERT_FROM", "palomine@example.com");
    set("ALERT_TO", "admin@example.com");
    set("SMTP_HOST", "smtp.unanswered.loomway.test");
    set("SMTP_PORT", "587");
    set("SMTP_AUTH", "NONE");
    EXPECT_EQ(0, storagetest::exitCode(storagetest::spawn([&] {
        testsupport::UnansweredNameServer dns;
        setSmtpStepLimitMs(1000);
        MailSetting setting(&system());
        const auto started = std::chrono::steady_clock::now();
        const AlertMailResult answer = send(setting);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (answer != AlertMailResult::FAILED) throw std::runtime_error("the mail did not fail");
        if (seconds >= 3.0) throw std::runtime_error("the mail failed after " + std::to_string(seconds) + " s");
        if (dns.queries() == 0) throw std::runtime_error("the name never reached the DNS server");
        if (!testsupport::noLeaksNow()) throw std::runtime_error("leak report");
    })));
    const std::string text = log();
    EXPECT_TRUE(contains(text, "Failed to send mail. (")) << text;
    EXPECT_TRUE(contains(text, "smtp.unanswered.loomway.test")) << text;
}

// The host as written reaches the server with the port setting: a name (from the hosts file;
// DNS would never answer), an IPv4 and an IPv6 literal.
TEST_F(AlertMailTest, ServerNamesAndLiteralsReachTheServer) {
    testsupport::SmtpServerOptions six;
    six.address = "::1";
    testsupport::SmtpServer v4, v6(six);
    for (const testsupport::SmtpServer* smtp : {&v4, &v6}) {
        pointAt(*smtp);
        MailSetting setting(&system());
        EXPECT_EQ(AlertMailResult::SENT, send(setting)) << smtp->host() << "\n" << log();
        EXPECT_EQ(1u, smtp->messages().size()) << smtp->host();
    }
    pointAt(v4);
    set("SMTP_HOST", "mail.loomway.test");
    EXPECT_EQ(0, storagetest::exitCode(storagetest::spawn([&] {
        testsupport::UnansweredNameServer dns("127.0.0.1 localhost\n127.0.0.1 mail.loomway.test\n");
        MailSetting setting(&system());
        if (send(setting) != AlertMailResult::SENT) throw std::runtime_error("not sent to mail.loomway.test");
    })));
    EXPECT_EQ(2u, v4.messages().size()) << log();
}

// Trust of the TLS tests: the system's authorities replaced by a test CA for the scope.
class TrustedCa {
public:
    explicit TrustedCa(const std::string& caFile) {
        const char* old = std::getenv("SSL_CERT_FILE");
        _had = old != nullptr;
        if (_had) _old = old;
        ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    }
    ~TrustedCa() {
        if (_had) {
            ::setenv("SSL_CERT_FILE", _old.c_str(), 1);
        } else {
            ::unsetenv("SSL_CERT_FILE");
        }
    }

private:
    bool _had = false;
    std::string _old;
};

class AlertMailTlsTest : public AlertMailTest {
protected:
    // Alerts on, STARTTLS, LOGIN, pointed at `smtp` under `host`.
    void pointAtTls(const testsupport::SmtpServer& smtp, const std::string& host) {
        pointAt(smtp);
        set("SMTP_HOST", host);
        set("SMTP_TLS", "TRUE");
        set("SMTP_AUTH", "LOGIN");
        set("SMTP_USERNAME", "mailer");
        set("SMTP_PASSWORD", encryptStringVerified(kSmtpKey, "tls-pass", true));
    }
    testsupport::SmtpServerOptions tlsOptions(const testsupport::TestCertificates& certs) {
        testsupport::SmtpServerOptions o;
        o.username = "mailer";
        o.password = "tls-pass";
        o.certFile = certs.serverCertFile;
        o.keyFile = certs.serverKeyFile;
        return o;
    }
    testsupport::TempDir certDir;
};

TEST_F(AlertMailTlsTest, StartTlsWithATrustedCertificateDelivers) {
    const testsupport::TestCertificates certs = testsupport::makeTestCertificates(certDir.path());
    testsupport::SmtpServer smtp(tlsOptions(certs));
    TrustedCa trust(certs.caCertFile);
    for (const char* host : {"127.0.0.1", "localhost"}) {
        pointAtTls(smtp, host);
        MailSetting setting(&system());
        EXPECT_EQ(AlertMailResult::SENT, send(setting)) << host << "\n" << log();
    }
    const std::vector<testsupport::SmtpMessage> messages = smtp.messages();
    ASSERT_EQ(2u, messages.size());
    for (const auto& m : messages) {
        EXPECT_TRUE(m.tls);
        EXPECT_EQ("LOGIN", m.authMechanism);
    }
    EXPECT_TRUE(contains(log(), "SMTP_TLS     : Y"));
}

TEST_F(AlertMailTlsTest, UntrustedOrMisnamedCertificateIsRefused) {
    const testsupport::TestCertificates certs =
        testsupport::makeTestCertificates(certDir.path(), "other.example", {"DNS:other.example"});
    testsupport::SmtpServer smtp(tlsOptions(certs));
    {
        // The server's certificate names another host.
        TrustedCa trust(certs.caCertFile);
        pointAtTls(smtp, "127.0.0.1");
        MailSetting setting(&system());
        EXPECT_EQ(AlertMailResult::FAILED, send(setting));
    }
    {
        // Signed by an authority the system does not trust.
        testsupport::TempDir otherDir;
        const testsupport::TestCertificates other = testsupport::makeTestCertificates(otherDir.path());
        testsupport::SmtpServer untrusted(tlsOptions(other));
        TrustedCa trust(certs.caCertFile);
        pointAtTls(untrusted, "127.0.0.1");
        MailSetting setting(&system());
        EXPECT_EQ(AlertMailResult::FAILED, send(setting));
        EXPECT_TRUE(untrusted.messages().empty());
    }
    EXPECT_TRUE(smtp.messages().empty());
    const std::string text = log();
    EXPECT_TRUE(contains(text, "Failed to send mail. (")) << text;
    EXPECT_FALSE(contains(text, "tls-pass"));
}

// Against a standard server, Debian's aiosmtpd (tests/support/aiosmtpd_server.py), over
// STARTTLS with a certificate made by openssl for the test: each login method. Its LOGIN
// challenges say "User Name" and "Password"; its CRAM-MD5 is written in the script through
// aiosmtpd's mechanism hook.
class AlertMailStandardServerTest : public AlertMailTlsTest {
protected:
    struct Received {
        std::string mechanism, login, mailFrom, data;
        bool tls = false;
    };
    std::vector<Received> received(const std::string& record) {
        std::vector<Received> out;
        std::ifstream in(record);
        std::string line;
        while (std::getline(in, line)) {
            picojson::value v;
            const std::string error = picojson::parse(v, line);
            EXPECT_TRUE(error.empty()) << error << ": " << line;
            if (!error.empty()) continue;
            Received r;
            r.mechanism = v.get("mechanism").to_str();
            r.login = v.get("login").to_str();
            r.mailFrom = v.get("mail_from").to_str();
            r.data = v.get("data").to_str();
            r.tls = v.get("tls").get<bool>();
            out.push_back(r);
        }
        return out;
    }
};

TEST_F(AlertMailStandardServerTest, EachLoginMethodOverStartTls) {
    const testsupport::TestCertificates certs = testsupport::makeTestCertificates(certDir.path());
    TrustedCa trust(certs.caCertFile);
    const struct {
        const char* setting;
        const char* mechanism;
        const char* password;
        bool sent;
    } cases[] = {
        {"PLAIN", "PLAIN", "s3cret pass", true},
        {"LOGIN", "LOGIN", "s3cret pass", true},
        {"CRAM-MD5", "CRAM-MD5", "s3cret pass", true},
        {"LOGIN", "LOGIN", "wrong", false},
    };
    for (const auto& c : cases) {
        testsupport::ServerProcess server("aiosmtpd");
        const std::string record = server.workDir() + "/messages.jsonl";
        server.start({"/usr/bin/python3", AIOSMTPD_SERVER_SCRIPT, "--port", "0", "--port-file", server.portFile(),
                      "--record", record, "--cert", certs.serverCertFile, "--key", certs.serverKeyFile,
                      "--user", "mailer", "--password", "s3cret pass"});
        set("ALERT_ENABLE", "yes");
        set("ALERT_FROM", "palomine@example.com");
        set("ALERT_TO", "admin@example.com");
        set("SMTP_HOST", "127.0.0.1");
        set("SMTP_PORT", std::to_string(server.port()));
        set("SMTP_TLS", "Y");
        set("SMTP_AUTH", c.setting);
        set("SMTP_USERNAME", "mailer");
        set("SMTP_PASSWORD", encryptStringVerified(kSmtpKey, c.password, true));
        MailSetting setting(&system());
        EXPECT_EQ(c.sent ? AlertMailResult::SENT : AlertMailResult::FAILED, send(setting))
            << c.setting << "\n" << log();
        const std::vector<Received> got = received(record);
        if (!c.sent) {
            EXPECT_TRUE(got.empty()) << c.setting;
            continue;
        }
        ASSERT_EQ(1u, got.size()) << c.setting << "\n" << log();
        EXPECT_EQ(c.mechanism, got[0].mechanism);
        EXPECT_EQ("mailer", got[0].login);
        EXPECT_TRUE(got[0].tls);
        EXPECT_EQ("palomine@example.com", got[0].mailFrom);
        EXPECT_TRUE(contains(got[0].data, "MIME-Version: 1.0")) << got[0].data;
        EXPECT_TRUE(contains(got[0].data, "Content-Type: text/plain; charset=UTF-8")) << got[0].data;
    }
    EXPECT_FALSE(contains(log(), "s3cret")) << "the password must not be logged";
}

}  // namespace

// ---- hostile mail servers ----

namespace {

// A mail server that follows a script: it accepts one connection on 127.0.0.1 and runs the
// script in a thread of its own; the script reads the client's lines and answers as it likes.
class ScriptedPeer {
public:
    typedef std::function<void(ScriptedPeer&)> Script;

    explicit ScriptedPeer(Script script)
        : _listener(Poco::Net::SocketAddress("127.0.0.1", 0)), _thread([this, script] { run(script); }) {}
    ~ScriptedPeer() {
        _stop = true;
        _thread.join();
    }
    int port() const { return _listener.address().port(); }
    bool stopped() const { return _stop; }

    // The next line of the client without its CR LF; false when the client hung up or the
    // peer is stopped.
    bool readLine(std::string& line) {
        for (;;) {
            const std::string::size_type end = _buffer.find("\r\n");
            if (end != std::string::npos) {
                line = _buffer.substr(0, end);
                _buffer.erase(0, end + 2);
                record(line);
                return true;
            }
            if (_stop) return false;
            char chunk[4096];
            int n = 0;
            try {
                n = _peer.receiveBytes(chunk, sizeof chunk);
            } catch (const Poco::TimeoutException&) {
                continue;
            } catch (const Poco::Exception&) {
                return false;
            }
            if (n <= 0) return false;
            _buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Sends the lines, each with CR LF.
    bool say(const std::string& lines) {
        try {
            const std::string text = lines + "\r\n";
            return _peer.sendBytes(text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
        } catch (const Poco::Exception&) {
            return false;
        }
    }
    // Reads one line and answers it.
    bool answer(const std::string& lines) {
        std::string line;
        return readLine(line) && say(lines);
    }
    // Sends `text` one byte every 100 ms until the peer is stopped or the client hangs up.
    void drip(const std::string& text) {
        for (std::size_t i = 0; i < text.size() && !_stop; ++i) {
            try {
                if (_peer.sendBytes(text.data() + i, 1) != 1) return;
            } catch (const Poco::Exception&) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Sends `line` and a line end again and again, as fast as the client reads, until it
    // hangs up.
    void flood(const std::string& line, const std::string& lineEnd = "\r\n") {
        std::string block;
        while (block.size() < 64 * 1024) block += line + lineEnd;
        std::size_t at = 0;
        while (!_stop) {
            try {
                const int sent = _peer.sendBytes(block.data() + at, static_cast<int>(block.size() - at));
                if (sent <= 0) return;
                at = (at + static_cast<std::size_t>(sent)) % block.size();
            } catch (const Poco::TimeoutException&) {
                // The client reads slowly: go on.
            } catch (const Poco::Exception&) {
                return;  // the client hung up
            }
        }
    }
    // The lines the client sent.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }

private:
    void record(const std::string& line) {
        std::lock_guard<std::mutex> lock(_mutex);
        _lines.push_back(line);
    }
    void run(const Script& script) {
        try {
            while (!_stop && !_listener.poll(Poco::Timespan(0, 50 * 1000), Poco::Net::Socket::SELECT_READ)) {
            }
            if (_stop) return;
            _peer = _listener.acceptConnection();
            _peer.setReceiveTimeout(Poco::Timespan(0, 100 * 1000));
            _peer.setSendTimeout(Poco::Timespan(0, 200 * 1000));
            script(*this);
            // Keep the connection until the test ends, as a server that says nothing more.
            while (!_stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } catch (const Poco::Exception&) {
            // The client hung up.
        }
    }

    Poco::Net::ServerSocket _listener;
    Poco::Net::StreamSocket _peer;
    std::string _buffer;
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
    std::thread _thread;
};

// The greeting and an EHLO reply that offers the login methods.
bool greetAndOffer(ScriptedPeer& peer) {
    return peer.say("220 mail.example.test ESMTP") &&
           peer.answer("250-mail.example.test\r\n250 AUTH PLAIN LOGIN CRAM-MD5 CRAM-SHA1");
}

// The peak resident size of this process (VmHWM) in KiB, and its reset to the size now.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return clear.good();
}

class HostileMailServerTest : public AlertMailTest {
protected:
    // Alerts on, pointed at the peer, the login method `auth` (user mailer).
    void pointAtPeer(const ScriptedPeer& peer, const std::string& auth, const std::string& password) {
        set("ALERT_ENABLE", "yes");
        set("ALERT_FROM", "palomine@example.com");
        set("ALERT_TO", "admin@example.com");
        set("SMTP_HOST", "127.0.0.1");
        set("SMTP_PORT", std::to_string(peer.port()));
        set("SMTP_AUTH", auth);
        set("SMTP_USERNAME", "mailer");
        set("SMTP_PASSWORD", encryptStringVerified(kSmtpKey, password, true));
    }
    // Sends with the step limit `stepMs`; answers the result and the seconds it took (fails
    // the test when the send still ran after 30 s).
    AlertMailResult sendTimed(long stepMs, double& seconds) {
        const long before = setSmtpStepLimitMs(stepMs);
        MailSetting setting(&system());
        const auto started = std::chrono::steady_clock::now();
        std::future<AlertMailResult> result = std::async(std::launch::async, [&] { return send(setting); });
        const bool done = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(done) << "the mail was still being sent after 30 s";
        const AlertMailResult answer = result.get();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        setSmtpStepLimitMs(before);
        return answer;
    }
};

// A reply of continuation lines without end, in the greeting or in the EHLO reply, is refused
// at its bound at once: neither does it fill the memory nor does it hold the request until
// the step limits pass.
TEST_F(HostileMailServerTest, EndlessMultiLineReplyIsRefusedAtItsBound) {
    const struct {
        const char* where;
        ScriptedPeer::Script script;
    } cases[] = {
        {"greeting", [](ScriptedPeer& p) { p.flood("220-mail.example.test " + std::string(60, 'g')); }},
        {"greeting of one endless line", [](ScriptedPeer& p) { p.flood("220-mail.example.test ", ""); }},
        {"EHLO reply",
         [](ScriptedPeer& p) {
             std::string line;
             if (p.say("220 mail.example.test ESMTP") && p.readLine(line)) p.flood("250-" + std::string(70, 'e'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ScriptedPeer peer(c.script);
        pointAtPeer(peer, "NONE", "unused");
        const std::size_t logSize = log().size();
        ASSERT_TRUE(resetPeakResident()) << "the peak resident size cannot be reset here";
        const long peakBefore = peakResidentKiB();
        double seconds = 0;
        EXPECT_EQ(AlertMailResult::FAILED, sendTimed(8000, seconds));
        const long grown = peakResidentKiB() - peakBefore;
        EXPECT_LT(seconds, 4.0) << "the reply was read until the step limits passed";
        EXPECT_LT(grown, 64 * 1024) << "the peak resident size grew by " << grown << " KiB";
        const std::string text = log().substr(logSize);
        EXPECT_TRUE(contains(text, "Failed to send mail. (")) << text;
    }
}

// A server that quotes the login line it got, when it refuses the login or, having taken it,
// when it refuses the sender, the recipient or the message: the password reaches the log in
// no form, for each login method, whatever the reply looks like. The Base64 forms are written
// here as `openssl base64` gives them.
TEST_F(HostileMailServerTest, EchoedLoginLineNeverReachesTheLog) {
    const std::string password = "Zq-Mail-Pw-4711";
    const std::vector<std::string> secrets = {
        password,
        "WnEtTWFpbC1Qdy00NzEx",              // the password in Base64 (LOGIN)
        "AG1haWxlcgBacS1NYWlsLVB3LTQ3MTE=",  // NUL mailer NUL password in Base64 (PLAIN)
        "AG1haWxlcgBacS1NYWlsLVB3LTQ3MTE",
    };
    // The refusal: the line as received, once on one line and once in a reply of two lines,
    // and the decoded password as some servers say it.
    const std::function<std::string(const std::string&)> refusals[] = {
        [](const std::string& got) { return "535 5.7.8 rejected: " + got; },
        [](const std::string& got) { return "535-5.7.8 Authentication failed for\r\n535 5.7.8 <" + got + ">"; },
        [password](const std::string&) { return "535 5.7.8 wrong password '" + password + "'"; },
    };
    const char* const methods[] = {"PLAIN", "LOGIN", "CRAM-MD5", "CRAM-SHA1"};
    // Where the server refuses: the login, or after it the MAIL, the RCPT or the message.
    const char* const stages[] = {"AUTH", "MAIL", "RCPT", "DATA"};
    for (const char* method : methods) {
        for (const std::string stage : stages) {
            for (std::size_t r = 0; r < sizeof refusals / sizeof refusals[0]; ++r) {
                const auto& refusal = refusals[r];
                SCOPED_TRACE(std::string(method) + ", " + stage + ", refusal " + std::to_string(r));
                std::atomic<int> loginLines{0};
                ScriptedPeer peer([&](ScriptedPeer& p) {
                    if (!greetAndOffer(p)) return;
                    std::string line;
                    if (!p.readLine(line)) return;  // AUTH ...
                    ++loginLines;
                    std::string last = line;
                    if (line == "AUTH LOGIN") {
                        if (!p.say("334 VXNlcm5hbWU6") || !p.readLine(line)) return;
                        if (!p.say("334 UGFzc3dvcmQ6") || !p.readLine(last)) return;
                        ++loginLines;
                    } else if (line.compare(0, 9, "AUTH CRAM") == 0) {
                        if (!p.say("334 PDQ3MTEuMTIzNDVAbWFpbC5leGFtcGxlLnRlc3Q+") || !p.readLine(last)) return;
                        ++loginLines;
                    }
                    if (stage != "AUTH") {
                        if (!p.say("235 2.7.0 Authentication successful")) return;
                        if (stage != "MAIL" && !p.answer("250 2.1.0 Ok")) return;
                        if (stage == "DATA") {
                            if (!p.answer("250 2.1.5 Ok") || !p.answer("354 End data with <CR><LF>.<CR><LF>")) return;
                            while (p.readLine(line) && line != ".") {
                            }
                        } else if (!p.readLine(line)) {
                            return;
                        }
                    }
                    if (!p.say(refusal(last))) return;
                    p.answer("221 2.0.0 Bye");
                });
                pointAtPeer(peer, method, password);
                const std::size_t logSize = log().size();
                double seconds = 0;
                EXPECT_EQ(AlertMailResult::FAILED, sendTimed(3000, seconds));
                const std::string text = log().substr(logSize);
                EXPECT_TRUE(contains(text, "Failed to send mail. (")) << text;
                EXPECT_GE(loginLines.load(), 1);
                for (const std::string& secret : secrets) {
                    EXPECT_FALSE(contains(text, secret)) << secret << "\n" << text;
                }
                EXPECT_TRUE(contains(text, "535")) << "the reply code stays in the log\n" << text;
            }
        }
    }
}

// After a refusal the client says QUIT; a server that then drips its answer (one byte every
// 100 ms, each read within its own limit) holds the send no longer than the step limit of
// that reply, on every road that fails: the login refused, a bad 334, the sender or the
// recipient refused, STARTTLS refused.
TEST_F(HostileMailServerTest, QuitAfterAFailureEndsWithinItsStepLimit) {
    const std::string dripped = "221 " + std::string(200, 'q');
    const struct {
        const char* name;
        const char* auth;
        bool tls;
        ScriptedPeer::Script script;
    } cases[] = {
        {"login refused", "LOGIN", false,
         [&](ScriptedPeer& p) {
             std::string line;
             if (greetAndOffer(p) && p.answer("334 VXNlcm5hbWU6") && p.answer("334 UGFzc3dvcmQ6") &&
                 p.answer("535 5.7.8 Authentication credentials invalid") && p.readLine(line))
                 p.drip(dripped);
         }},
        {"PLAIN refused", "PLAIN", false,
         [&](ScriptedPeer& p) {
             std::string line;
             if (greetAndOffer(p) && p.answer("535 5.7.8 Authentication credentials invalid") && p.readLine(line))
                 p.drip(dripped);
         }},
        {"no 334 for LOGIN", "LOGIN", false,
         [&](ScriptedPeer& p) {
             std::string line;
             if (greetAndOffer(p) && p.answer("250 2.0.0 what") && p.readLine(line)) p.drip(dripped);
         }},
        {"bad 334 challenge", "CRAM-MD5", false,
         [&](ScriptedPeer& p) {
             std::string line;
             if (greetAndOffer(p) && p.answer("334 !!!not-base64!!!") && p.readLine(line)) p.drip(dripped);
         }},
        {"sender refused", "NONE", false,
         [&](ScriptedPeer& p) {
             std::string line;
             if (greetAndOffer(p) && p.answer("550 5.7.1 Sender refused") && p.readLine(line)) p.drip(dripped);
         }},
        {"recipient refused", "NONE", false,
         [&](ScriptedPeer& p) {
             std::string line;
             if (greetAndOffer(p) && p.answer("250 2.1.0 Ok") && p.answer("550 5.1.1 No such user") &&
                 p.readLine(line))
                 p.drip(dripped);
         }},
        {"STARTTLS refused", "NONE", true,
         [&](ScriptedPeer& p) {
             std::string line;
             if (p.say("220 mail.example.test ESMTP") && p.answer("250-mail.example.test\r\n250 STARTTLS") &&
                 p.answer("454 4.7.0 TLS not available") && p.readLine(line))
                 p.drip(dripped);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        pointAtPeer(peer, c.auth, "pw");
        set("SMTP_TLS", c.tls ? "Y" : "N");
        const std::size_t logSize = log().size();
        double seconds = 0;
        // A step limit of 1 s; the server drips for 20 s. The connection, the TLS context
        // and the exchange up to the refusal take well under a second, but the machine may
        // be busy.
        EXPECT_EQ(AlertMailResult::FAILED, sendTimed(1000, seconds));
        EXPECT_LT(seconds, 5.0) << "the send waited for the dripping answer";
        const std::string text = log().substr(logSize);
        EXPECT_TRUE(contains(text, c.tls ? "Failed to STARTTLS." : "Failed to send mail. (")) << text;
        // What the server read last, before it dripped: the client's QUIT, or for a challenge
        // it cannot answer, nothing more (the socket is shut).
        const std::vector<std::string> sent = peer.lines();
        ASSERT_FALSE(sent.empty());
        if (std::string(c.name) != "bad 334 challenge") EXPECT_EQ("QUIT", sent.back());
    }
}

}  // namespace
