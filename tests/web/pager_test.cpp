// The page bar: which pages it shows, where "..." stands, what is a link, and that nothing from
// a request or a setting can leave its place in the HTML.
#include "web/Pager.h"

#include "foundation/Logger.h"
#include "foundation/Path.h"
#include "foundation/service/ServiceManager.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>

using Norvane::CGI::Pager;

namespace {

const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The bar in a short form: the separator " | " kept, every link written as "[N]", so a case
// reads like the bar a user sees. A link is `open` N `mid` N "</a>"; anything else that looks
// like markup fails the test.
std::string shorten(const std::string& bar, const std::string& open, const std::string& mid) {
    std::string out;
    size_t pos = 0;
    while (pos < bar.size()) {
        if (bar.compare(pos, open.size(), open) == 0) {
            size_t numberStart = pos + open.size();
            size_t numberEnd = bar.find_first_not_of("0123456789", numberStart);
            std::string number = bar.substr(numberStart, numberEnd - numberStart);
            std::string rest = mid + number + "</a>";
            EXPECT_EQ(bar.compare(numberEnd, rest.size(), rest), 0) << bar;
            out += "[" + number + "]";
            pos = numberEnd + rest.size();
        } else {
            EXPECT_NE(bar[pos], '<') << bar;
            out += bar[pos++];
        }
    }
    return out;
}

std::string shortenLinks(const std::string& bar, const std::string& base) {
    return shorten(bar, "<a href=\"" + base + "&page_no=", "\" class=\"pager_link\">");
}

std::string shortenScriptLinks(const std::string& bar, const std::string& group) {
    return shorten(bar, "<a href=\"javascript:void(0)\" onclick=\"showUsers('" + group + "','",
                   "')\" class=\"pager_link\">");
}

struct BarCase {
    int margin;
    std::int64_t current;
    std::int64_t count;
    const char* expected;  // links as [N], the current page plain
};

void PrintTo(const BarCase& c, std::ostream* os) {
    *os << "margin " << c.margin << ", page " << c.current << " of " << c.count;
}

class PagerBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(PagerBar, ShowsFirstLastWindowAndGaps) {
    const BarCase& c = GetParam();
    Pager pager(c.margin);
    pager.setBaseUrl("loomway.exe?page=uhl");
    EXPECT_EQ(shortenLinks(pager.createLinks(c.current, c.count), "loomway.exe?page=uhl"), c.expected)
        << "margin " << c.margin << ", page " << c.current << " of " << c.count;
    EXPECT_EQ(shortenScriptLinks(pager.createScriptLinks("all", c.current, c.count), "all"), c.expected)
        << "script links; margin " << c.margin << ", page " << c.current << " of " << c.count;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PagerBar,
    ::testing::Values(
        // The bars a user meets with the default margin.
        BarCase{2, 5, 10, " | [1] | ... | [3] | [4] | 5 | [6] | [7] | ... | [10] | "},
        BarCase{2, 1, 10, " | 1 | [2] | [3] | ... | [10] | "},
        BarCase{2, 10, 10, " | [1] | ... | [8] | [9] | 10 | "},
        // Page 1 or page n right beside the window: no "..." for an empty gap.
        BarCase{2, 4, 10, " | [1] | [2] | [3] | 4 | [5] | [6] | ... | [10] | "},
        BarCase{2, 7, 10, " | [1] | ... | [5] | [6] | 7 | [8] | [9] | [10] | "},
        // A gap of exactly one page shows "..." (the page is left out).
        BarCase{2, 5, 9, " | [1] | ... | [3] | [4] | 5 | [6] | [7] | ... | [9] | "},
        BarCase{2, 2, 3, " | [1] | 2 | [3] | "},
        BarCase{2, 1, 1, " | 1 | "},
        BarCase{2, 1, 2, " | 1 | [2] | "},
        // Margin 0: first, current, last page, "..." beside the current one where pages are gone.
        BarCase{0, 5, 10, " | [1] | ... | 5 | ... | [10] | "},
        BarCase{0, 2, 10, " | [1] | 2 | ... | [10] | "},
        BarCase{0, 1, 10, " | 1 | ... | [10] | "},
        BarCase{0, 1, 1, " | 1 | "},
        // A wide margin covers everything.
        BarCase{100, 3, 5, " | [1] | [2] | 3 | [4] | [5] | "},
        // A current page outside 1..n: every shown page is a link, page 1 and n always there.
        BarCase{2, 0, 10, " | [1] | [2] | ... | [10] | "},
        BarCase{2, -1, 10, " | [1] | ... | [10] | "},
        BarCase{2, 11, 10, " | [1] | ... | [9] | [10] | "},
        BarCase{2, 12, 10, " | [1] | ... | [10] | "},
        BarCase{2, 99, 10, " | [1] | [10] | "},
        // No rows: no bar, whatever the current page.
        BarCase{2, 1, 0, ""}, BarCase{2, 0, 0, ""}, BarCase{2, 7, 0, ""},
        BarCase{2, 1, -5, ""},
        // 64-bit page numbers: no overflow at the ends of the range, and no walk over
        // every page of a huge count.
        BarCase{2, 5000000000LL, 10000000000LL,
                " | [1] | ... | [4999999998] | [4999999999] | 5000000000 | [5000000001] | [5000000002] | ... | "
                "[10000000000] | "},
        BarCase{2, kMax, kMax,
                " | [1] | ... | [9223372036854775805] | [9223372036854775806] | 9223372036854775807 | "},
        BarCase{2, kMax - 1, kMax,
                " | [1] | ... | [9223372036854775804] | [9223372036854775805] | 9223372036854775806 | "
                "[9223372036854775807] | "},
        BarCase{2, 1, kMax, " | 1 | [2] | [3] | ... | [9223372036854775807] | "},
        BarCase{2, kMin, kMax, " | [1] | [9223372036854775807] | "},
        BarCase{2, kMin + 1, kMax, " | [1] | [9223372036854775807] | "},
        BarCase{2, kMax, 3, " | [1] | [3] | "},
        BarCase{2147483647, 2, 4, " | [1] | 2 | [3] | [4] | "}));

TEST(PagerLinks, OrdinaryLinkHasTheExactForm) {
    Pager pager(2);
    pager.setBaseUrl("loomway.exe?page=ahl");
    EXPECT_EQ(pager.createLinks(2, 2),
              " | <a href=\"loomway.exe?page=ahl&page_no=1\" class=\"pager_link\">1</a> | 2 | ");
}

TEST(PagerLinks, ScriptLinkHasTheExactForm) {
    Pager pager(2);
    EXPECT_EQ(pager.createScriptLinks("all", 1, 2),
              " | 1 | <a href=\"javascript:void(0)\" onclick=\"showUsers('all','2')\" class=\"pager_link\">2</a> | ");
}

// The group id comes from the request. Whatever it holds, the onclick attribute must end at
// our own closing quote and the script string at our own closing apostrophe.
struct GroupIdCase {
    const char* name;
    std::string groupId;
    std::string written;  // what stands between showUsers(' and ','
};

// Test names carry the case's name, not a dump of its bytes.
void PrintTo(const GroupIdCase& c, std::ostream* os) { *os << c.name; }

class PagerScriptEscape : public ::testing::TestWithParam<GroupIdCase> {};

TEST_P(PagerScriptEscape, GroupIdStaysInsideItsString) {
    const GroupIdCase& c = GetParam();
    Pager pager(2);
    std::string bar = pager.createScriptLinks(c.groupId, 2, 2);
    const std::string head = " | <a href=\"javascript:void(0)\" onclick=\"showUsers('";
    const std::string tail = "','1')\" class=\"pager_link\">1</a> | 2 | ";
    ASSERT_EQ(bar.compare(0, head.size(), head), 0) << bar;
    ASSERT_GE(bar.size(), head.size() + tail.size()) << bar;
    ASSERT_EQ(bar.compare(bar.size() - tail.size(), tail.size(), tail), 0) << bar;
    EXPECT_EQ(bar.substr(head.size(), bar.size() - head.size() - tail.size()), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PagerScriptEscape,
    ::testing::Values(
        GroupIdCase{"plain", "12", "12"},
        GroupIdCase{"apostrophe", "1');alert(1);('", "1\\&#39;);alert(1);(\\&#39;"},
        GroupIdCase{"quote", "1\" onmouseover=\"x", "1&quot; onmouseover=&quot;x"},
        GroupIdCase{"markup", "</a><script>x</script>", "&lt;/a&gt;&lt;script&gt;x&lt;/script&gt;"},
        GroupIdCase{"ampersand", "a&quot;b", "a&amp;quot;b"},
        // A trailing backslash would swallow our closing apostrophe if left alone.
        GroupIdCase{"backslash", "a\\", "a\\\\"},
        GroupIdCase{"backslash apostrophe", "\\'", "\\\\\\&#39;"},
        GroupIdCase{"line break", "a\r\nb", "a\\x0D\\x0Ab"},
        // Shift-JIS "ソ" is 0x83 0x5C: its second byte is a backslash only as a byte and is
        // copied unchanged; the apostrophe after it is escaped once.
        GroupIdCase{"sjis trail 5C", "\x83\x5C'", "\x83\x5C\\&#39;"},
        // "表" 0x95 0x5C and "能" 0x94 0x5C followed by a real backslash.
        GroupIdCase{"sjis then backslash", "\x95\x5C\x94\x5C\\", "\x95\x5C\x94\x5C\\\\"},
        // A byte sequence that is no assigned character becomes \ufffd, as the browser shows
        // it: a lone lead byte would otherwise swallow the backslash of the escape after it
        // (0x83 0x5C is ソ), and an unassigned pair ending in 0x5C would give the browser a
        // backslash of its own that cancels ours.
        GroupIdCase{"lone lead byte", "\x83'", "\\ufffd\\&#39;"},
        GroupIdCase{"lone lead before apostrophe", "\x81');alert(1);//", "\\ufffd\\&#39;);alert(1);//"},
        GroupIdCase{"unassigned pair ending in 5C", "\x82\x5C');alert(1);//",
                    "\\ufffd\\\\\\&#39;);alert(1);//"},
        GroupIdCase{"lead byte at end", "a\x83", "a\\ufffd"}),
    [](const ::testing::TestParamInfo<GroupIdCase>& info) {
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(PagerLinks, BaseAddressIsEscapedForTheAttribute) {
    Pager pager(2);
    pager.setBaseUrl("loomway.exe?page=auhl&uid=5\"><script>");
    EXPECT_EQ(pager.createLinks(2, 2),
              " | <a href=\"loomway.exe?page=auhl&amp;uid=5&quot;&gt;&lt;script&gt;&page_no=1\" "
              "class=\"pager_link\">1</a> | 2 | ");
}

TEST(PagerLinks, NegativeMarginCountsAsZero) {
    Pager pager(-3);
    EXPECT_EQ(pager.margin(), 0);
    EXPECT_EQ(shortenLinks(pager.createLinks(5, 10), ""), " | [1] | ... | 5 | ... | [10] | ");
}

// The margin setting: a whole decimal int of 0 or more; anything else gives 2 and one debug line.
class PagerMargin : public ::testing::Test {
protected:
    // The settings file is found below the base directory that the service manager holds.
    void SetUp() override {
        Logger::resetForTesting();
        savedRoot = Norvane::Service::serviceManager.rootPath;
        Norvane::Service::serviceManager.rootPath = dir.path();
    }
    void TearDown() override {
        Logger::resetForTesting();
        Norvane::Service::serviceManager.rootPath = savedRoot;
    }
    void writeSettings(const std::string& marginLine) {
        testsupport::writeFile(dir / "loomsync/bin/loomsync.ini",
                               "[SETTINGS]\nLOG_LEVEL=DEBUG\nFILE_PATH=loomway.log\n" + marginLine);
        Logger::configure(getPath(PathType::INI_FILE), "loomway.exe");
    }
    size_t badParamLines() const {
        std::string log = testsupport::readFile(dir / "loomsync/bin/loomway.log");
        size_t n = 0;
        for (size_t p = log.find("bad param(KEY_HISTORY_PAGER_MARGIN): "); p != std::string::npos;
             p = log.find("bad param(KEY_HISTORY_PAGER_MARGIN): ", p + 1))
            ++n;
        return n;
    }
    testsupport::TempDir dir;
    std::string savedRoot;
};

TEST_F(PagerMargin, SettingTextTable) {
    writeSettings("");
    struct {
        std::string text;
        int margin;
    } cases[] = {{"3", 3},   {"0", 0},    {"+4", 4},   {"-0", 0},  {"2147483647", 2147483647},
                 {"", 2},    {"abc", 2},  {"3x", 2},   {" 3", 2},  {"3 ", 2},
                 {"3.0", 2}, {"-", 2},    {"+", 2},    {"-1", 2},  {"0x10", 2},
                 {"2147483648", 2},       {"99999999999999999999", 2}};
    for (const auto& c : cases) {
        size_t before = badParamLines();
        EXPECT_EQ(Norvane::CGI::pagerMarginFromText(c.text), c.margin) << "'" << c.text << "'";
        std::string log = testsupport::readFile(dir / "loomsync/bin/loomway.log");
        if (c.margin == 2 && c.text != "2") {
            EXPECT_EQ(badParamLines(), before + 1) << "'" << c.text << "'";
            EXPECT_NE(log.find("bad param(KEY_HISTORY_PAGER_MARGIN): " + c.text + " "), std::string::npos)
                << "'" << c.text << "'";
        } else {
            EXPECT_EQ(badParamLines(), before) << "'" << c.text << "'";
        }
    }
}

TEST_F(PagerMargin, PagerReadsTheSettingsFile) {
    writeSettings("HISTORY_PAGER_MARGIN=0\n");
    EXPECT_EQ(Norvane::CGI::getPagerMargin(), 0);
    EXPECT_EQ(Pager().margin(), 0);
    EXPECT_EQ(badParamLines(), 0u);
}

TEST_F(PagerMargin, MissingOrBadSettingGivesTwoWithOneLine) {
    writeSettings("HISTORY_PAGER_MARGIN=abc\n");
    EXPECT_EQ(Pager().margin(), 2);
    EXPECT_EQ(badParamLines(), 1u);
    writeSettings("");
    EXPECT_EQ(Pager().margin(), 2);
    EXPECT_EQ(badParamLines(), 2u);
}

TEST_F(PagerMargin, MissingSettingsFileGivesTwo) {
    EXPECT_EQ(Norvane::CGI::getPagerMargin(), 2);
}

}  // namespace
