// The history pages "ahl" (system history, administrators), "auhl" (any user's history,
// administrators) and "uhl" (the user's own history) through the built program. A fixture plays
// the synchronisation service: it writes history rows into this month's and last month's files
// of the install tree, with local times, as the service does.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "foundation/db/Log.h"
#include "tests/support/LocalMonths.h"
#include "tests/web/LoginTestSupport.h"
#include "web/page/HistoryRows.h"

using logintest::contains;
using logintest::sjis;
using testsupport::CgiAnswer;

namespace {

using testsupport::realMonths;

namespace fs = boost::filesystem;
namespace Page = Norvane::CGI::Page;

// Groupware user ids of the demo data.
constexpr int SUZUKI = 2;
constexpr int TANAKA = 3;

// Local time `secondsAgo` ago as "%Y-%m-%d %H:%M:%S" (stored) and "%Y/%m/%d %H:%M:%S" (shown).
std::string localTimeText(long secondsAgo, const char* format) {
    // localtime_r fills the caller's tm. Both formats give 19 characters, so the 32-byte buffer is
    // enough.
    std::time_t when = std::time(nullptr) - secondsAgo;
    struct tm tm = {};
    localtime_r(&when, &tm);
    char text[32];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// Seconds east of UTC of this process's zone.
long utcOffsetSeconds() {
    std::time_t now = std::time(nullptr);
    struct tm tm = {};
    localtime_r(&now, &tm);
    // tm_gmtoff includes daylight saving in effect now; for UTC+9 it is 32400.
    return tm.tm_gmtoff;
}

// Makes an SQL string literal by doubling each single quote, so it's becomes 'it''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// One history row as the synchronisation service writes it.
struct Row {
    int userId;   // 0: about no user (NULL)
    int type;
    // Decides the shown type text and the error class: 30 and 40 give the info text, 50 and 60 the
    // error text, and other values a blank cell.
    int level;
    std::string updated;  // stored update time, local "%Y-%m-%d %H:%M:%S"
    std::string code;
    std::string message;
};

// Plays the synchronisation service on one history file (P/data/log/yyyymm/<name>).
class HistoryFile {
public:
    // Creates the month directory and the log table before any write.
    explicit HistoryFile(const std::string& path) : _path(path) {
        fs::create_directories(fs::path(path).parent_path());
        storagetest::createLogTable(_path);
    }
    void write(const std::vector<Row>& rows) const {
        // All rows go in one transaction with a fixed status of 10 and a fixed process name;
        // register and update times both take the row's local time.
        std::string sql = "BEGIN;";
        for (const Row& r : rows) {
            sql += "INSERT INTO log(status,user_id,type,level,code,message,register_datetime,update_datetime,process) "
                   "VALUES(10," +
                   (r.userId > 0 ? std::to_string(r.userId) : std::string("NULL")) + "," + std::to_string(r.type) +
                   "," + std::to_string(r.level) + "," + quoted(r.code) + "," + quoted(r.message) + "," +
                   quoted(r.updated) + "," + quoted(r.updated) + ",'loomsync_sv.exe');";
        }
        storagetest::exec(_path, sql + "COMMIT;");
    }

private:
    std::string _path;
};

// A row shown by a history page.
struct ShownRow {
    std::string errorClass;
    std::string datetime;
    std::string type;
    std::string code;
    std::string detail;
};

// Finds open from at, answers the text up to the next close and moves at past close. With
// "<a>x</a>", open "<a>" and close "</a>", it answers "x" and leaves at at 8. When open is absent
// it answers an empty string, and at becomes npos.
std::string between(const std::string& text, std::string::size_type& at, const std::string& open,
                    const std::string& close) {
    at = text.find(open, at);
    if (at == std::string::npos) return std::string();
    at += open.size();
    const std::string::size_type end = text.find(close, at);
    std::string part = text.substr(at, end - at);
    at = end + close.size();
    return part;
}

// The rows of the page's table, in order.
std::vector<ShownRow> shownRows(const CgiAnswer& a) {
    // Reads only inside tbody. Each row is its class, then three nowrap cells (time, type, code),
    // then the detail cell that ends the row. The order of the between calls matters, because each
    // one advances at.
    std::vector<ShownRow> rows;
    std::string::size_type at = a.body.find("<tbody>");
    const std::string::size_type end = a.body.find("</tbody>");
    if (at == std::string::npos || end == std::string::npos) return rows;
    const std::string body = a.body.substr(at, end - at);
    at = 0;
    while (body.find("<tr class=\"", at) != std::string::npos) {
        ShownRow row;
        row.errorClass = between(body, at, "<tr class=\"", "\">");
        row.datetime = between(body, at, "<td class=\"nowrap\">", "</td>");
        row.type = between(body, at, "<td class=\"nowrap\">", "</td>");
        row.code = between(body, at, "<td class=\"nowrap\">", "</td>");
        row.detail = between(body, at, "<td>", "</td></tr>");
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> details(const CgiAnswer& a) {
    std::vector<std::string> texts;
    for (const ShownRow& row : shownRows(a)) texts.push_back(row.detail);
    return texts;
}

bool isHistoryPage(const CgiAnswer& a) { return contains(a.body, "<table class=\"list history\">"); }

// The first page bar as a list: "N" for a link to page N, "[N]" for the current page, "..." for
// left-out pages. Links must lead to `base` (as written in the attribute) + "&page_no=N".
std::vector<std::string> pagerOf(const CgiAnswer& a, const std::string& base) {
    std::vector<std::string> items;
    std::string::size_type at = 0;
    // Only the first pager div is read.
    const std::string bar = between(a.body, at, "<div class=\"pager\">", "</div>");
    std::string::size_type pos = 0;
    const std::string sep = " | ";
    // Items are split at " | ", and empty ones are skipped.
    while (pos < bar.size()) {
        std::string::size_type next = bar.find(sep, pos);
        if (next == std::string::npos) next = bar.size();
        const std::string item = bar.substr(pos, next - pos);
        pos = next + sep.size();
        if (item.empty()) continue;
        // A link is checked against base and kept as its number; the current page is plain text
        // and becomes "[N]".
        if (item.compare(0, 2, "<a") == 0) {
            std::string::size_type i = 0;
            const std::string href = between(item, i, "href=\"", "\"");
            const std::string number = between(item, i, ">", "</a>");
            EXPECT_EQ(base + "&page_no=" + number, href);
            items.push_back(number);
        } else if (item == "...") {
            items.push_back(item);
        } else {
            items.push_back("[" + item + "]");
        }
    }
    return items;
}

std::string errorBox(const CgiAnswer& a) {
    std::string::size_type at = 0;
    const std::string open = "class=\"box error\" role=\"alert\">";
    // "(no error box)" tells a missing box apart from an empty one.
    if (a.body.find(open) == std::string::npos) return "(no error box)";
    return between(a.body, at, open, "</div>");
}

// "row 007" style texts.
std::string numbered(int n) {
    char text[16];
    // Three digits keep text order equal to number order up to 999, so numbered(7) gives "row
    // 007".
    std::snprintf(text, sizeof text, "row %03d", n);
    return text;
}

class HistoryPages : public ::testing::Test {
protected:
    void SetUp() override {
        // realMonths gives the directory names of this month and last month.
        realMonths(_thisMonth, _previousMonth);
        site.reset(new logintest::GroupwareSite());
        adminSession = site->loginOk("sato", "sato-pass");  // brings every groupware user in
        userSession = site->loginOk("suzuki", "suzuki-pass");
        // usersIdOf maps the groupware id to the users id that names the history file. The
        // ASSERT_GT checks below show that both rows exist after the logins.
        suzukiId = site->usersIdOf(SUZUKI);
        tanakaId = site->usersIdOf(TANAKA);
        ASSERT_GT(suzukiId, 0);
        ASSERT_GT(tanakaId, 0);
        // Called here so that the log text of the logins is not part of a test's first newLog.
        site->newLog();
    }

    // Each call builds a new HistoryFile on the same path.
    HistoryFile thisMonth(const std::string& name) const { return HistoryFile(logPath(_thisMonth, name)); }
    HistoryFile lastMonth(const std::string& name) const { return HistoryFile(logPath(_previousMonth, name)); }
    std::string logPath(const std::string& month, const std::string& name) const {
        return site->cgi.productDir() + "/data/log/" + month + "/" + name;
    }
    // Per-user files are named by the users id, not by the groupware id that the page queries
    // take.
    static std::string userFile(int usersId) { return std::to_string(usersId); }

    // Sets KEY=value in section SETTINGS of the settings file.
    void setSetting(const std::string& key, const std::string& value) const {
        std::string text = testsupport::readFile(site->cgi.settingsPath());
        const std::string line = key + "=";
        // Searching for "\nKEY=" keeps a key from matching the end of a longer key. The value runs
        // up to the next line feed.
        std::string::size_type at = text.find("\n" + line);
        if (at != std::string::npos) {
            const std::string::size_type end = text.find('\n', at + 1);
            text.replace(at + 1, end - at - 1, line + value);
        } else {
            at = text.find("[SETTINGS]\n");
            ASSERT_NE(std::string::npos, at);
            // 11 is the length of "[SETTINGS]\n", so the new line becomes the first line of the
            // section.
            text.insert(at + 11, line + value + "\n");
        }
        testsupport::writeFile(site->cgi.settingsPath(), text);
    }

    // Both send a GET with the session cookie of a login made in SetUp.
    CgiAnswer asAdmin(const std::string& query) const { return site->get(query, adminSession); }
    CgiAnswer asUser(const std::string& query) const { return site->get(query, userSession); }

    // `count` user rows of user `usersId`, "row 000" the newest, a minute apart, the older half
    // in last month's file and the newer half in this month's.
    void writeNumberedUserRows(int usersId, int count) const {
        std::vector<Row> newer, older;
        for (int n = 0; n < count; ++n) {
            // Row n is n + 1 minutes old, with type 30 and level 30. With count 120, rows 000 to
            // 059 go to this month's file and rows 060 to 119 to last month's, though all of them
            // are only minutes old.
            Row row{usersId, 30, 30, localTimeText(60L * (n + 1), "%Y-%m-%d %H:%M:%S"), "0101", numbered(n)};
            (n < count / 2 ? newer : older).push_back(row);
        }
        thisMonth(userFile(usersId)).write(newer);
        lastMonth(userFile(usersId)).write(older);
    }

    std::unique_ptr<logintest::GroupwareSite> site;
    std::string adminSession;
    std::string userSession;
    int suzukiId = 0;
    int tanakaId = 0;
    std::string _thisMonth;
    std::string _previousMonth;
};

// Half-open, so numberedRange(0, 50) gives row 000 to row 049.
std::vector<std::string> numberedRange(int from, int to) {
    std::vector<std::string> texts;
    for (int n = from; n < to; ++n) texts.push_back(numbered(n));
    return texts;
}

TEST_F(HistoryPages, UserHistoryPagesThroughBothMonthsNewestFirst) {
    // 120 rows at the default of 50 per page make 3 pages: 50, 50 and 20 rows.
    writeNumberedUserRows(suzukiId, 120);

    const CgiAnswer first = asUser("page=uhl");
    ASSERT_TRUE(isHistoryPage(first)) << first.body;
    EXPECT_EQ(numberedRange(0, 50), details(first));
    EXPECT_EQ((std::vector<std::string>{"[1]", "2", "3"}), pagerOf(first, "loomway.exe?page=uhl"));

    const CgiAnswer second = asUser("page=uhl&page_no=2");
    EXPECT_EQ(numberedRange(50, 100), details(second));  // crosses from this month's file to last month's
    EXPECT_EQ((std::vector<std::string>{"1", "[2]", "3"}), pagerOf(second, "loomway.exe?page=uhl"));

    const CgiAnswer third = asUser("page=uhl&page_no=3");
    EXPECT_EQ(numberedRange(100, 120), details(third));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "[3]"}), pagerOf(third, "loomway.exe?page=uhl"));

    // Beyond the last page: no rows, every page a link.
    const CgiAnswer beyond = asUser("page=uhl&page_no=4");
    EXPECT_TRUE(details(beyond).empty());
    // Beyond the last page there is no current-page marker.
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), pagerOf(beyond, "loomway.exe?page=uhl"));
}

TEST_F(HistoryPages, PageSizeSettingAndItsDefault) {
    writeNumberedUserRows(suzukiId, 60);
    struct Case {
        const char* setting;
        std::size_t firstPageRows;
        std::size_t pages;
        bool logsBadParam;
    } cases[] = {
        {"7", 7, 9, false},     // (60 - 1) / 7 + 1
        {"60", 60, 1, false},
        {"0", 50, 2, true},     // 0 or less: the default
        {"-5", 50, 2, true},
        {"abc", 50, 2, true},
        {"7x", 50, 2, true},
        {"", 50, 2, true},
        {"99999999999", 50, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("setting '") + c.setting + "'");
        setSetting("USER_HISTORY_LIST_PAGE_SHOW_NUM", c.setting);
        // Called before the request, so the log check sees only this request's lines.
        site->newLog();
        const CgiAnswer a = asUser("page=uhl");
        EXPECT_EQ(c.firstPageRows, details(a).size());
        const std::vector<std::string> bar = pagerOf(a, "loomway.exe?page=uhl");
        ASSERT_FALSE(bar.empty());
        // With one page the only item is the current "[1]"; otherwise the last item is a link to
        // the last page.
        EXPECT_EQ(c.pages == 1 ? "[1]" : std::to_string(c.pages), bar.back());
        // Only the invalid values log the bad-param line, with the value as written.
        EXPECT_EQ(c.logsBadParam,
                  contains(site->newLog(), std::string("bad param(KEY_USER_HISTORY_LIST_PAGE_SHOW_NUM): ") + c.setting));
    }
}

TEST_F(HistoryPages, SevenDayWindowComparesLocalTextWithUtc) {
    // The window compares the stored local time with UTC now minus seven days, so east of UTC
    // it reaches back further by the zone's offset.
    const long day = 24L * 3600;
    // All three rows go into last month's file, so which rows are listed depends only on the
    // stored time, not on the month of the file.
    lastMonth(userFile(suzukiId)).write({
        {suzukiId, 30, 30, localTimeText(6 * day, "%Y-%m-%d %H:%M:%S"), "C", "six days"},
        {suzukiId, 30, 30, localTimeText(7 * day + 3 * 3600, "%Y-%m-%d %H:%M:%S"), "C", "seven days three hours"},
        {suzukiId, 30, 30, localTimeText(8 * day, "%Y-%m-%d %H:%M:%S"), "C", "eight days"},
    });
    std::vector<std::string> expected = {"six days"};
    // At UTC+9 the local text of 7 days 3 hours ago reads as UTC now minus 7 days plus 6 hours,
    // which is later than the window start, so the row is in. At UTC or west of it the row is out.
    if (utcOffsetSeconds() > 3 * 3600) expected.push_back("seven days three hours");
    EXPECT_EQ(expected, details(asUser("page=uhl")));
}

TEST_F(HistoryPages, UserSeesOnlyTheirOwnHistory) {
    // Here only the row with type 30 and level 30 reaches the user's list; the type 20 row and the
    // level 20 row are left out.
    thisMonth(userFile(suzukiId)).write({
        {suzukiId, 30, 30, localTimeText(60, "%Y-%m-%d %H:%M:%S"), "C", "suzuki synchronised"},
        {suzukiId, 20, 30, localTimeText(120, "%Y-%m-%d %H:%M:%S"), "C", "suzuki type 20"},   // not a user row
        {suzukiId, 30, 20, localTimeText(180, "%Y-%m-%d %H:%M:%S"), "C", "suzuki level 20"},  // below the lists
    });
    thisMonth(userFile(tanakaId)).write({{tanakaId, 30, 30, localTimeText(60, "%Y-%m-%d %H:%M:%S"), "C", "tanaka"}});
    // The system file's row about this user is not part of the user's own history.
    thisMonth("system").write({
        {0, 30, 30, localTimeText(60, "%Y-%m-%d %H:%M:%S"), "C", "system row"},
        {suzukiId, 30, 30, localTimeText(60, "%Y-%m-%d %H:%M:%S"), "C", "system row about suzuki"},
    });

    const CgiAnswer a = asUser("page=uhl&uid=" + std::to_string(TANAKA));  // uid means nothing here
    EXPECT_EQ((std::vector<std::string>{"suzuki synchronised"}), details(a));
    // The way back to the user's own settings.
    EXPECT_TRUE(contains(a.body, "href=\"loomway.exe?page=cs\"")) << a.body;
    // The logged users id shows that the page read the session user's own file.
    EXPECT_TRUE(contains(site->newLog(), "usersId: " + std::to_string(suzukiId)));
}

TEST_F(HistoryPages, AdministratorSeesTheSystemsAndAnyUsersHistory) {
    // Types 20 and 25 are listed and type 10 is not. Rows from both months' system files are
    // merged, newest first.
    thisMonth("system").write({
        {0, 20, 30, localTimeText(60, "%Y-%m-%d %H:%M:%S"), "S", "system now"},
        {suzukiId, 25, 50, localTimeText(120, "%Y-%m-%d %H:%M:%S"), "S", "system about suzuki"},
        {0, 10, 30, localTimeText(180, "%Y-%m-%d %H:%M:%S"), "S", "system type 10"},
    });
    lastMonth("system").write({{0, 20, 30, localTimeText(3600, "%Y-%m-%d %H:%M:%S"), "S", "system last month file"}});
    thisMonth(userFile(suzukiId)).write({{suzukiId, 30, 30, localTimeText(60, "%Y-%m-%d %H:%M:%S"), "U", "suzuki"}});
    // The other user's only row is in last month's file at level 40, and it is still listed.
    lastMonth(userFile(tanakaId)).write({{tanakaId, 30, 40, localTimeText(60, "%Y-%m-%d %H:%M:%S"), "U", "tanaka"}});

    const CgiAnswer system = asAdmin("page=ahl");
    EXPECT_EQ((std::vector<std::string>{"system now", "system about suzuki", "system last month file"}),
              details(system));
    EXPECT_EQ((std::vector<std::string>{"[1]"}), pagerOf(system, "loomway.exe?page=ahl"));
    EXPECT_FALSE(contains(system.body, "page=acs"));  // no back link on the system history

    const CgiAnswer suzuki = asAdmin("page=auhl&uid=" + std::to_string(SUZUKI));
    EXPECT_EQ((std::vector<std::string>{"suzuki"}), details(suzuki));
    // The query takes the groupware id 2, and the pager base keeps & escaped as &amp;, as written
    // in the attribute.
    EXPECT_EQ((std::vector<std::string>{"[1]"}), pagerOf(suzuki, "loomway.exe?page=auhl&amp;uid=2"));
    EXPECT_TRUE(contains(suzuki.body, "href=\"loomway.exe?page=acs&amp;uid=2\"")) << suzuki.body;

    const CgiAnswer tanaka = asAdmin("page=auhl&uid=" + std::to_string(TANAKA));
    EXPECT_EQ((std::vector<std::string>{"tanaka"}), details(tanaka));

    // The administrator's own history through uhl is the administrator's (empty here).
    const CgiAnswer own = asAdmin("page=uhl");
    ASSERT_TRUE(isHistoryPage(own));
    EXPECT_TRUE(details(own).empty());
    EXPECT_EQ((std::vector<std::string>{"[1]"}), pagerOf(own, "loomway.exe?page=uhl"));
}

TEST_F(HistoryPages, NonAdministratorIsRefusedTheAdministratorPages) {
    thisMonth("system").write({{0, 20, 30, localTimeText(60, "%Y-%m-%d %H:%M:%S"), "S", "system secret"}});
    thisMonth(userFile(tanakaId)).write({{tanakaId, 30, 30, localTimeText(60, "%Y-%m-%d %H:%M:%S"), "U", "tanaka"}});
    for (const std::string query : {"page=ahl", "page=auhl&uid=3"}) {
        SCOPED_TRACE(query);
        const CgiAnswer a = asUser(query);
        EXPECT_EQ(0, a.exitCode);
        // Each refusal shows the administrator-only message and none of the rows.
        EXPECT_EQ(sjis("管理者でなければ表示できません。"), errorBox(a));
        EXPECT_FALSE(isHistoryPage(a));
        EXPECT_FALSE(contains(a.body, "system secret"));
        EXPECT_FALSE(contains(a.body, ">tanaka<"));
    }
    // Without a session none of the three is shown.
    for (const std::string query : {"page=ahl", "page=auhl&uid=3", "page=uhl"}) {
        SCOPED_TRACE(query);
        // With an empty session the login page is shown for all three codes.
        const CgiAnswer a = site->get(query, "");
        EXPECT_FALSE(isHistoryPage(a));
        EXPECT_TRUE(logintest::isLoginPage(a)) << a.body;
    }
}

TEST_F(HistoryPages, BadOrUnknownUidOnTheAdministratorsUserHistory) {
    thisMonth("system").write({{0, 30, 30, localTimeText(60, "%Y-%m-%d %H:%M:%S"), "S", "system row"}});
    const std::string missing = sjis("ユーザが指定されていません。");
    // Each query has a uid that is missing, empty, non-numeric, padded, zero, negative or out of
    // range.
    for (const std::string query :
         {"page=auhl", "page=auhl&uid=", "page=auhl&uid=abc", "page=auhl&uid=2x", "page=auhl&uid=%202",
          "page=auhl&uid=0", "page=auhl&uid=-2", "page=auhl&uid=99999999999"}) {
        SCOPED_TRACE(query);
        const CgiAnswer a = asAdmin(query);
        EXPECT_EQ(0, a.exitCode);
        EXPECT_FALSE(isHistoryPage(a));
        EXPECT_EQ(missing, errorBox(a));
        EXPECT_TRUE(contains(a.body, "href=\"loomway.exe?page=aul\"")) << a.body;  // back to the user list
        const std::string log = site->newLog();
        // "invalied" is matched as the program writes it.
        EXPECT_TRUE(contains(log, "uid param is invalied : ")) << log;
        // The absence of a usersId line shows that no history was read for a bad uid.
        EXPECT_FALSE(contains(log, "usersId:"));  // nothing was read
    }
    // A groupware user id without a users row: an empty list of one page, not the system's rows.
    const CgiAnswer unknown = asAdmin("page=auhl&uid=999");
    ASSERT_TRUE(isHistoryPage(unknown));
    EXPECT_TRUE(details(unknown).empty());
    EXPECT_EQ((std::vector<std::string>{"[1]"}), pagerOf(unknown, "loomway.exe?page=auhl&amp;uid=999"));
    EXPECT_TRUE(contains(site->newLog(), "usersId: 0"));
}

TEST_F(HistoryPages, PageNumberRules) {
    writeNumberedUserRows(suzukiId, 120);
    // The system file holds 120 rows numbered like the user rows, so the same first-row numbers
    // serve ahl.
    thisMonth("system").write([] {
        std::vector<Row> rows;
        for (int n = 0; n < 120; ++n)
            rows.push_back({0, 20, 30, localTimeText(60L * (n + 1), "%Y-%m-%d %H:%M:%S"), "S", numbered(n)});
        return rows;
    }());
    // ahl reads page_no the atoi way: "3x" gives 3, "%202" decodes to " 2" and gives 2, a value
    // past int gives 0 and then 1, -2 is kept yet shows row 000, and 2147483647 shows no rows. uhl
    // and auhl take whole numbers only: "%2B3" decodes to "+3", invalid text logs a line and falls
    // back to 1, and 0 and the int minimum are kept and show row 000.
    struct Case {
        const char* page;
        const char* pageNo;  // nullptr: not given
        const char* currentLog;
        int firstRow;  // number of the first row shown
        const char* extraLog;
    } cases[] = {
        // ahl: the atoi rule, 0 made 1
        {"ahl", nullptr, "_currentPage : 1", 0, nullptr},
        {"ahl", "0", "_currentPage : 1", 0, nullptr},
        {"ahl", "abc", "_currentPage : 1", 0, nullptr},
        {"ahl", "3x", "_currentPage : 3", 100, nullptr},
        {"ahl", "%202", "_currentPage : 2", 50, nullptr},
        {"ahl", "-2", "_currentPage : -2", 0, nullptr},
        {"ahl", "99999999999", "_currentPage : 1", 0, nullptr},
        {"ahl", "2147483647", "_currentPage : 2147483647", -1, nullptr},
        // uhl: whole numbers only
        {"uhl", nullptr, "currentPage : 1", 0, nullptr},
        {"uhl", "2", "currentPage : 2", 50, nullptr},
        {"uhl", "%2B3", "currentPage : 3", 100, nullptr},
        {"uhl", "0", "currentPage : 0", 0, nullptr},
        {"uhl", "abc", "currentPage : 1", 0, "page_no param is invalid : "},
        {"uhl", "3x", "currentPage : 1", 0, "page_no param is invalid : "},
        {"uhl", "99999999999", "currentPage : 1", 0, "page_no param is invalid : "},
        {"uhl", "-2147483648", "currentPage : -2147483648", 0, nullptr},
        // auhl: as uhl, with its own debug line
        {"auhl", "2", "currentPage : 2", 50, nullptr},
        {"auhl", "abc", "currentPage : 1", 0, "page_no param is invalid."},
    };
    for (const Case& c : cases) {
        std::string query = std::string("page=") + c.page;
        // auhl needs a uid to list anything.
        if (std::string(c.page) == "auhl") query += "&uid=" + std::to_string(SUZUKI);
        if (c.pageNo) query += std::string("&page_no=") + c.pageNo;
        SCOPED_TRACE(query);
        const CgiAnswer a = std::string(c.page) == "uhl" ? asUser(query) : asAdmin(query);
        ASSERT_TRUE(isHistoryPage(a)) << a.body;
        const std::string log = site->newLog();
        // Requiring a line end after the value keeps "currentPage : 1" from matching "currentPage
        // : 10" and longer values.
        EXPECT_TRUE(contains(log, std::string(c.currentLog) + "\n") || contains(log, std::string(c.currentLog) + "\r"))
            << log;
        if (c.extraLog) {
            EXPECT_TRUE(contains(log, c.extraLog)) << log;
        }
        const std::vector<std::string> shown = details(a);
        // A firstRow of -1 marks a page with no rows.
        if (c.firstRow < 0) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(numbered(c.firstRow), shown.front());
        }
    }
}

TEST_F(HistoryPages, PostShowsTheFirstPageAndAuhlHasNoUid) {
    writeNumberedUserRows(suzukiId, 60);
    // The POST body asks for page 2, yet row 000 is shown first, so page_no is not taken from a
    // POST.
    const CgiAnswer uhl = site->cgi.run(
        testsupport::CgiRequest::post("page=uhl&page_no=2").cookie("sync_session=" + userSession));
    EXPECT_EQ(numbered(0), details(uhl).at(0));
    const CgiAnswer auhl = site->cgi.run(
        testsupport::CgiRequest::post("page=auhl&uid=2&page_no=2").cookie("sync_session=" + adminSession));
    // The uid in a POST body is not used either, so auhl reports that no user was given.
    EXPECT_EQ(sjis("ユーザが指定されていません。"), errorBox(auhl));
}

TEST_F(HistoryPages, RowTextsAreEscapedAndTypesAreFixedTexts) {
    // ソ 表 能 十 have 0x5C as their second byte in Shift-JIS.
    const std::string kanji = sjis("ソ表能十");
    const std::string stored = localTimeText(3600, "%Y-%m-%d %H:%M:%S");
    const std::string shown = localTimeText(3600, "%Y/%m/%d %H:%M:%S");
    // Level 40 gives the info text, 60 and 50 the error class, and 45 a blank type cell.
    thisMonth(userFile(suzukiId)).write({
        {suzukiId, 30, 40, stored, "<c>&1", kanji + "<b>\"x\" & 'y'</b>"},
        {suzukiId, 30, 60, localTimeText(7200, "%Y-%m-%d %H:%M:%S"), "E", "failed"},
        {suzukiId, 30, 45, localTimeText(10800, "%Y-%m-%d %H:%M:%S"), "O", "&nbsp;<script>"},
        {suzukiId, 30, 50, localTimeText(14400, "%Y-%m-%d %H:%M:%S"), "E", kanji},
    });
    const std::vector<ShownRow> rows = shownRows(asUser("page=uhl"));
    ASSERT_EQ(4u, rows.size());

    EXPECT_EQ("", rows[0].errorClass);
    EXPECT_EQ(shown, rows[0].datetime);
    EXPECT_EQ(sjis("情報"), rows[0].type);
    EXPECT_EQ("&lt;c&gt;&amp;1", rows[0].code);
    // Code and detail are HTML-escaped, including the single quote as &#39;.
    EXPECT_EQ(kanji + "&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;", rows[0].detail);

    EXPECT_EQ("error", rows[1].errorClass);
    EXPECT_EQ(sjis("エラー"), rows[1].type);

    EXPECT_EQ("", rows[2].errorClass);
    EXPECT_EQ("&nbsp;", rows[2].type);  // the program's own entity, unescaped
    EXPECT_EQ("&amp;nbsp;&lt;script&gt;", rows[2].detail);

    EXPECT_EQ("error", rows[3].errorClass);
    EXPECT_EQ(kanji, rows[3].detail);  // the 0x5C trail bytes are left as they are
}

// ---- the row helpers and number rules, directly ----

TEST(HistoryRows, TypeTextIsOneOfTheFixedTexts) {
    struct Case {
        int level;
        const char* type;  // UTF-8
        bool error;
    } cases[] = {{30, "情報", false}, {40, "情報", false}, {50, "エラー", true}, {60, "エラー", true},
                 {45, "&nbsp;", false}, {20, "&nbsp;", false}, {0, "&nbsp;", false}, {61, "&nbsp;", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Norvane::DB::Log row;
        row.setLevel(c.level);
        // Message and code hold markup to show that the type text never takes them in.
        row.setMessage("<b>");
        row.setCode("<i>");
        // Expectations are converted to MS932 to match the bytes of the page.
        EXPECT_EQ(utf8ToMs932(c.type), Page::getLogTypeText(row));
        EXPECT_EQ(c.error, Page::isErrorLevel(row));
    }
}

TEST(HistoryRows, DateTimeIsRewrittenAndUnreadableTextKept) {
    Norvane::DB::Log row;
    row.setUpdateDatetime("2014-03-05 07:08:09");
    // Only the date separators change from - to /; the time is kept.
    EXPECT_EQ("2014/03/05 07:08:09", Page::formatLogDateTime(row));
    row.setUpdateDatetime("2014-12-31 23:59:59");
    EXPECT_EQ("2014/12/31 23:59:59", Page::formatLogDateTime(row));
    row.setUpdateDatetime("yesterday");
    // Text that does not parse is returned unchanged.
    EXPECT_EQ("yesterday", Page::formatLogDateTime(row));
}

TEST(HistoryRows, NumberRulesAndPageArithmetic) {
    // Leading spaces and a sign are accepted and trailing text is ignored. A value outside int
    // gives 0 rather than a clamped value: 2147483648 gives 0, while -2147483648 is kept.
    struct Atoi {
        const char* text;
        int value;
    } atoiCases[] = {{"", 0},       {"abc", 0},         {"3x", 3},           {"  +7", 7},
                     {"-2", -2},    {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", -2147483647 - 1},
                     {"99999999999999999999", 0}};
    for (const Atoi& c : atoiCases) {
        EXPECT_EQ(c.value, Page::atoiHistoryInt(c.text)) << c.text;
    }

    // The whole text must be an optional sign followed by digits, with no spaces, and within int
    // range; a refusal fills reason.
    struct Whole {
        const char* text;
        bool ok;
        int value;
    } wholeCases[] = {{"12", true, 12},   {"+12", true, 12},   {"-12", true, -12}, {"", false, 0},
                      {"+", false, 0},    {" 1", false, 0},    {"1 ", false, 0},   {"1x", false, 0},
                      {"2147483647", true, 2147483647},        {"2147483648", false, 0},
                      {"-2147483648", true, -2147483647 - 1},  {"-2147483649", false, 0}};
    for (const Whole& c : wholeCases) {
        int value = 0;
        std::string reason;
        EXPECT_EQ(c.ok, Page::parseHistoryInt(c.text, value, reason)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, value) << c.text;
        } else {
            EXPECT_FALSE(reason.empty()) << c.text;
        }
    }

    // At least one page; otherwise the row count divided by the page size, rounded up, so 51 rows
    // at 50 per page make 2.
    EXPECT_EQ(1, Page::historyPageCount(0, 50));
    EXPECT_EQ(1, Page::historyPageCount(50, 50));
    EXPECT_EQ(2, Page::historyPageCount(51, 50));
    EXPECT_EQ(3, Page::historyPageCount(120, 50));
    EXPECT_EQ(3, Page::historyPageCount(120, 0));  // a page size of 0 counts as the default
    // 2147483647 one-row pages is the largest int count.
    EXPECT_EQ(2147483647, Page::historyPageCount(2147483647, 1));

    // The offset is (page - 1) * size, so page -2 gives -3 * 50 = -150.
    EXPECT_EQ(0, Page::historyOffset(50, 1));
    EXPECT_EQ(-150, Page::historyOffset(50, -2));
    // 50 * 2147483646 = 107374182300, well above the int maximum of 2147483647.
    EXPECT_EQ(50LL * 2147483646, Page::historyOffset(50, 2147483647));  // no int overflow
}

}  // namespace
