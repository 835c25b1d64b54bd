// The alert-mail settings page "aam" through the built program: the form from the stored
// settings, the update with its checks and the kept password, and the test mail against a
// local SMTP server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Cipher.h"
#include "foundation/IniFile.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/PrivateNames.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/SqliteCli.h"
#include "tests/web/LoginTestSupport.h"

using logintest::contains;
using logintest::sjis;
using testsupport::CgiAnswer;

namespace {

// Percent-encodes every byte except ASCII letters, digits and "-_.@", so a space, tab, CR, LF or
// zero byte reaches the program as %20, %09, %0D, %0A or %00. For example, "pa ss" becomes
// "pa%20ss".
std::string urlEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '@') {
            out += static_cast<char>(c);
        } else {
            // "%XX" plus the terminating zero exactly fill the four bytes.
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

// The posted fields of an update (the action included).
struct Form {
    // The defaults make an update that passes every check: no authentication, so the username may
    // stay empty, alerts on, and both addresses set.
    std::string host = "mail.example.com";
    std::string port = "25";
    std::string auth = "NONE";
    std::string username;
    std::string password;
    std::string tls = "FALSE";
    std::string enable = "TRUE";
    std::string from = "palomine@example.com";
    std::string to = "admin@example.com";

    // Every field is sent, empty ones included, and `actions` is appended last. Passing "" gives a
    // post with no action at all.
    std::string body(const std::string& actions = "&action_update=update") const {
        return "page=aam&smtp_host=" + urlEncode(host) + "&smtp_port=" + urlEncode(port) +
               "&smtp_auth=" + urlEncode(auth) + "&smtp_username=" + urlEncode(username) +
               "&smtp_password=" + urlEncode(password) + "&smtp_use_tls=" + urlEncode(tls) +
               "&alert_enable=" + urlEncode(enable) + "&alert_from=" + urlEncode(from) +
               "&alert_to=" + urlEncode(to) + actions;
    }
};

// The message of the notice part ("(no notice)" when the page has none).
std::string noticeOf(const CgiAnswer& a) {
    // Takes the first element whose attribute text ends in role="status". The message runs up to
    // the next closing div.
    const std::string open = "role=\"status\">";
    std::string::size_type start = a.body.find(open);
    if (start == std::string::npos) return "(no notice)";
    start += open.size();
    return a.body.substr(start, a.body.find("</div>", start) - start);
}

// The value attribute of the input named `name` ("(missing)" when there is none).
std::string inputValue(const CgiAnswer& a, const std::string& name) {
    // The value attribute is accepted only before the '>' that ends the named tag. A later input's
    // value is therefore never taken, and an input without one yields "(missing)".
    std::string::size_type at = a.body.find("name=\"" + name + "\"");
    if (at == std::string::npos) return "(missing)";
    const std::string::size_type tagEnd = a.body.find('>', at);
    at = a.body.find("value=\"", at);
    if (at == std::string::npos || at > tagEnd) return "(missing)";
    // 7 is the length of `value="`.
    at += 7;
    return a.body.substr(at, a.body.find('"', at) - at);
}

// Each test gets a fresh site and a session for the user the page accepts, so nothing stored leaks
// from one test into another.
class AlertMailPage : public ::testing::Test {
protected:
    void SetUp() override {
        site.reset(new logintest::GroupwareSite());
        session = site->loginOk("sato", "sato-pass");
    }

    CgiAnswer get() const { return site->get("page=aam", session); }
    // Sends the body as a POST carrying the session in the sync_session cookie, the same session
    // that get() uses.
    CgiAnswer post(const std::string& body) const {
        testsupport::CgiRequest r = testsupport::CgiRequest::post(body);
        r.cookie("sync_session=" + session);
        return site->cgi.run(r);
    }

    // The tests read the system database directly, so they check what was written rather than what
    // the page shows.
    std::string systemDb() const { return site->cgi.productDir() + "/data/system/system"; }
    // The stored MAIL settings as "code|value", by code.
    std::vector<std::string> stored() const {
        return storagetest::rows(systemDb(), "SELECT code, value FROM system WHERE code LIKE 'MAIL.%' ORDER BY code");
    }
    std::string storedValue(const std::string& key) const {
        const std::vector<std::string> r =
            storagetest::rows(systemDb(), "SELECT value FROM system WHERE code = 'MAIL." + key + "'");
        // "(none)" tells a missing row apart from a stored empty value such as the ALERT_FROM of
        // the trimming test.
        return r.empty() ? "(none)" : r[0];
    }
    std::string smtpKey() const {
        // The key that encrypts SMTP_PASSWORD comes from the SETTINGS section of the program's
        // settings file, so the test can decrypt what the page stored.
        return getIniValue("SMTP_PASSWORD_CIPHER_KEY", site->cgi.settingsPath(), "SETTINGS");
    }

    std::unique_ptr<logintest::GroupwareSite> site;
    std::string session;
};

// With nothing stored, the form falls back to an empty host, port 25, auth NONE, STARTTLS off and
// alerts off, and the password input has no value.
TEST_F(AlertMailPage, FormShowsTheSettingsFileValuesWithoutPassword) {
    const CgiAnswer a = get();
    ASSERT_EQ(0, a.exitCode) << a.errors;
    EXPECT_EQ("", inputValue(a, "smtp_host"));
    EXPECT_EQ("25", inputValue(a, "smtp_port"));
    EXPECT_EQ("", inputValue(a, "smtp_password"));
    EXPECT_TRUE(contains(a.body, "value=\"NONE\" selected")) << a.body;
    EXPECT_TRUE(contains(a.body, "value=\"FALSE\" checked> " + sjis("使用しない"))) << a.body;
    EXPECT_TRUE(contains(a.body, "value=\"FALSE\" checked> " + sjis("送信しない"))) << a.body;
}

// For the second user the page shows a message box instead of the form, so the host input is
// absent.
TEST_F(AlertMailPage, OtherUsersAreRefused) {
    const std::string user = site->loginOk("suzuki", "suzuki-pass");
    const CgiAnswer a = site->get("page=aam", user);
    EXPECT_EQ("(missing)", inputValue(a, "smtp_host"));
    EXPECT_NE("(no message box)", logintest::messageOf(a));
}

// Surrounding spaces and tabs are trimmed before storing. "  smtp.example.com \t" is stored as
// "smtp.example.com", and "  pa ss  " as "pa ss" with its inner space kept. The password is stored
// only as cipher text that decrypts with the settings key, and the plain text never reaches the
// log.
TEST_F(AlertMailPage, UpdateStoresTrimmedValuesAndShowsThemBack) {
    Form f;
    f.host = "  smtp.example.com \t";
    f.port = " 587 ";
    f.auth = "CRAM_SHA1";
    f.username = " mailer ";
    f.password = "  pa ss  ";
    f.tls = "TRUE";
    f.enable = "true";  // lower case: no checks, stored as posted, read as enabled
    f.from = "";
    f.to = " admin@example.com ";
    const CgiAnswer a = post(f.body());
    ASSERT_EQ(0, a.exitCode) << a.errors;
    EXPECT_EQ(sjis("更新が完了しました。"), noticeOf(a)) << a.body;
    EXPECT_TRUE(contains(a.body, sjis("戻る"))) << "back button";

    EXPECT_EQ("smtp.example.com", storedValue("SMTP_HOST"));
    EXPECT_EQ("587", storedValue("SMTP_PORT"));
    EXPECT_EQ("CRAM_SHA1", storedValue("SMTP_AUTH"));
    EXPECT_EQ("mailer", storedValue("SMTP_USERNAME"));
    EXPECT_EQ("TRUE", storedValue("SMTP_TLS"));
    EXPECT_EQ("true", storedValue("ALERT_ENABLE"));
    EXPECT_EQ("", storedValue("ALERT_FROM"));
    EXPECT_EQ("admin@example.com", storedValue("ALERT_TO"));
    const std::string cipher = storedValue("SMTP_PASSWORD");
    EXPECT_NE("pa ss", cipher);
    EXPECT_EQ("pa ss", decryptString(smtpKey(), cipher, true));
    EXPECT_FALSE(contains(testsupport::readFile(site->cgi.logPath()), "pa ss"));

    // Reloading shows the stored values, but neither the password nor its cipher text. A stored
    // TRUE checks the "on" choice in both radio groups.
    const CgiAnswer form = get();
    EXPECT_EQ("smtp.example.com", inputValue(form, "smtp_host"));
    EXPECT_EQ("587", inputValue(form, "smtp_port"));
    EXPECT_EQ("mailer", inputValue(form, "smtp_username"));
    EXPECT_EQ("", inputValue(form, "smtp_password"));
    EXPECT_FALSE(contains(form.body, cipher));
    EXPECT_TRUE(contains(form.body, "value=\"CRAM_SHA1\" selected")) << form.body;
    EXPECT_TRUE(contains(form.body, "value=\"TRUE\" checked> " + sjis("使用する")));
    EXPECT_TRUE(contains(form.body, "value=\"TRUE\" checked> " + sjis("送信する")));

    // An empty or blank password field keeps the stored password.
    for (const char* blank : {"", "   "}) {
        f.password = blank;
        ASSERT_EQ(sjis("更新が完了しました。"), noticeOf(post(f.body())));
        EXPECT_EQ(cipher, storedValue("SMTP_PASSWORD")) << "[" << blank << "]";
    }
}

// Values that no check refuses are stored as posted, but the form shows them as the mail code
// reads them. Port "abc" shows as 25, NTLM as NONE, and under NONE the username shows empty.
TEST_F(AlertMailPage, StoredValuesAreShownAsTheAlertMailReadsThem) {
    Form f;
    f.port = "abc";
    f.auth = "NTLM";
    f.username = "someone";
    f.enable = "FALSE";
    ASSERT_EQ(sjis("更新が完了しました。"), noticeOf(post(f.body())));
    EXPECT_EQ("abc", storedValue("SMTP_PORT"));
    const CgiAnswer form = get();
    EXPECT_EQ("25", inputValue(form, "smtp_port"));
    EXPECT_TRUE(contains(form.body, "value=\"NONE\" selected")) << form.body;
    EXPECT_EQ("", inputValue(form, "smtp_username"));
}

// Each case is refused with its own message. The second case shows that an empty auth counts as
// "not NONE", so a username is required. A blank host " " trims to empty and is refused. Line
// breaks in addresses are refused even with alerts off.
TEST_F(AlertMailPage, RefusedChecksStoreNothing) {
    const struct {
        const char* auth;
        const char* username;
        const char* enable;
        const char* host;
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"LOGIN", "", "FALSE", "h", "f", "t", "認証タイプが NONE でない場合、ユーザーを入力してください。"},
        {"", "", "TRUE", "", "", "", "認証タイプが NONE でない場合、ユーザーを入力してください。"},
        {"NONE", "", "TRUE", " ", "f", "t", "ホストを入力してください。"},
        {"", "user", "TRUE", "h", "f", "t", "認証タイプを選択してください。"},
        {"NONE", "", "TRUE", "h", "", "t", "送信元メールアドレスを入力してください。"},
        {"NONE", "", "TRUE", "h", "f", "  ", "送信先メールアドレスを入力してください。"},
        // A line break inside an address would start a header of its own: refused at save,
        // whether alerts are on or off.
        {"NONE", "", "TRUE", "h", "f@example.com\r\nBcc: x@example.net", "t", "送信元メールアドレスに改行を含めることはできません。"},
        {"NONE", "", "FALSE", "h", "f", "t@example.com\nBcc: x@example.net", "送信先メールアドレスに改行を含めることはできません。"},
        {"NONE", "", "FALSE", "h", "f", "t@example.com\rx", "送信先メールアドレスに改行を含めることはできません。"},
    };
    // stored() is checked only after every case has run, so no refused update may leave even one
    // MAIL row behind.
    for (const auto& c : cases) {
        Form f;
        f.auth = c.auth;
        f.username = c.username;
        f.enable = c.enable;
        f.host = c.host;
        f.from = c.from;
        f.to = c.to;
        f.password = "secret";
        const CgiAnswer a = post(f.body());
        EXPECT_EQ(sjis(c.message), logintest::messageOf(a)) << c.message;
    }
    EXPECT_EQ(std::vector<std::string>{}, stored());
}

// Every value is stored as one line: one holding a control byte (NUL, TAB, CR, LF, other C0
// bytes, DEL) is refused with a message naming the field, the password only for a zero byte,
// and nothing is written (the system table as the sqlite3 program dumps it stays the same).
TEST_F(AlertMailPage, ControlBytesInOneLineFieldsAreRefused) {
    // A full LOGIN setup is stored first, so each refused post is checked against a non-empty
    // table. The sqlite3 dump compares the whole table as text.
    Form stored;
    stored.auth = "LOGIN";
    stored.username = "mailer";
    stored.password = "kept";
    ASSERT_EQ(sjis("更新が完了しました。"), noticeOf(post(stored.body())));
    const std::string before = testsupport::sqliteCli(systemDb(), ".dump system");
    ASSERT_TRUE(contains(before, "mail.example.com")) << before;

    // A zero byte inside a plain literal would end the string there, so it is joined in as a
    // one-byte std::string.
    const std::string zero(1, '\0');
    const struct {
        // A pointer to member selects the one field each case corrupts, set with f.*c.field. In
        // "mail\x1b" "er" the literal is split so the hex escape stops after 1b.
        std::string Form::*field;
        std::string value;
        const char* message;
    } cases[] = {
        {&Form::host, "mail" + zero + ".example.com", "ホストに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::host, zero + "mail.example.com", "ホストに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::host, "mail\t.example.com", "ホストに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::host, "mail\r\n.example.com", "ホストに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::host, "mail\x7f.example.com", "ホストに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::port, "2" + zero + "5", "ポートに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::port, "2\n5", "ポートに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::auth, "LOGIN" + zero, "認証タイプに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::auth, "LOGIN\r\n", "認証タイプに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::username, "mail" + zero + "er", "ユーザーに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::username, "mail\ter", "ユーザーに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::username, "mail\x1b" "er", "ユーザーに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::password, "pa" + zero + "ss", "パスワードに NUL 文字を含めることはできません。"},
        {&Form::password, zero, "パスワードに NUL 文字を含めることはできません。"},
        {&Form::tls, "TRUE\r\n", "STARTTLS の設定に改行やタブなどの制御文字を含めることはできません。"},
        {&Form::enable, "TRUE" + zero, "アラートメールの設定に改行やタブなどの制御文字を含めることはできません。"},
        {&Form::from, "f" + zero + "@example.com", "送信元メールアドレスに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::from, "f\t@example.com", "送信元メールアドレスに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::from, "f\x7f@example.com", "送信元メールアドレスに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::to, "t" + zero + "@example.com", "送信先メールアドレスに改行やタブなどの制御文字を含めることはできません。"},
        {&Form::to, "t\x01@example.com", "送信先メールアドレスに改行やタブなどの制御文字を含めることはできません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Host, user and password all differ from the stored ones, so a partial write of any field
        // would change the dump.
        Form f;
        f.auth = "LOGIN";
        f.username = "other";
        f.password = "other-pass";
        f.host = "other.example.com";
        f.*c.field = c.value;
        EXPECT_EQ(sjis(c.message), logintest::messageOf(post(f.body())));
        EXPECT_EQ(before, testsupport::sqliteCli(systemDb(), ".dump system"));
    }

    // The password may hold any other byte: it is stored and reads back whole.
    Form f = stored;
    // Tab, CR, DEL and byte 1 are all accepted in the password, since only a zero byte is refused.
    // The value decrypts back whole with no trimming.
    f.password = "p\tw\rx\x7f\x01y";
    ASSERT_EQ(sjis("更新が完了しました。"), noticeOf(post(f.body())));
    EXPECT_EQ(f.password, decryptString(smtpKey(), storedValue("SMTP_PASSWORD"), true));
}

// Without action_update the post only shows the form. The host is empty because nothing was
// stored.
TEST_F(AlertMailPage, PostWithoutActionShowsTheForm) {
    Form f;
    const CgiAnswer a = post(f.body(""));
    EXPECT_EQ("", inputValue(a, "smtp_host"));
    EXPECT_EQ(std::vector<std::string>{}, stored());
}

TEST_F(AlertMailPage, TestMailGoesOutWithTheStoredSettings) {
    testsupport::SmtpServerOptions options;
    options.username = "mailer";
    options.password = "mail-pass";
    // The local server accepts only these credentials, so the message arriving proves the stored
    // username and password were used.
    testsupport::SmtpServer smtp(options);
    Form f;
    f.host = smtp.host();
    f.port = std::to_string(smtp.port());
    f.auth = "PLAIN";
    f.username = "mailer";
    f.password = "mail-pass";
    ASSERT_EQ(sjis("更新が完了しました。"), noticeOf(post(f.body())));

    // Both actions: only the test mail, with the stored settings; the posted form is not stored.
    Form other;
    other.host = "elsewhere.example.com";
    // When both actions are posted, the send runs alone. The posted host "elsewhere.example.com"
    // is not stored, and the mail goes to the stored server.
    const CgiAnswer a = post(other.body("&action_update=update&action_send=send"));
    EXPECT_EQ(sjis("アラートメールをテスト送信しました。"), noticeOf(a)) << a.body;
    EXPECT_EQ(smtp.host(), storedValue("SMTP_HOST"));
    EXPECT_FALSE(contains(a.body, sjis("戻る"))) << "no back button after the test mail";

    const std::vector<testsupport::SmtpMessage> messages = smtp.messages();
    ASSERT_EQ(1u, messages.size());
    const testsupport::SmtpMessage& m = messages[0];
    EXPECT_EQ("PLAIN", m.authMechanism);
    EXPECT_EQ("palomine@example.com", m.mailFrom);
    EXPECT_EQ(std::vector<std::string>{"admin@example.com"}, m.rcptTo);
    std::string subject;
    std::string::size_type at = 0;
    const std::string header = m.header("Subject");
    // The subject may come as several encoded words "=?UTF-8?b?…?=". The base64 after each
    // 10-character prefix is decoded, and the pieces are joined in order.
    while ((at = header.find("=?UTF-8?b?", at)) != std::string::npos) {
        const std::string::size_type end = header.find("?=", at + 10);
        subject += testsupport::base64Decode(header.substr(at + 10, end - at - 10));
        at = end + 2;
    }
    EXPECT_EQ("[テスト] Palomine の同期処理で問題が発生しています", subject);
    std::string compact;
    // The body is base64 broken into lines, so CR and LF are dropped before decoding. The decoded
    // text then keeps its own CRLF line ends.
    for (char ch : m.body()) {
        if (ch != '\r' && ch != '\n') compact += ch;
    }
    EXPECT_EQ(
        "以下のユーザーの同期処理で問題が発生しています。\r\nログファイルを参照して詳細を確認してください。"
        "\r\n\r\n対象ユーザー: [-1] テスト送信",
        testsupport::base64Decode(compact));
}

TEST_F(AlertMailPage, TestMailNoticeTellsWhenNothingWasSent) {
    // Alerts off in the store: nothing sent, and the notice says so.
    Form f;
    f.enable = "FALSE";
    ASSERT_EQ(sjis("更新が完了しました。"), noticeOf(post(f.body())));
    // action_send alone, with no settings fields, works from the stored settings only.
    const CgiAnswer off = post("page=aam&action_send=send");
    EXPECT_TRUE(contains(noticeOf(off), sjis("送信されませんでした"))) << noticeOf(off);

    // Alerts on but no server at the address: the failure is reported, not a success.
    int port = 0;
    {
        // The server is created and destroyed in a scope. This leaves a port number with nothing
        // listening on it, so the connection attempt fails.
        testsupport::SmtpServer gone;
        port = gone.port();
    }
    f.enable = "TRUE";
    f.host = "127.0.0.1";
    f.port = std::to_string(port);
    ASSERT_EQ(sjis("更新が完了しました。"), noticeOf(post(f.body())));
    const CgiAnswer failed = post("page=aam&action_send=send");
    EXPECT_TRUE(contains(noticeOf(failed), sjis("失敗しました"))) << noticeOf(failed);
    // Besides the notice, the failure is written to the log with this fixed prefix.
    EXPECT_TRUE(contains(testsupport::readFile(site->cgi.logPath()), "Failed to send mail. ("));
}

// The mail server's name goes to a DNS server that never answers, with resolver settings that
// would wait 90 s (30 s a try, three tries): the test mail ends within the 30 s step limit of
// the connection, the page says it failed, and the sanitizer build reports nothing.
TEST_F(AlertMailPage, TestMailToANameThatIsNeverAnsweredFailsWithinOneStep) {
    Form f;
    f.host = "smtp.unanswered.loomway.test";
    ASSERT_EQ(sjis("更新が完了しました。"), noticeOf(post(f.body())));
    // The send runs inside storagetest::spawn. Any failed require throws a message with the
    // elapsed seconds and the program's error output, and the spawned run must end with exit code
    // 0.
    EXPECT_EQ(0, storagetest::exitCode(storagetest::spawn([&] {
        // Only localhost is resolvable locally, so the mail host's name must go to this DNS
        // server, which never answers. The resolver options alone would allow 30 s × 3 tries = 90
        // s.
        testsupport::UnansweredNameServer dns("127.0.0.1 localhost\n", "timeout:30 attempts:3");
        const auto started = std::chrono::steady_clock::now();
        const CgiAnswer a = post("page=aam&action_send=send");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        auto require = [&](bool ok, const std::string& what) {
            if (!ok) throw std::runtime_error(what + " (" + std::to_string(seconds) + " s)\n" + a.errors);
        };
        require(!a.timedOut && a.exitCode == 0, "the program did not end by itself");
        // 45 s lies above the 30 s step limit and well below the 90 s the resolver would wait.
        require(seconds < 45.0, "the answer took more than one step");
        require(contains(noticeOf(a), sjis("失敗しました")), "the page did not say that sending failed");
        require(dns.queries() > 0, "the name never reached the DNS server");
        // The program's error output must carry none of these sanitizer reports.
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
            require(!contains(a.errors, report), report);
        }
    })));
    // The log is read after the spawned run has ended. It must name the unanswered host with the
    // failure.
    const std::string log = testsupport::readFile(site->cgi.logPath());
    EXPECT_TRUE(contains(log, "Failed to send mail. (")) << log;
    EXPECT_TRUE(contains(log, "smtp.unanswered.loomway.test")) << log;
}

}  // namespace
