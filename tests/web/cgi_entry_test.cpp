// The built loomway program run as the web server runs it: one process per request, in a
// laid-out install tree. Every request, bad ones included, ends with exit code 0 and one whole
// answer: header lines, an empty line, a body; never a crash, a hang or an empty answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/StringUtil.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/TestText.h"

using testsupport::CgiAnswer;
using testsupport::CgiRequest;
using testsupport::CgiRunner;

namespace {

using testsupport::sjis;

using testsupport::contains;

// Builds runner options from the two program paths fixed at build time; every other field keeps
// its CgiRunnerOptions default, and the test without an install tree changes only layOut.
testsupport::CgiRunnerOptions options() {
    testsupport::CgiRunnerOptions o;
    o.program = LOOMWAY_PROGRAM;
    o.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
    return o;
}

// The common form of every answer.
void expectWholeHtmlAnswer(const CgiAnswer& a, const std::string& context) {
    // Loops call this helper once per case, so the trace tags every failure below with the name of
    // the case.
    SCOPED_TRACE(context);
    EXPECT_FALSE(a.timedOut);
    EXPECT_EQ(0, a.signal);
    // Standard error of the process is printed only when the exit code check fails.
    EXPECT_EQ(0, a.exitCode) << a.errors;
    // Without the empty line the answer cannot be split into headers and body, so the helper stops
    // here rather than report follow-on failures; only the first 300 bytes are printed to keep the
    // message short.
    ASSERT_TRUE(a.hasEmptyLine) << a.output.substr(0, 300);
    ASSERT_FALSE(a.headers.empty());
    // The content type must be the last header line: cookie lines, when there are any, come before
    // it.
    EXPECT_EQ("Content-Type: text/html; charset=Shift_JIS", a.headers.back());
    EXPECT_EQ(1u, a.headerValues("Content-Type").size());
    // With no Status, Location or Content-Length header the web server sends its default status,
    // so every outcome, errors included, reaches the browser as an ordinary HTML page and not as a
    // redirect or an error status.
    for (const char* forbidden : {"Status", "Location", "Content-Length"}) {
        EXPECT_TRUE(a.headerValues(forbidden).empty()) << forbidden;
    }
    // Position 0 proves that no byte, such as a log line echoed to standard output, comes before
    // the first header line.
    EXPECT_EQ(0u, a.output.find(a.headers.front())) << "nothing before the header";
    // A body of more than 20 bytes that ends in a line feed and holds the closing html tag rules
    // out an empty or cut-off page.
    EXPECT_GT(a.body.size(), 20u);
    EXPECT_EQ('\n', a.body.back());
    EXPECT_TRUE(contains(a.body, "</html>"));
}

// Recognises the login form by its hidden page=login field.
bool isLoginPage(const CgiAnswer& a) { return contains(a.body, "name=\"page\" value=\"login\""); }

// Returns the text between the first alert box opening and the next closing div. An empty string
// means the box is there but empty, as on the plain login page; "(no message box)" means there is
// no box at all.
std::string errorMessageOf(const CgiAnswer& a) {
    const std::string open = "role=\"alert\">";
    std::string::size_type start = a.body.find(open);
    if (start == std::string::npos) return "(no message box)";
    start += open.size();
    // If no closing div follows, find answers npos and substr keeps the rest of the body.
    return a.body.substr(start, a.body.find("</div>", start) - start);
}

}  // namespace

TEST(LoomwayProgram, LoginPageForAPlainRequest) {
    CgiRunner cgi(options());
    CgiAnswer a = cgi.run(CgiRequest::get());
    expectWholeHtmlAnswer(a, "GET");
    // A plain GET answer has exactly one header line.
    EXPECT_EQ(std::vector<std::string>{"Content-Type: text/html; charset=Shift_JIS"}, a.headers);
    EXPECT_TRUE(isLoginPage(a));
    EXPECT_TRUE(contains(a.body, "<title>" + sjis("カレンダー同期") + "</title>"));
    EXPECT_TRUE(contains(a.body, sjis("ログイン名")));
    EXPECT_EQ("", errorMessageOf(a));
    // The log names the process and never holds the password of a login attempt.
    CgiAnswer posted = cgi.run(CgiRequest::post("page=login&uid=taro&pass=Secret-Pa55"));
    // Only the exit code is checked for the POST; what matters is the log it leaves.
    EXPECT_EQ(0, posted.exitCode);
    // The log file now holds the lines of both runs, so the password check below covers the POST.
    const std::string log = testsupport::readFile(cgi.logPath());
    EXPECT_TRUE(contains(log, "[loomway.exe]"));
    EXPECT_TRUE(contains(log, "CGI::initialize()"));
    EXPECT_FALSE(contains(log, "Secret-Pa55"));
}

TEST(LoomwayProgram, BadRequestsGetTheLoginOrTheErrorPage) {
    CgiRunner cgi(options());
    // The expected messages are Shift_JIS bytes, compared exactly as they appear in the alert box.
    const std::string badRequest = sjis("リクエストの内容が正しくありません。");
    const std::string loginFailed = sjis("認証に失敗しました");
    // Each case expects either the login page, with an empty alert box or the refused-login
    // message, or a page that is not the login page and carries the bad-request message.
    struct Case {
        const char* name;
        // The zero-byte body needs the explicit length 24, because the literal constructor alone
        // stops at the NUL. 18446744073709551617 is 2^64 + 1, past any 64-bit unsigned value. The
        // 1 MiB case sends 13 bytes more than 1048576. The truncated case claims 4000 bytes but
        // sends 16.
        CgiRequest request;
        // A POST without CONTENT_LENGTH still reaches the login and is refused there, unlike the
        // bad lengths, which never reach the login page.
        bool loginPage;
        std::string message;
    } cases[] = {
        {"unknown page code", CgiRequest::get("page=nothing"), true, ""},
        {"unknown method", CgiRequest::get("page=cs").set("REQUEST_METHOD", "DELETE"), true, ""},
        {"no method", CgiRequest::get("page=cs").unset("REQUEST_METHOD"), true, ""},
        {"malformed percent-encoding", CgiRequest::get("page=%zz%&uid=%e3%81&pass=%"), true, ""},
        {"items without =", CgiRequest::get("&&&==&page"), true, ""},
        {"bad cookie", CgiRequest::get().cookie(";;=;sync_session"), true, ""},
        {"unknown session", CgiRequest::get("page=cs").cookie("sync_session=00000000-0000-0000-0000-000000000000"),
         true, ""},
        {"POST without CONTENT_LENGTH", CgiRequest::post("page=login&uid=a&pass=b").unset("CONTENT_LENGTH"), true,
         loginFailed},
        {"POST login refused", CgiRequest::post("page=login&uid=a&pass=b"), true, loginFailed},
        {"POST with a zero byte", CgiRequest::post(std::string("page=login\0&uid=a&pass=b", 24)), true, loginFailed},
        {"CONTENT_LENGTH letters", CgiRequest::post("page=login").set("CONTENT_LENGTH", "abc"), false, badRequest},
        {"CONTENT_LENGTH negative", CgiRequest::post("page=login").set("CONTENT_LENGTH", "-10"), false, badRequest},
        {"CONTENT_LENGTH huge", CgiRequest::post("page=login").set("CONTENT_LENGTH", "18446744073709551617"), false,
         badRequest},
        {"body over 1 MiB", CgiRequest::post("page=login&x=" + std::string(1048576, 'x')), false, badRequest},
        {"truncated body", CgiRequest::post("page=login&uid=a").set("CONTENT_LENGTH", "4000"), false, badRequest},
    };
    // All cases share one install tree; each request runs in its own process against the same
    // files.
    for (const Case& c : cases) {
        CgiAnswer a = cgi.run(c.request);
        expectWholeHtmlAnswer(a, c.name);
        EXPECT_EQ(c.loginPage, isLoginPage(a)) << c.name;
        EXPECT_EQ(c.message, errorMessageOf(a)) << c.name;
    }
}

TEST(LoomwayProgram, MissingTemplatesStillGiveAnAnswer) {
    struct Case {
        const char* name;
        std::vector<std::string> remove;
        bool errorPart;  // the error part is still there
    } cases[] = {
        {"login part missing", {"loomway_l.tpl"}, true},
        {"login and error parts missing", {"loomway_l.tpl", "loomway_e.tpl"}, false},
        {"outer page missing", {"loomway_html.tpl"}, false},
    };
    // A fresh CgiRunner per case gives each case an untouched install tree, because removed files
    // stay removed.
    for (const Case& c : cases) {
        CgiRunner cgi(options());
        // The ASSERT on a 0 result from remove proves that each named template existed in the
        // laid-out page directory.
        for (const std::string& name : c.remove) ASSERT_EQ(0, std::remove((cgi.pageDir() + "/" + name).c_str()));
        CgiAnswer a = cgi.run(CgiRequest::get());
        expectWholeHtmlAnswer(a, c.name);
        // Every case falls back to the same could-not-show text.
        EXPECT_TRUE(contains(a.body, sjis("画面を表示できませんでした。"))) << c.name;
        // The error heading appears only while the error template is usable. With the outer page
        // gone the heading is missing, even though the error template is still on disk.
        EXPECT_EQ(c.errorPart, contains(a.body, "<h2>" + sjis("エラー") + "</h2>")) << c.name;
    }
}

TEST(LoomwayProgram, UnreadableTemplateStillGivesAnAnswer) {
    // A directory where the template file should be cannot be read by anyone, root included
    // (CI runs as root); a file without read permission only by other users.
    {
        CgiRunner cgi(options());
        const std::string part = cgi.pageDir() + "/loomway_l.tpl";
        ASSERT_EQ(0, std::remove(part.c_str()));
        // A directory in place of the file makes reading it fail for every user.
        ASSERT_EQ(0, mkdir(part.c_str(), 0755));
        CgiAnswer a = cgi.run(CgiRequest::get());
        expectWholeHtmlAnswer(a, "login part is a directory");
        EXPECT_TRUE(contains(a.body, "\x89\xe6\x96\xca\x82\xf0\x95\x5c\x8e\xa6\x82\xc5\x82\xab\x82\xdc\x82\xb9"
                                     "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42"))  // 画面を表示できませんでした。
            << a.body;
    }
    // A mode of 0 blocks only users other than root, so this case runs only under a non-zero
    // effective uid.
    if (geteuid() != 0) {
        CgiRunner cgi(options());
        ASSERT_EQ(0, chmod((cgi.pageDir() + "/loomway_l.tpl").c_str(), 0));
        CgiAnswer a = cgi.run(CgiRequest::get());
        expectWholeHtmlAnswer(a, "unreadable login part");
        EXPECT_TRUE(contains(a.body, sjis("画面を表示できませんでした。")));
    }
}

TEST(LoomwayProgram, MissingSettingsFileStillShowsTheLoginPage) {
    CgiRunner cgi(options());
    // The ASSERT proves that the laid-out tree had a settings file to remove.
    ASSERT_EQ(0, std::remove(cgi.settingsPath().c_str()));
    CgiAnswer a = cgi.run(CgiRequest::get());
    expectWholeHtmlAnswer(a, "no settings file");
    EXPECT_TRUE(isLoginPage(a));
    // Without settings, a login attempt is refused with the same message as a wrong password.
    a = cgi.run(CgiRequest::post("page=login&uid=a&pass=b"));
    expectWholeHtmlAnswer(a, "no settings file, login");
    EXPECT_EQ(sjis("認証に失敗しました"), errorMessageOf(a));
}

TEST(LoomwayProgram, NoInstallTreeAtAll) {
    testsupport::CgiRunnerOptions o = options();
    // With layOut false the program runs in an empty directory, with no templates, no settings and
    // no data.
    o.layOut = false;
    CgiRunner cgi(o);
    CgiAnswer a = cgi.run(CgiRequest::get());
    expectWholeHtmlAnswer(a, "empty directory");
    EXPECT_TRUE(contains(a.body, sjis("画面を表示できませんでした。")));
}

TEST(LoomwayProgram, BaseDirectoryComesFromArgv0) {
    CgiRunner cgi(options());
    // A relative argv[0] from the program's own directory (as the web server starts it).
    CgiAnswer a = cgi.run(CgiRequest::get(), "./loomway.exe", cgi.appDir());
    expectWholeHtmlAnswer(a, "relative argv0");
    EXPECT_TRUE(isLoginPage(a));
    // The same from another working directory.
    testsupport::TempDir elsewhere;
    // From an unrelated working directory with an absolute argv[0] the login page is still found,
    // so templates are located from argv[0] and not from the working directory.
    a = cgi.run(CgiRequest::get(), cgi.programPath(), elsewhere.path());
    expectWholeHtmlAnswer(a, "absolute argv0");
    EXPECT_TRUE(isLoginPage(a));
}

TEST(LoomwayProgram, LoggerEchoNeverMixesIntoTheAnswer) {
    CgiRunner cgi(options());
    std::string settings = testsupport::readFile(cgi.settingsPath());
    const std::string off = "LOG_DISPLAY=false";
    // Checks that the laid-out settings hold the off switch, so the replace below has a target.
    ASSERT_NE(std::string::npos, settings.find(off));
    settings.replace(settings.find(off), off.size(), "LOG_DISPLAY=true");
    testsupport::writeFile(cgi.settingsPath(), settings);

    CgiAnswer a = cgi.run(CgiRequest::get("page=cs"));
    expectWholeHtmlAnswer(a, "LOG_DISPLAY=true");
    // Turning the echo on must add no header lines and no bytes before them.
    EXPECT_EQ(std::vector<std::string>{"Content-Type: text/html; charset=Shift_JIS"}, a.headers);
    EXPECT_TRUE(isLoginPage(a));
    EXPECT_TRUE(contains(a.errors, "CGI::initialize()")) << "the echo goes to standard error";
}
