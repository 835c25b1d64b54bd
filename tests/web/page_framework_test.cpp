// The page framework: JSON result answers, the page generator with the outer template and the
// page's part, the login and error pages on the real templates, template failures, and the
// settings getter.
#include <gtest/gtest.h>
#include <picojson.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "foundation/StringUtil.h"
#include "foundation/service/ServiceManager.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/TempDir.h"
#include "web/PageController.h"
#include "web/PageGenerator.h"
#include "web/page/Error.h"
#include "web/page/LoginPageController.h"
#include "tests/support/TestText.h"

using Norvane::CGI::PageContents;
using Norvane::CGI::PageController;

namespace {

using testsupport::sjis;

using testsupport::contains;

// Points the service manager (and so every install-tree path) at a base directory for the
// life of the object.
class ScopedRoot {
public:
    explicit ScopedRoot(const std::string& root) : _previous(Norvane::Service::ServiceManager::instance().rootPath) {
        Norvane::Service::ServiceManager::instance().rootPath = root;
    }
    ~ScopedRoot() { Norvane::Service::ServiceManager::instance().rootPath = _previous; }

private:
    std::string _previous;
};

// A page that fills its part from a script of values, sections and rows.
class ScriptedPage : public PageController {
public:
    std::string templateFile = "part.tpl";
    std::map<std::string, std::string> values;
    std::vector<std::string> sections;
    std::vector<std::map<std::string, std::string>> rows;

    void assign(boost::shared_ptr<PageContents> contents) override {
        contents->setTemplateFile(templateFile);
        for (const auto& kv : values) contents->setValue(kv.first, kv.second);
        for (const auto& s : sections) contents->showSection(s);
        for (const auto& row : rows) contents->addSection("ROW", row);
    }
};

}  // namespace

TEST(JsonResult, SuccessAndEscapedErrors) {
    EXPECT_EQ("{\"status\":\"success\"}", Norvane::CGI::createJsonResult(""));
    EXPECT_EQ("Content-Type: application/json; charset=Shift-JIS", Norvane::CGI::jsonContentType());

    struct Case {
        std::string message;
        std::string expectedBody;  // the escaped message between the quotes
    } cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\\\slash"},
        {"line\nfeed\t\x01", "line\\u000afeed\\u0009\\u0001"},
        // Shift-JIS characters whose second byte is 0x5C stay as they are.
        {sjis("ソ表能十"), sjis("ソ表能十")},
        {sjis("エラー：\"表\""), sjis("エラー：") + "\\\"" + sjis("表") + "\\\""},
        // A lead byte without its trail byte is no character: U+FFFD, and the quote after it
        // is still escaped.
        {std::string("\x83\""), std::string("\\ufffd\\\"")},
        // An unassigned pair ending in 0x5C (a backslash for the browser): U+FFFD, then the
        // backslash escaped on its own.
        {std::string("\x82\x5c\""), std::string("\\ufffd\\\\\\\"")},
    };
    for (const Case& c : cases) {
        const std::string json = Norvane::CGI::createJsonResult(c.message);
        EXPECT_EQ("{\"status\":\"error\",\"message\":\"" + c.expectedBody + "\"}", json);
        // Still one valid JSON value whose message reads back the same (checked in UTF-8).
        if (c.message[0] == '\x83' || c.message[0] == '\x82') continue;  // no UTF-8 form
        picojson::value v;
        const std::string error = picojson::parse(v, ms932ToUtf8(json));
        ASSERT_TRUE(error.empty()) << error << " in " << json;
        EXPECT_EQ("error", v.get("status").to_str());
        EXPECT_EQ(ms932ToUtf8(c.message), v.get("message").to_str());
    }
}

class PageGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        pageDir = dir / "loomsync/page";
        testsupport::writeFile(pageDir + "/loomway_html.tpl",
                               "T={{TITLE:h}}|{{#LOGOUT_BUTTON}}LOGOUT{{/LOGOUT_BUTTON}}|{{>CONTENTS}}|end");
        testsupport::writeFile(pageDir + "/part.tpl",
                               "N={{CGI_NAME:h}};V={{V:h}};R={{RAW}};{{#S}}S-shown{{/S}};"
                               "{{#ROW}}[{{A:h}}/{{B:h}}]{{/ROW}}");
    }

    testsupport::TempDir dir;
    ScopedRoot root{dir.path()};
    std::string pageDir;
};

TEST_F(PageGeneratorTest, OuterPageCarriesTitleLogoutAndPagePart) {
    ScriptedPage page;
    page.values = {{"V", "<a href=\"x\">&'"}, {"RAW", "<b>bar</b>"}};
    page.sections = {"S"};
    page.rows = {{{"A", "1"}, {"B", "x<y"}}, {{"A", "2"}}};
    page.output();

    EXPECT_EQ("Content-Type: text/html; charset=Shift_JIS", page.getHeader());
    EXPECT_EQ("T=" + sjis("カレンダー同期") + "|LOGOUT|N=loomway.exe;V=&lt;a href=&quot;x&quot;&gt;&amp;&#39;;"
              "R=<b>bar</b>;S-shown;[1/x&lt;y][2/]|end",
              page.getBody());
}

TEST_F(PageGeneratorTest, LogoutSectionFollowsTheFlagAndUnsetValuesStayEmpty) {
    ScriptedPage page;
    page.setShowLogout(false);
    page.output();
    EXPECT_EQ("T=" + sjis("カレンダー同期") + "||N=loomway.exe;V=;R=;;|end", page.getBody());
}

TEST_F(PageGeneratorTest, TemplatesAreReadFromTheCurrentInstallTree) {
    // A second tree in the same process must not be served the first tree's templates.
    ScriptedPage first;
    first.output();
    testsupport::TempDir other;
    testsupport::writeFile(other / "loomsync/page/loomway_html.tpl", "OTHER {{>CONTENTS}}");
    testsupport::writeFile(other / "loomsync/page/part.tpl", "part2");
    ScopedRoot otherRoot(other.path());
    ScriptedPage second;
    second.output();
    EXPECT_EQ("OTHER part2", second.getBody());
}

void expectTemplateFailure(ScriptedPage& page) {
    try {
        page.output();
        ADD_FAILURE() << "no exception";
    } catch (const Norvane::CGI::TemplateException& e) {
        EXPECT_EQ(sjis("画面を表示できませんでした。"), e._message);
    }
}

TEST_F(PageGeneratorTest, MissingPagePartRaisesInsteadOfAPartialPage) {
    ScriptedPage page;
    page.templateFile = "no-such-part.tpl";
    expectTemplateFailure(page);
}

TEST_F(PageGeneratorTest, MissingOuterPageRaisesInsteadOfAnEmptyPage) {
    std::remove((pageDir + "/loomway_html.tpl").c_str());
    ScriptedPage page;
    expectTemplateFailure(page);
}

// The real templates, laid out and converted to Shift-JIS by the layout tool.
class RealTemplatesTest : public ::testing::Test {
protected:
    testsupport::CgiRunner tree{[] {
        testsupport::CgiRunnerOptions o;
#ifdef LOOMWAY_PROGRAM
        o.program = LOOMWAY_PROGRAM;
        o.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
#endif
        return o;
    }()};
    ScopedRoot root{tree.appDir()};
};

TEST_F(RealTemplatesTest, LoginPageWithoutMessage) {
    Norvane::CGI::Page::LoginPageController page("");
    page.setShowLogout(false);
    page.execute();
    page.output();
    const std::string body = page.getBody();
    EXPECT_EQ("Content-Type: text/html; charset=Shift_JIS", page.getHeader());
    EXPECT_TRUE(contains(body, "<title>" + sjis("カレンダー同期") + "</title>"));
    EXPECT_TRUE(contains(body, "action=\"loomway.exe\""));
    EXPECT_TRUE(contains(body, "name=\"page\" value=\"login\""));
    EXPECT_TRUE(contains(body, "name=\"uid\""));
    EXPECT_TRUE(contains(body, "name=\"pass\""));
    EXPECT_TRUE(contains(body, "role=\"alert\"></div>")) << "MESSAGE must stay unset";
    EXPECT_FALSE(contains(body, "value=\"logout\""));
}

TEST_F(RealTemplatesTest, LoginPageMessageIsEscaped) {
    Norvane::CGI::Page::LoginPageController page(sjis("認証に失敗しました") + "<i>");
    page.setShowLogout(false);
    page.output();
    EXPECT_TRUE(contains(page.getBody(), "role=\"alert\">" + sjis("認証に失敗しました") + "&lt;i&gt;</div>"));
}

TEST_F(RealTemplatesTest, ErrorPageShowsEscapedMessageAndLogoutButton) {
    Norvane::CGI::Page::Error page(sjis("表示できません") + "<script>alert(1)</script>");
    page.output();
    const std::string body = page.getBody();
    EXPECT_TRUE(contains(body, sjis("表示できません") + "&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_FALSE(contains(body, "<script>alert(1)"));
    EXPECT_TRUE(contains(body, "value=\"logout\""));
    EXPECT_FALSE(contains(body, sjis("戻る"))) << "the back button is the pages' choice";
}

TEST_F(RealTemplatesTest, SettingsOfSectionSettings) {
    testsupport::writeFile(tree.settingsPath(),
                           "LOG_LEVEL=ERROR\n[SETTINGS]\nHISTORY_PAGER_MARGIN=3\n[OTHER]\nONLY_ELSEWHERE=1\n");
    EXPECT_EQ("3", Norvane::CGI::getSetting("HISTORY_PAGER_MARGIN"));
    EXPECT_EQ("", Norvane::CGI::getSetting("ONLY_ELSEWHERE"));
    EXPECT_EQ("", Norvane::CGI::getSetting("NO_SUCH_KEY"));
    std::remove(tree.settingsPath().c_str());
    EXPECT_EQ("", Norvane::CGI::getSetting("HISTORY_PAGER_MARGIN"));
}

// Every variable of the page templates is escaped for HTML, except the values that are HTML
// themselves: the page bar and the history type.
TEST(TemplateSources, EveryVariableIsHtmlEscapedExceptHtmlValues) {
    const std::string dir = std::string(PALOMINE_SOURCE_DIR) + "/web/templates/";
    const std::set<std::string> htmlValues = {"PAGER", "TYPE"};
    int variables = 0;
    for (const char* name : {"loomway_html.tpl", "loomway_l.tpl", "loomway_e.tpl", "loomway_notice.tpl",
                             "loomway_am.tpl", "loomway_aul.tpl", "loomway_ahl.tpl", "loomway_uhl.tpl",
                             "loomway_aam.tpl", "loomway_csi.tpl", "loomway_acsi.tpl"}) {
        const std::string text = testsupport::readFile(dir + name);
        ASSERT_FALSE(text.empty()) << name;
        for (std::string::size_type open = text.find("{{"); open != std::string::npos;
             open = text.find("{{", open + 2)) {
            std::string::size_type close = text.find("}}", open + 2);
            ASSERT_NE(std::string::npos, close) << name;
            std::string inside = text.substr(open + 2, close - open - 2);
            if (inside.empty() || std::string("#/>!%").find(inside[0]) != std::string::npos) continue;
            ++variables;
            if (htmlValues.count(inside)) continue;
            EXPECT_TRUE(inside.size() > 2 && inside.compare(inside.size() - 2, 2, ":h") == 0)
                << name << ": {{" << inside << "}} is not escaped with :h";
        }
    }
    EXPECT_GT(variables, 20);
    // The outer page and the two parts this framework fills use the names it sets.
    const std::string outer = testsupport::readFile(dir + "loomway_html.tpl");
    for (const char* needed : {"{{TITLE:h}}", "{{#LOGOUT_BUTTON}}", "{{>CONTENTS}}"}) {
        EXPECT_TRUE(contains(outer, needed)) << needed;
    }
    const std::string login = testsupport::readFile(dir + "loomway_l.tpl");
    for (const char* needed : {"{{CGI_NAME:h}}", "{{MESSAGE:h}}"}) EXPECT_TRUE(contains(login, needed)) << needed;
    EXPECT_TRUE(contains(testsupport::readFile(dir + "loomway_e.tpl"), "{{MESSAGE:h}}"));
}
