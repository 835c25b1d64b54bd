// The page templates: they parse once converted to Shift-JIS, use exactly the names the page
// code fills, escape every value for HTML except the two that are HTML themselves, and post
// the parameters the page code reads.
#include <gtest/gtest.h>

#include <ctemplate/template.h>
#include <ctemplate/template_cache.h>
#include <ctemplate/template_dictionary.h>

#include <map>
#include <set>
#include <string>

#include "deploy/Layout.h"
#include "foundation/StringUtil.h"
#include "tests/support/TempDir.h"

namespace {

// Directory the templates are read from as sources; the installed Shift-JIS copies are made from
// it by layOut and expanded from _pageDir instead.
const std::string kTemplateSource = std::string(PALOMINE_SOURCE_DIR) + "/web/templates";
// Holds the five characters HTML escaping replaces, so one value shows whether a variable was
// escaped: under :h it becomes &lt;x&quot;&#39;&amp;&gt;, which the escaping test searches for.
const std::string kHostile = "<x\"'&>";
// These two are filled with "<b>html</b>" and must be used with no modifier; that text has no
// "<x", so it never trips the unescaped-value check.
const std::set<std::string> kHtmlValues = {"PAGER", "TYPE"};  // set by the program as HTML

using Names = std::set<std::string>;

// Result of scan; a modifier entry is the text from the first colon on, such as ":h", or an empty
// string when the marker has no colon.
struct Markers {
    std::map<std::string, std::set<std::string>> variables;  // name -> modifiers used with it
    Names sections;
    Names includes;
};

// The markers of a template source (comments skipped).
Markers scan(const std::string& text) {
    // Each "{{" is paired with the next "}}"; for "{{#S}}a{{X:h}}{{/S}}" the result is sections
    // {S} and variables {X: {":h"}}.
    Markers m;
    for (auto open = text.find("{{"); open != std::string::npos; open = text.find("{{", open + 2)) {
        auto close = text.find("}}", open + 2);
        if (close == std::string::npos) {
            // An unclosed marker fails the calling test but still returns what was found before
            // it.
            ADD_FAILURE() << "unclosed marker at byte " << open;
            break;
        }
        std::string body = text.substr(open + 2, close - open - 2);
        // "{{}}" has no kind character and ends up as a variable with an empty name.
        char kind = body.empty() ? '\0' : body[0];
        if (kind == '!') {
            // Setting open to close makes the next search start past this comment's "}}".
            open = close;
            continue;
        }
        // The kind character is dropped so the opening and closing markers of one section give the
        // same name, and the set keeps it once.
        if (kind == '#' || kind == '/' || kind == '>') {
            body.erase(0, 1);
        }
        auto colon = body.find(':');
        std::string name = body.substr(0, colon);
        // A marker such as "X:h:j" keeps ":h:j" as a single modifier entry.
        std::string modifiers = colon == std::string::npos ? "" : body.substr(colon);
        if (kind == '#' || kind == '/') {
            m.sections.insert(name);
        } else if (kind == '>') {
            m.includes.insert(name);
        } else {
            // A variable used both escaped and unescaped collects two entries here, which the
            // escaping test rejects.
            m.variables[name].insert(modifiers);
        }
        open = close;
    }
    return m;
}

// The names of the form controls (input, select, textarea, button) of a template.
Names fieldNames(const std::string& text) {
    // Each ` name="` is traced back to the nearest '<' and the element name is cut at its first
    // space, so `<input type="text" name="uid">` gives "uid"; attributes like data-name don't
    // match because the space must come right before name.
    Names names;
    const std::string lead = " name=\"";
    for (auto at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        auto tag = text.rfind('<', at);
        std::string element = tag == std::string::npos ? "" : text.substr(tag + 1, at - tag - 1);
        element = element.substr(0, element.find(' '));
        // A name on any other element, such as a meta tag, is skipped.
        if (element != "input" && element != "select" && element != "textarea" && element != "button") {
            continue;
        }
        auto start = at + lead.size();
        auto end = text.find('"', start);
        if (end == std::string::npos) {
            // A name with no closing quote ends the scan with the names found so far.
            break;
        }
        names.insert(text.substr(start, end - start));
    }
    return names;
}

// Drops the modifiers so only the variable names are compared against the table.
Names keysOf(const std::map<std::string, std::set<std::string>>& map) {
    Names names;
    for (const auto& entry : map) {
        names.insert(entry.first);
    }
    return names;
}

// One row per template; each set is compared for equality, so a name in the template but not in
// the row fails as surely as a missing one.
struct Expected {
    const char* file;
    Names variables;
    Names sections;
    Names includes;
};

// Names shared by the two calendar forms; each form adds its own names through with().
const Names kCalendarForm = {"STATUS", "OAUTH_ENABLED", "STATUS_SYNC", "STATUS_STOP", "STATUS_DISABLED",
                             "TARGET_GOOGLE", "TARGET_CALDAV", "LABEL", "VALUE", "SELECTED", "AUTH_URL",
                             "GOOGLE_CALENDAR_ID", "CALENDAR_URL", "CALENDAR_ID", "CALENDAR_PASSWORD",
                             "VEL_USER_ID", "CGI_NAME"};

// base is taken by value, so the shared set stays unchanged between rows.
Names with(Names base, const Names& more) {
    base.insert(more.begin(), more.end());
    return base;
}

// The names each page fills: CGI_NAME is set in every page part by the page framework.
const std::vector<Expected>& expectedNames() {
    // Built once on the first call and returned by reference after that; the name test requires it
    // to have as many rows as requiredTemplates().
    static const std::vector<Expected> table = {
        {"loomway_html.tpl", {"TITLE"}, {"LOGOUT_BUTTON"}, {"CONTENTS"}},
        {"loomway_l.tpl", {"CGI_NAME", "MESSAGE"}, {}, {}},
        {"loomway_e.tpl", {"CGI_NAME", "MESSAGE", "BACK_PAGE", "OTHER_PARAMS"}, {"BUTTON_SECTION"}, {}},
        {"loomway_notice.tpl", {"CGI_NAME", "MESSAGE", "BACK_PAGE", "OTHER_PARAMS"}, {"BUTTON_SECTION"}, {}},
        {"loomway_am.tpl", {"CGI_NAME"}, {}, {}},
        {"loomway_aul.tpl",
         {"CGI_NAME", "VEL_USER_ID", "NO", "STATUS", "USER_NAME", "ACTIVE_CHECKED", "DEACTIVE_CHECKED",
          "GROUP_INFO", "PAGER", "PAGE_NO", "USER_COUNT", "GROUP_ID", "GROUP_ID_JSON", "GROUP_ID_ALL",
          "GROUP_ID_INDEPENDENT", "GROUP_QUERIES"},
         {"USERS_COLUMN"}, {}},
        {"loomway_ahl.tpl", {"CGI_NAME", "ERROR", "DATETIME", "TYPE", "CODE", "DETAIL", "PAGER"}, {"LOG_COLUMN"}, {}},
        {"loomway_uhl.tpl",
         {"CGI_NAME", "ERROR", "DATETIME", "TYPE", "CODE", "DETAIL", "PAGER", "BACK_PAGE", "OTHER_OPTIONS"},
         {"LOG_COLUMN"}, {}},
        {"loomway_aam.tpl",
         {"CGI_NAME", "SMTP_HOST", "SMTP_PORT", "SMTP_AUTH", "SMTP_USERNAME", "ALERT_FROM", "ALERT_TO",
          "SMTP_AUTH_CRAM_MD5_SELECTED", "SMTP_AUTH_CRAM_SHA1_SELECTED", "SMTP_AUTH_LOGIN_SELECTED",
          "SMTP_AUTH_PLAIN_SELECTED", "SMTP_AUTH_NONE_SELECTED", "SMTP_USE_TLS", "SMTP_USE_TLS_CHECKED",
          "SMTP_NOT_USE_TLS_CHECKED", "ALERT_ENABLE", "ALERT_ENABLE_CHECKED", "ALERT_DISABLE_CHECKED"},
         {}, {}},
        {"loomway_csi.tpl", with(kCalendarForm, {"NOTICE", "QOVOR"}),
         {"STATUS_WARNING", "IMMEDIATE_BUTTON", "TIMEZONE_ITEMS", "BACK_BUTTON", "NOBACK_BUTTON", "NOTICE_SECTION",
          "REPAIR_SECTION"},
         {}},
        {"loomway_acsi.tpl", with(kCalendarForm, {"USER_NAME"}), {"STATUS_WARNING", "IMMEDIATE_BUTTON", "TIMEZONE_ITEMS"},
         {}},
    };
    return table;
}

// Lays the tree out once for the whole file; the tests only read it.
class TemplateTest : public ::testing::Test {
protected:
    // Runs once before the first test: layOut installs the templates under a temporary "app"
    // directory and the tests expand the installed copies from its "page" directory.
    static void SetUpTestSuite() {
        _tmp = new testsupport::TempDir();
        Norvane::Deploy::LayoutOptions options;
        options.targetDir = *_tmp / "app";
        options.templateDir = kTemplateSource;
        _pageDir = Norvane::Deploy::layOut(options).productDir + "/page";
    }
    static void TearDownTestSuite() {
        // _tmp is set back to null after deletion so no test sees a freed pointer.
        delete _tmp;
        _tmp = nullptr;
    }

    // Always reads the source copy, so scan and fieldNames see the source text even when the
    // expansion uses the installed one.
    static std::string source(const std::string& name) { return testsupport::readFile(kTemplateSource + "/" + name); }

    // Expands `name` from `root` with a dictionary that sets every variable of the template
    // (hostile text, or harmless HTML for the HTML values) and shows every section.
    static std::string expandFilled(const std::string& root, const std::string& name) {
        // Each call has its own cache, so expansions from the source root and the installed root
        // never share loaded templates.
        ctemplate::TemplateCache cache;
        cache.SetTemplateRootDirectory(root);
        ctemplate::TemplateDictionary dict("test");
        fill(&dict, name);
        // The outer page includes CONTENTS; without an include dictionary naming a file the
        // include expands to nothing, so the error part is attached and filled the same way.
        if (name == "loomway_html.tpl") {
            ctemplate::TemplateDictionary* contents = dict.AddIncludeDictionary("CONTENTS");
            contents->SetFilename("loomway_e.tpl");
            fill(contents, "loomway_e.tpl");
        }
        std::string out;
        // DO_NOT_STRIP keeps all whitespace so the two expansions compare byte for byte; EXPECT
        // lets the loop go on to the other templates after one failure.
        EXPECT_TRUE(cache.ExpandWithData(name, ctemplate::DO_NOT_STRIP, &dict, nullptr, &out)) << name;
        return out;
    }

    // Names come from the source template, so installed expansions get the same values; only
    // CONTENTS gets an include dictionary.
    static void fill(ctemplate::TemplateDictionary* dict, const std::string& name) {
        Markers m = scan(source(name));
        for (const auto& v : m.variables) {
            dict->SetValue(v.first, kHtmlValues.count(v.first) ? std::string("<b>html</b>") : kHostile);
        }
        for (const auto& s : m.sections) {
            dict->ShowSection(s);
        }
    }

    static testsupport::TempDir* _tmp;
    static std::string _pageDir;
};

testsupport::TempDir* TemplateTest::_tmp = nullptr;
std::string TemplateTest::_pageDir;

}  // namespace

// With nothing set, sections stay hidden and variables are empty, yet each template must be found
// under the installed page directory, parse and give some text.
TEST_F(TemplateTest, EveryInstalledTemplateExpandsWithAnEmptyDictionary) {
    ctemplate::TemplateCache cache;
    ASSERT_TRUE(cache.SetTemplateRootDirectory(_pageDir));
    for (const auto& name : Norvane::Deploy::requiredTemplates()) {
        ctemplate::TemplateDictionary empty("empty");
        std::string out;
        EXPECT_TRUE(cache.ExpandWithData(name, ctemplate::DO_NOT_STRIP, &empty, nullptr, &out)) << name;
        EXPECT_FALSE(out.empty()) << name;
        // A "{{" left in the output is a marker ctemplate did not parse as one.
        EXPECT_EQ(out.find("{{"), std::string::npos) << name << ": an unparsed marker is left";
    }
}

// The filled values are plain ASCII, so any difference after converting the installed output back
// comes from the template text itself.
TEST_F(TemplateTest, ShiftJisTemplatesExpandToTheSameTextAsTheirSources) {
    for (const auto& name : Norvane::Deploy::requiredTemplates()) {
        std::string fromSource = expandFilled(kTemplateSource, name);
        std::string installed = expandFilled(_pageDir, name);
        EXPECT_EQ(ms932ToUtf8(installed), fromSource) << name;
    }
}

TEST_F(TemplateTest, TemplatesUseExactlyTheNamesThePagesFill) {
    // Stops here before any row is checked when the row count differs from the number of installed
    // templates.
    ASSERT_EQ(expectedNames().size(), Norvane::Deploy::requiredTemplates().size());
    for (const auto& e : expectedNames()) {
        Markers m = scan(source(e.file));
        EXPECT_EQ(keysOf(m.variables), e.variables) << e.file;
        EXPECT_EQ(m.sections, e.sections) << e.file;
        EXPECT_EQ(m.includes, e.includes) << e.file;
    }
}

// Checked in two ways: by reading the markers of the source, and by expanding the installed copy
// to confirm no raw "<x" appears and the escaped form does.
TEST_F(TemplateTest, EveryValueIsHtmlEscapedExceptTheHtmlOnes) {
    for (const auto& name : Norvane::Deploy::requiredTemplates()) {
        Markers m = scan(source(name));
        for (const auto& v : m.variables) {
            // An HTML value must appear only without a modifier, and every other value only with
            // ":h".
            const std::set<std::string> expected = {kHtmlValues.count(v.first) ? "" : ":h"};
            EXPECT_EQ(v.second, expected) << name << ": " << v.first;
        }
        std::string out = expandFilled(_pageDir, name);
        EXPECT_EQ(out.find("<x"), std::string::npos) << name << ": a value reached the page unescaped";
        EXPECT_NE(out.find("&lt;x&quot;&#39;&amp;&gt;"), std::string::npos) << name;
    }
    // The outer page with its part: the part's values are escaped as well.
    std::string page = expandFilled(_pageDir, "loomway_html.tpl");
    // Passes only when the expanded page holds エラー as Shift-JIS bytes, which also shows the text
    // of the included part was expanded into the page.
    EXPECT_NE(page.find(utf8ToMs932("エラー")), std::string::npos);
}

// Checks the source text, so markers stay unexpanded in both the field names and the required
// snippets, as in "status_{{VEL_USER_ID:h}}".
TEST_F(TemplateTest, FormsPostTheParametersThePagesRead) {
    struct Contract {
        const char* file;
        Names fieldNames;
        std::vector<std::string> mustContain;
    } contracts[] = {
        {"loomway_html.tpl", {"page"}, {R"(<meta charset="Shift_JIS">)", R"(name="page" value="logout")"}},
        {"loomway_l.tpl", {"page", "uid", "pass"},
         {R"(method="post" action="{{CGI_NAME:h}}")", R"(name="page" value="login")"}},
        {"loomway_csi.tpl",
         {"page", "sync", "status", "timezone", "target", "google_calendar_id", "calendar_url", "calendar_id",
          "calendar_password", "update"},
         {R"(name="page" value="cs")", R"(name="status" value="sync")", R"(name="target" value="caldav")",
          R"(name="update")", R"(name="sync")", R"(type: "json")"}},
        {"loomway_acsi.tpl",
         {"page", "uid", "sync", "status", "timezone", "target", "google_calendar_id", "calendar_url",
          "calendar_id", "calendar_password", "update"},
         {R"(name="page" value="acs")", R"(name="uid" value="{{VEL_USER_ID:h}}")", R"(name="status" value="sync")",
          R"(name="target" value="caldav")", R"(type: "json")"}},
        {"loomway_aul.tpl", {"page", "gid", "page_no", "status_{{VEL_USER_ID:h}}"},
         {R"(name="page" value="aul")", R"(value="active")", "function showUsers(gid, pageNo)", "&type=json",
          "answer.userCount", "answer.pager", "answer.users", "user.velUserId", "user.no", "user.status",
          "user.userName", "user.activeChecked", "user.deactiveChecked"}},
        {"loomway_aam.tpl",
         {"page", "alert_enable", "alert_from", "alert_to", "smtp_host", "smtp_port", "smtp_use_tls", "smtp_auth",
          "smtp_username", "smtp_password", "action_update", "action_send"},
         {R"(name="smtp_password" value="")", R"(value="NONE")", R"(value="CRAM_MD5")", R"(value="CRAM_SHA1")",
          R"(value="LOGIN")", R"(value="PLAIN")", R"(name="alert_enable" value="TRUE")",
          R"(name="smtp_use_tls" value="TRUE")"}},
    };
    for (const auto& c : contracts) {
        std::string text = source(c.file);
        // Field names must match exactly, so a new or renamed form control fails until its row is
        // updated.
        EXPECT_EQ(fieldNames(text), c.fieldNames) << c.file;
        for (const auto& s : c.mustContain) {
            EXPECT_NE(text.find(s), std::string::npos) << c.file << " lacks " << s;
        }
    }
}
