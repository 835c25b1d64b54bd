// The administrator's menu "am" and user list "aul" through the built program against the
// stand-in groupware: organizations, paging, the JSON answer of the list script, switching
// users on and off (with the per-user lock held elsewhere), and the administrator-only rule.
#include <gtest/gtest.h>

#include <picojson.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/StringUtil.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"

using testsupport::CgiAnswer;
using testsupport::CgiRequest;

namespace {

using testsupport::sjis;

using testsupport::contains;

// Groupware users of the test data: sato (1) is the administrator. Organizations: 1 本社,
// 2 営業部 (2, 3, 7), 3 開発部 (3, 4); 5 and 6 belong to none. The name of 6 holds a
// quotation mark, a reverse solidus and markup; the name of 4 characters whose second
// Shift-JIS byte is 0x5C.
const char kData[] = R"({
  "administrators": ["sato"],
  "organizations": [
    {"id": "1", "name": "本社", "parent": ""},
    {"id": "2", "name": "営業部", "parent": "1"},
    {"id": "3", "name": "開発部", "parent": "1"}
  ],
  "users": [
    {"id": "1", "login_name": "sato", "password": "sato-pass", "name": "佐藤 一郎", "organizations": ["1"]},
    {"id": "2", "login_name": "suzuki", "password": "suzuki-pass", "name": "鈴木 花子", "organizations": ["2"]},
    {"id": "3", "login_name": "tanaka", "password": "tanaka-pass", "name": "田中 十蔵", "organizations": ["2", "3"]},
    {"id": "4", "login_name": "takahashi", "password": "takahashi-pass", "name": "高橋 表ソ能", "organizations": ["3"]},
    {"id": "5", "login_name": "guest", "password": "guest-pass", "name": "来客 用", "organizations": []},
    {"id": "6", "login_name": "odd", "password": "odd-pass", "name": "引用\"符\\記号<b>", "organizations": []},
    {"id": "7", "login_name": "ito", "password": "ito-pass", "name": "伊藤 三郎", "organizations": ["2"]}
  ]
})";

const char kLockRefused[] =
    "他のユーザーが設定変更中であるため利用状態を無効にすることができません。時間を置いて再操作を行ってください。";

testsupport::StandinOptions standinOptions(const testsupport::TempDir& dir, const char* data = kData) {
    testsupport::writeFile(dir / "groupware.json", data);
    testsupport::StandinOptions o;
    o.dataFile = dir / "groupware.json";
    return o;
}

testsupport::CgiRunnerOptions runnerOptions(const testsupport::StandinServer& gw) {
    testsupport::CgiRunnerOptions o;
    o.program = LOOMWAY_PROGRAM;
    o.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
    o.layoutArguments = {"--host-uri", gw.baseUrl(), "--administrators", "sato"};
    return o;
}

std::string sessionOf(const CgiAnswer& a) {
    std::string id;
    for (const std::string& value : a.headerValues("Set-Cookie")) {
        const std::string prefix = "sync_session=";
        if (value.compare(0, prefix.size(), prefix) == 0) id = value.substr(prefix.size(), value.find(';') - prefix.size());
    }
    return id;
}

// The JSON answer of the list, read.
struct UserListJson {
    std::string error;  // parse error; empty when the answer is JSON
    std::string userCount;
    std::vector<picojson::object> users;
    std::string pager;
    std::vector<std::string> velUserIds() const {
        std::vector<std::string> ids;
        for (const picojson::object& u : users) ids.push_back(u.at("velUserId").get<std::string>());
        return ids;
    }
    const picojson::object& user(const std::string& velUserId) const {
        for (const picojson::object& u : users)
            if (u.at("velUserId").get<std::string>() == velUserId) return u;
        throw std::runtime_error("no user " + velUserId);
    }
};

UserListJson readJson(const std::string& body) {
    UserListJson out;
    picojson::value v;
    out.error = picojson::parse(v, ms932ToUtf8(body));
    if (!out.error.empty()) return out;
    if (!v.is<picojson::object>()) {
        out.error = "not an object";
        return out;
    }
    const picojson::object& o = v.get<picojson::object>();
    out.userCount = o.at("userCount").get<std::string>();
    for (const picojson::value& u : o.at("users").get<picojson::array>()) out.users.push_back(u.get<picojson::object>());
    out.pager = o.at("pager").get<std::string>();
    return out;
}

// The text of the error part's box, or "(no error box)".
std::string errorOf(const CgiAnswer& a) {
    const std::string open = "class=\"box error\" role=\"alert\">";
    std::string::size_type start = a.body.find(open);
    if (start == std::string::npos) return "(no error box)";
    start += open.size();
    return a.body.substr(start, a.body.find("</div>", start) - start);
}
std::string noticeOf(const CgiAnswer& a) {
    const std::string open = "class=\"box notice\" role=\"status\">";
    std::string::size_type start = a.body.find(open);
    if (start == std::string::npos) return "(no notice)";
    start += open.size();
    return a.body.substr(start, a.body.find("</div>", start) - start);
}

// The table rows of the HTML list: "no|name|status|active|inactive" per row.
std::vector<std::string> htmlRows(const std::string& body) {
    std::vector<std::string> rows;
    std::string::size_type at = body.find("<tbody id=\"aul-rows\">");
    const std::string::size_type end = body.find("</tbody>", at);
    while ((at = body.find("<tr><td class=\"num\">", at)) != std::string::npos && at < end) {
        auto cell = [&](std::string::size_type& pos) {
            pos = body.find("<td", pos);
            pos = body.find('>', pos) + 1;
            const std::string::size_type close = body.find("</td>", pos);
            std::string text = body.substr(pos, close - pos);
            pos = close;
            return text;
        };
        std::string::size_type pos = at + 4;
        const std::string no = cell(pos);
        const std::string name = cell(pos);
        const std::string status = cell(pos);
        const std::string choice = cell(pos);
        const bool active = contains(choice, "value=\"active\" checked>");
        const bool inactive = contains(choice, "value=\"inactive\" checked>");
        rows.push_back(no + "|" + name + "|" + status + "|" + (active ? "on" : "-") + "|" + (inactive ? "off" : "-"));
        at = pos;
    }
    return rows;
}

class UserList : public ::testing::Test {
protected:
    explicit UserList(const char* data = kData) : gw(standinOptions(dir, data)), cgi(runnerOptions(gw)) {}

    void SetUp() override {
        // The administrator's login brings every groupware user into the users table (status 0).
        admin = sessionOf(cgi.run(CgiRequest::post("page=login&uid=sato&pass=sato-pass")));
        ASSERT_FALSE(admin.empty());
    }

    CgiAnswer get(const std::string& query, const std::string& session) const {
        return cgi.run(CgiRequest::get(query).cookie("sync_session=" + session));
    }
    CgiAnswer get(const std::string& query) const { return get(query, admin); }
    CgiAnswer post(const std::string& body) const {
        return cgi.run(CgiRequest::post(body).cookie("sync_session=" + admin));
    }
    UserListJson json(const std::string& query) const {
        const CgiAnswer a = get("page=aul&type=json&" + query);
        EXPECT_EQ("application/json; charset=Shift-JIS", a.header("Content-Type")) << query;
        UserListJson j = readJson(a.body);
        EXPECT_EQ("", j.error) << query << "\n" << a.body;
        return j;
    }

    void setSetting(const std::string& key, const std::string& value) const { cgi.setSetting(key, value); }

    std::string usersDir() const { return cgi.productDir() + "/data/users"; }
    std::string usersDb() const { return usersDir() + "/users"; }
    std::string lockDir(int usersId) const { return usersDir() + "/" + std::to_string(usersId) + ".lock"; }
    int usersIdOf(int velUserId) const {
        return std::stoi(storagetest::value(usersDb(), "SELECT id FROM users WHERE vel_user_id = " +
                                                           std::to_string(velUserId)));
    }
    // "status|trigger" of the groupware user's row.
    std::string usersRow(int velUserId) const {
        return storagetest::value(usersDb(), "SELECT status, trigger FROM users WHERE vel_user_id = " +
                                                 std::to_string(velUserId));
    }
    std::string updateTime(int velUserId) const {
        return storagetest::value(usersDb(), "SELECT update_datetime FROM users WHERE vel_user_id = " +
                                                 std::to_string(velUserId));
    }
    void setUsers(int velUserId, int status, int trigger = 0) const {
        storagetest::exec(usersDb(), "UPDATE users SET status = " + std::to_string(status) + ", trigger = " +
                                         std::to_string(trigger) + ", update_datetime = 'before'" +
                                         " WHERE vel_user_id = " + std::to_string(velUserId));
    }
    void holdLock(int usersId, const char* holder) const {
        ASSERT_EQ(0, ::mkdir(lockDir(usersId).c_str(), 0700));
        ASSERT_EQ(0, ::mkdir((lockDir(usersId) + "/" + holder).c_str(), 0700));
    }
    static bool exists(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    testsupport::TempDir dir;
    testsupport::StandinServer gw;
    testsupport::CgiRunner cgi;
    std::string admin;
};

TEST_F(UserList, MenuLinksToTheAdministratorPages) {
    const CgiAnswer a = get("page=am");
    EXPECT_EQ(0, a.exitCode) << a.errors;
    for (const char* code : {"aul", "ahl", "aam", "cs", "uhl"}) {
        EXPECT_TRUE(contains(a.body, std::string("href=\"loomway.exe?page=") + code + "\"")) << code;
    }
}

TEST_F(UserList, OtherUsersAreRefusedBothPages) {
    const std::string user = sessionOf(cgi.run(CgiRequest::post("page=login&uid=suzuki&pass=suzuki-pass")));
    ASSERT_FALSE(user.empty());
    setUsers(6, 20);
    for (const char* query : {"page=am", "page=aul", "page=aul&type=json"}) {
        const CgiAnswer a = get(query, user);
        EXPECT_EQ(sjis("管理者でなければ表示できません。"), errorOf(a)) << query;
        EXPECT_FALSE(contains(a.body, "aul-rows")) << query;
    }
    // Nor can such a user switch anybody.
    cgi.run(CgiRequest::post("page=aul&status_6=inactive").cookie("sync_session=" + user));
    EXPECT_EQ("20|0", usersRow(6));
}

TEST_F(UserList, ListShowsEveryUserWithStatusAndOrganizations) {
    setUsers(2, 10);
    setUsers(3, 20);
    setUsers(4, 21);
    holdLock(usersIdOf(4), "B");
    const CgiAnswer a = get("page=aul");
    EXPECT_EQ(0, a.exitCode) << a.errors;
    const std::string off = sjis("無効");
    const std::vector<std::string> expected = {
        std::to_string(usersIdOf(1)) + "|" + sjis("佐藤 一郎") + "|" + off + "|-|off",
        std::to_string(usersIdOf(2)) + "|" + sjis("鈴木 花子") + "|" + sjis("有効（停止中）") + "|on|-",
        std::to_string(usersIdOf(3)) + "|" + sjis("田中 十蔵") + "|" + sjis("有効（同期中）") + "|on|-",
        std::to_string(usersIdOf(4)) + "|" + sjis("高橋 表ソ能") + "|" + sjis("有効（同期中） - 同期処理実行中") + "|on|-",
        std::to_string(usersIdOf(5)) + "|" + sjis("来客 用") + "|" + off + "|-|off",
        std::to_string(usersIdOf(6)) + "|" + sjis("引用&quot;符\\記号&lt;b&gt;") + "|" + off + "|-|off",
        std::to_string(usersIdOf(7)) + "|" + sjis("伊藤 三郎") + "|" + off + "|-|off",
    };
    EXPECT_EQ(expected, htmlRows(a.body));
    EXPECT_TRUE(contains(a.body, "<strong id=\"aul-count\">7</strong>"));
    EXPECT_TRUE(contains(a.body, "id=\"aul-pager\"> | 1 | </div>"));
    EXPECT_TRUE(contains(a.body, "name=\"page_no\" value=\"1\""));
    EXPECT_TRUE(contains(a.body, "data-current=\"&quot;all&quot;\""));

    // The organizations go to the page's script (escaped for the attribute) and into the session.
    const std::string groups = storagetest::value(usersDir() + "/session", "SELECT contents FROM session");
    picojson::value stored;
    ASSERT_EQ("", picojson::parse(stored, ms932ToUtf8(groups)));
    picojson::value info;
    ASSERT_EQ("", picojson::parse(info, stored.get("groupInfo").get<std::string>()));
    ASSERT_TRUE(info.is<picojson::array>());
    ASSERT_EQ(3u, info.get<picojson::array>().size());
    EXPECT_EQ("2", info.get<picojson::array>()[1].get("id").get<std::string>());
    EXPECT_EQ(u8"営業部", info.get<picojson::array>()[1].get("name").get<std::string>());
    EXPECT_TRUE(contains(a.body, "data-groups=\"[{&quot;id&quot;:&quot;1&quot;"));
}

TEST_F(UserList, OrganizationsAndPagesSelectTheUsers) {
    setSetting("ADMIN_USER_LIST_PAGE_SHOW_NUM", "2");
    struct Case {
        const char* query;
        const char* count;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"", "7", {"1", "2"}},
        {"gid=&page_no=", "7", {"1", "2"}},
        {"page_no=2", "7", {"3", "4"}},
        {"page_no=%2B2", "7", {"3", "4"}},   // "+2"
        {"page_no=+2", "7", {"1", "2"}},     // " 2": not a number
        {"page_no=0", "7", {"1", "2"}},
        {"page_no=-4", "7", {"1", "2"}},
        {"page_no=abc", "7", {"1", "2"}},
        {"page_no=99999999999", "7", {"1", "2"}},
        {"page_no=4", "7", {"7"}},
        {"page_no=5", "7", {}},
        {"page_no=2147483647", "7", {}},     // offset beyond the int range
        {"gid=0", "2", {"5", "6"}},
        {"gid=2", "3", {"2", "3"}},
        {"gid=2&page_no=2", "3", {"7"}},
        {"gid=3", "2", {"3", "4"}},
    };
    for (const Case& c : cases) {
        const UserListJson j = json(c.query);
        EXPECT_EQ(c.count, j.userCount) << c.query;
        EXPECT_EQ(c.ids, j.velUserIds()) << c.query;
    }
}

TEST_F(UserList, PageBarFollowsTotalAndPageSize) {
    struct Case {
        const char* size;
        const char* query;
        const char* pager;  // links written as [n]
    };
    const Case cases[] = {
        {"2", "page_no=2", " | [1] | 2 | [3] | [4] | "},
        {"3", "page_no=3", " | [1] | [2] | 3 | "},
        {"7", "", " | 1 | "},
        {"50", "gid=9", " | 1 | "},  // an organization without members: total 0, one page
        {"0", "", " | 1 | "},        // unusable sizes: 50
        {"-3", "", " | 1 | "},
        {"x", "", " | 1 | "},
        {"1", "gid=2&page_no=2", " | [1] | 2 | [3] | "},
    };
    for (const Case& c : cases) {
        setSetting("ADMIN_USER_LIST_PAGE_SHOW_NUM", c.size);
        const UserListJson j = json(c.query);
        std::string pager = j.pager;
        // <a href="javascript:void(0)" onclick="showUsers('G','N')" class="pager_link">N</a> -> [N]
        std::string::size_type at;
        while ((at = pager.find("<a ")) != std::string::npos) {
            const std::string::size_type text = pager.find('>', at) + 1;
            const std::string::size_type close = pager.find("</a>", text);
            pager.replace(at, close + 4 - at, "[" + pager.substr(text, close - text) + "]");
        }
        EXPECT_EQ(c.pager, pager) << c.size << " " << c.query << "\n" << j.pager;
    }
    setSetting("ADMIN_USER_LIST_PAGE_SHOW_NUM", "1");
    EXPECT_TRUE(contains(json("gid=2").pager, "onclick=\"showUsers('2','3')\""));
}

TEST_F(UserList, JsonCarriesEveryFieldEscaped) {
    setUsers(3, 20);
    const CgiAnswer a = get("page=aul&type=json&gid=0");
    // Names travel as Shift-JIS escaped by characters: the quotation mark and the reverse solidus
    // of the name are escaped, the markup is left to the script (which sets it as text).
    EXPECT_TRUE(contains(a.body, "\"userName\":\"" + sjis("引用\\\"符\\\\記号<b>") + "\"")) << a.body;
    const UserListJson j = readJson(a.body);
    ASSERT_EQ("", j.error) << a.body;
    const picojson::object& odd = j.user("6");
    EXPECT_EQ(u8"引用\"符\\記号<b>", odd.at("userName").get<std::string>());
    EXPECT_EQ(std::to_string(usersIdOf(6)), odd.at("no").get<std::string>());
    EXPECT_EQ(u8"無効", odd.at("status").get<std::string>());
    EXPECT_EQ("", odd.at("activeChecked").get<std::string>());
    EXPECT_EQ("checked", odd.at("deactiveChecked").get<std::string>());

    const UserListJson all = json("gid=3");
    const picojson::object& tanaka = all.user("3");
    EXPECT_EQ(u8"有効（同期中）", tanaka.at("status").get<std::string>());
    EXPECT_EQ("checked", tanaka.at("activeChecked").get<std::string>());
    EXPECT_EQ("", tanaka.at("deactiveChecked").get<std::string>());
    EXPECT_EQ(u8"高橋 表ソ能", all.user("4").at("userName").get<std::string>());

    // Only exactly "json" gives JSON.
    const CgiAnswer upper = get("page=aul&type=JSON");
    EXPECT_EQ("text/html; charset=Shift_JIS", upper.header("Content-Type"));
    EXPECT_TRUE(contains(upper.body, "id=\"aul-rows\""));
}

TEST_F(UserList, GroupIdFromTheRequestIsEscapedInThePage) {
    setSetting("ADMIN_USER_LIST_PAGE_SHOW_NUM", "1");
    // gid = x');alert(1);//"><script>
    const std::string gid = "x%27%29%3Balert%281%29%3B%2F%2F%22%3E%3Cscript%3E";
    const CgiAnswer a = get("page=aul&gid=" + gid);
    EXPECT_FALSE(contains(a.body, "<script>alert")) << a.body;
    EXPECT_FALSE(contains(a.body, "x');")) << a.body;
    EXPECT_FALSE(contains(a.body, "\"><script>")) << a.body;
    // The group id for the script is a JSON string in the attribute.
    EXPECT_TRUE(contains(a.body, "data-current=\"&quot;x&#39;);alert(1);//\\&quot;\\u003e\\u003cscript\\u003e&quot;\""))
        << a.body;
}

TEST_F(UserList, PostSwitchesUsersOfThePageOnAndOff) {
    setUsers(2, 0);
    setUsers(3, 20, 10);
    setUsers(4, 21, 10);
    setUsers(5, 0);
    setUsers(7, 15);
    const CgiAnswer a = post(
        "page=aul&status_2=active&status_3=active&status_4=inactive&status_5=&status_7=active"
        "&status_99=active&status_x=active&status_99999999999=active");
    EXPECT_EQ(sjis("更新が完了しました。"), noticeOf(a)) << a.body;
    EXPECT_TRUE(contains(a.body, "?page=aul\""));
    EXPECT_EQ("10|0", usersRow(2));   // switched on: stopped
    EXPECT_EQ("20|10", usersRow(3));  // already on: untouched
    EXPECT_EQ("before", updateTime(3));
    EXPECT_EQ("0|10", usersRow(4));   // switched off; the trigger stays
    EXPECT_EQ("0|0", usersRow(5));    // already off: untouched
    EXPECT_EQ("before", updateTime(5));
    EXPECT_EQ("15|0", usersRow(7));
    EXPECT_EQ("0|0", usersRow(1));    // not posted
    for (int vel = 1; vel <= 7; ++vel) EXPECT_FALSE(exists(lockDir(usersIdOf(vel)))) << vel;
}

TEST_F(UserList, PostChangesOnlyTheRequestedPage) {
    setSetting("ADMIN_USER_LIST_PAGE_SHOW_NUM", "2");
    // Page 2 of organization 2 holds user 7 only; user 2 (page 1) is not changed.
    post("page=aul&gid=2&page_no=2&status_2=active&status_7=active");
    EXPECT_EQ("0|0", usersRow(2));
    EXPECT_EQ("10|0", usersRow(7));
}

TEST_F(UserList, FirstOfTwoNamesForOneUserCounts) {
    setUsers(2, 20);
    setUsers(3, 0);
    // status_02 comes before status_2 in name order.
    post("page=aul&status_2=active&status_02=inactive&status_3=inactive&status_003=active");
    EXPECT_EQ("0|0", usersRow(2));
    EXPECT_EQ("10|0", usersRow(3));
}

// The per-parameter debug line stops after 100 lines, with one line counting the rest.
TEST_F(UserList, StatusLinesStopAfterOneHundred) {
    const std::size_t logBefore = testsupport::readFile(cgi.logPath()).size();
    std::string body = "page=aul";
    for (int id = 5000; id < 5300; ++id) body += "&status_" + std::to_string(id) + "=active";
    post(body);
    const std::string log = testsupport::readFile(cgi.logPath()).substr(logBefore);
    std::size_t lines = 0;
    for (std::size_t at = log.find(", Status: active"); at != std::string::npos; at = log.find(", Status: active", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(100u, lines);
    EXPECT_TRUE(contains(log, "status params: 200 more lines not logged\r\n")) << log.substr(0, 300);
}

TEST_F(UserList, LockedUserKeepsStatusOthersChange) {
    setUsers(2, 0);
    setUsers(3, 20, 10);
    setUsers(4, 20);
    const int tanaka = usersIdOf(3);
    holdLock(tanaka, "B");  // the synchronisation service works on tanaka
    const CgiAnswer a = post("page=aul&status_2=active&status_3=inactive&status_4=inactive");
    EXPECT_EQ(sjis(kLockRefused), errorOf(a));
    EXPECT_TRUE(contains(a.body, "?page=aul\""));
    EXPECT_EQ("10|0", usersRow(2));
    EXPECT_EQ("20|10", usersRow(3));
    EXPECT_EQ("0|0", usersRow(4));
    // The service's lock is left as it was.
    EXPECT_TRUE(exists(lockDir(tanaka) + "/B"));
    EXPECT_FALSE(exists(lockDir(usersIdOf(2))));

    // The JSON answer to a POST is the list as the change left it.
    const CgiAnswer j = post("page=aul&type=json&gid=2&status_2=inactive&status_3=inactive");
    EXPECT_EQ("application/json; charset=Shift-JIS", j.header("Content-Type"));
    const UserListJson list = readJson(j.body);
    ASSERT_EQ("", list.error) << j.body;
    EXPECT_EQ(u8"無効", list.user("2").at("status").get<std::string>());
    EXPECT_EQ(u8"有効（同期中） - 同期処理実行中", list.user("3").at("status").get<std::string>());
    EXPECT_EQ("0|0", usersRow(2));
    EXPECT_EQ("20|10", usersRow(3));
}

TEST_F(UserList, ListBringsNewGroupwareUsersIn) {
    storagetest::exec(usersDb(), "DELETE FROM users WHERE vel_user_id IN (5, 6)");
    const UserListJson j = json("gid=0");
    EXPECT_EQ((std::vector<std::string>{"5", "6"}), j.velUserIds());
    EXPECT_EQ("0|0", usersRow(5));
    EXPECT_EQ("0|0", usersRow(6));
    EXPECT_EQ(std::to_string(usersIdOf(6)), j.user("6").at("no").get<std::string>());
    EXPECT_EQ("1", storagetest::value(usersDb(), "SELECT COUNT(*) FROM users WHERE vel_user_id = 6"));
}

TEST_F(UserList, FailingGroupwareReadShowsTheErrorPage) {
    gw.queueHttpStatus(500, -1, "BaseGetUsersById");  // the page of users, not the login check
    const CgiAnswer a = get("page=aul");
    EXPECT_EQ(0, a.exitCode);
    EXPECT_NE("(no error box)", errorOf(a));
    EXPECT_FALSE(contains(a.body, "aul-rows"));
}


// Organizations with Japanese ids, one of them with characters whose second Shift-JIS byte is
// 0x5C, and one with ASCII bytes that a query must escape.
const char kJapaneseIds[] = R"({
  "administrators": ["sato"],
  "organizations": [
    {"id": "1", "name": "本社", "parent": ""},
    {"id": "営業", "name": "営業部", "parent": "1"},
    {"id": "表ソ能", "name": "表計算課", "parent": "1"},
    {"id": "R&D 1+1=2", "name": "研究所", "parent": "1"}
  ],
  "users": [
    {"id": "1", "login_name": "sato", "password": "sato-pass", "name": "佐藤 一郎", "organizations": ["1"]},
    {"id": "2", "login_name": "suzuki", "password": "suzuki-pass", "name": "鈴木 花子", "organizations": ["営業"]},
    {"id": "3", "login_name": "tanaka", "password": "tanaka-pass", "name": "田中 十蔵", "organizations": ["営業", "表ソ能"]},
    {"id": "4", "login_name": "takahashi", "password": "takahashi-pass", "name": "高橋 表ソ能", "organizations": ["表ソ能"]},
    {"id": "5", "login_name": "guest", "password": "guest-pass", "name": "来客 用", "organizations": ["R&D 1+1=2"]},
    {"id": "7", "login_name": "ito", "password": "ito-pass", "name": "伊藤 三郎", "organizations": ["営業"]}
  ]
})";

class UserListWithJapaneseIds : public UserList {
protected:
    UserListWithJapaneseIds() : UserList(kJapaneseIds) {}

    // The value of the selector's data-queries attribute, as the page has it.
    static std::string queriesAttribute(const std::string& body) {
        const std::string open = "data-queries=\"";
        const std::string::size_type at = body.find(open);
        if (at == std::string::npos) return "(no data-queries)";
        return body.substr(at + open.size(), body.find('"', at + open.size()) - at - open.size());
    }
};

// Shift-JIS bytes and their percent forms from Python: urllib.parse.quote(s.encode('cp932'), safe='').
const char kEigyo[] = "\x89\x63\x8b\xc6";                  // 営業
const char kEigyoQuery[] = "%89c%8B%C6";
const char kHyoSoNou[] = "\x95\x5c\x83\x5c\x94\x5c";        // 表ソ能
const char kHyoSoNouQuery[] = "%95%5C%83%5C%94%5C";

// The page gives its script each organization id, and the id it shows, with the bytes the
// program reads back: percent-encoded Shift-JIS, not the UTF-8 a browser's script would write.
TEST_F(UserListWithJapaneseIds, PageGivesTheScriptEachIdAsTheShiftJisBytesTheProgramReads) {
    struct Case {
        std::string query;                                        // gid of the request
        std::vector<std::pair<std::string, std::string>> pairs;   // id as in the attribute -> form
    };
    const std::vector<std::pair<std::string, std::string>> organizations = {
        {"1", "1"},
        {kEigyo, kEigyoQuery},
        {kHyoSoNou, kHyoSoNouQuery},
        {"R\\u0026D 1+1=2", "R%26D%201%2B1%3D2"},  // JSON in a page writes & as \u0026
    };
    const Case cases[] = {
        {"", {{"all", "all"}}},
        {std::string("&gid=") + kHyoSoNouQuery, {}},
        // A group id that is no organization: the one the page shows is listed too.
        {"&gid=%8F%5C", {{"\x8f\x5c", "%8F%5C"}}},  // 十
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const CgiAnswer a = get("page=aul" + c.query);
        EXPECT_EQ(0, a.exitCode) << a.errors;
        const std::string attribute = queriesAttribute(a.body);
        std::vector<std::pair<std::string, std::string>> pairs = organizations;
        pairs.insert(pairs.end(), c.pairs.begin(), c.pairs.end());
        for (const auto& pair : pairs) {
            EXPECT_TRUE(contains(attribute, "&quot;" + pair.first + "&quot;:&quot;" + pair.second + "&quot;"))
                << pair.second << " in " << attribute;
        }
        // The attribute is one JSON object, the markup of which is HTML-escaped.
        EXPECT_EQ(std::string::npos, attribute.find_first_of("<>'")) << attribute;
        EXPECT_EQ('{', attribute.front());
        EXPECT_EQ('}', attribute.back());
    }
}

// Those forms, sent back as they are, select the organization and its pages; the page bar
// of the answer names the same id.
TEST_F(UserListWithJapaneseIds, PercentFormsSelectTheirOrganizationPageByPage) {
    setSetting("ADMIN_USER_LIST_PAGE_SHOW_NUM", "2");
    struct Case {
        std::string query;
        const char* count;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {std::string("gid=") + kEigyoQuery, "3", {"2", "3"}},
        {std::string("gid=") + kEigyoQuery + "&page_no=2", "3", {"7"}},
        {std::string("gid=") + kHyoSoNouQuery, "2", {"3", "4"}},
        {"gid=R%26D%201%2B1%3D2", "1", {"5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const UserListJson j = json(c.query);
        EXPECT_EQ(c.count, j.userCount);
        EXPECT_EQ(c.ids, j.velUserIds());
    }
    EXPECT_TRUE(contains(json(std::string("gid=") + kEigyoQuery).pager,
                         std::string("onclick=\"showUsers('") + u8"営業" + "','2')\""));
}

}  // namespace

namespace {

// The stand-in groupware behind a peer (tests/groupware/hostile_peer.py) that passes every
// request on: "forward" records what the program sent on the wire, "inject" puts users into
// every users answer that were not asked for (the unknown 900001, and 5), "echonames" names
// every user and organization by the password it got and adds it to the Content-Type.
class UserListBehindPeer : public ::testing::Test {
protected:
    explicit UserListBehindPeer(const std::string& mode, const char* data = kData)
        : gw(standinOptions(dir, data)), peer("hostile-peer " + mode) {
        record = peer.workDir() + "/requests.txt";
        peer.start({"/usr/bin/python3", std::string(PALOMINE_SOURCE_DIR) + "/tests/groupware/hostile_peer.py",
                    "--mode", mode, "--port", "0", "--port-file", peer.portFile(), "--record", record,
                    "--upstream", "127.0.0.1:" + std::to_string(gw.port())});
        testsupport::CgiRunnerOptions o = runnerOptions(gw);
        o.layoutArguments = {"--host-uri", "http://127.0.0.1:" + std::to_string(peer.port()), "--administrators",
                             "sato"};
        cgi.reset(new testsupport::CgiRunner(o));
    }
    std::string usersDb() const { return cgi->productDir() + "/data/users/users"; }
    std::string count(const std::string& where) const {
        return storagetest::value(usersDb(), "SELECT COUNT(*) FROM users WHERE " + where);
    }
    // `pass`: the administrator's password as the login form sends it.
    std::string login(const std::string& pass = "sato-pass") const {
        return sessionOf(cgi->run(CgiRequest::post("page=login&uid=sato&pass=" + pass)));
    }
    // The requests the program sent (header block, empty line, body), in order.
    std::vector<std::string> sent() const {
        std::vector<std::string> blocks;
        const std::string text = testsupport::readFile(record);
        std::string::size_type start = 0;
        for (std::string::size_type end; (end = text.find("\r\n----\n", start)) != std::string::npos;
             start = end + 7) {
            blocks.push_back(text.substr(start, end - start));
        }
        return blocks;
    }

    testsupport::TempDir dir;
    testsupport::StandinServer gw;
    testsupport::ServerProcess peer;
    std::unique_ptr<testsupport::CgiRunner> cgi;
    std::string record;
};

class UserListWithUnaskedUsers : public UserListBehindPeer {
protected:
    UserListWithUnaskedUsers() : UserListBehindPeer("inject") {}
};

class UserListOnTheWire : public UserListBehindPeer {
protected:
    UserListOnTheWire() : UserListBehindPeer("forward") {}
};

// The test data with the administrator's password "鍵&<Pw7", which the login form sends as
// %8C%AE%26%3CPw7 (urllib.parse.quote('鍵&<Pw7'.encode('cp932'), safe='')).
const char kAdministratorWithMarkupInPassword[] = R"({
  "administrators": ["sato"],
  "organizations": [
    {"id": "1", "name": "本社", "parent": ""},
    {"id": "2", "name": "営業部", "parent": "1"}
  ],
  "users": [
    {"id": "1", "login_name": "sato", "password": "鍵&<Pw7", "name": "佐藤 一郎", "organizations": ["1"]},
    {"id": "2", "login_name": "suzuki", "password": "suzuki-pass", "name": "鈴木 花子", "organizations": ["2"]}
  ]
})";

class UserListWithNamesThatRepeatThePassword : public UserListBehindPeer {
protected:
    UserListWithNamesThatRepeatThePassword() : UserListBehindPeer("echonames", kAdministratorWithMarkupInPassword) {}
};

// The bytes between <organization_id> and </organization_id> of every organization request sent.
std::vector<std::string> organizationIdsSent(const std::vector<std::string>& requests) {
    std::vector<std::string> ids;
    for (const std::string& r : requests) {
        const std::string open = "<organization_id>";
        const std::string::size_type at = r.find(open);
        if (at == std::string::npos) continue;
        const std::string::size_type end = r.find("</organization_id>", at);
        ids.push_back(end == std::string::npos ? "(cut) " + r.substr(at) : r.substr(at + open.size(), end - at - open.size()));
    }
    return ids;
}

}  // namespace

TEST_F(UserListOnTheWire, GroupIdIsSentInUtf8AsTheRequestGaveItInShiftJis) {
    const std::string admin = login();
    ASSERT_FALSE(admin.empty());
    struct Case {
        const char* query;   // as the browser sends it (Shift-JIS, percent-encoded)
        const char* onWire;  // the organization id in the request body, byte for byte
    } cases[] = {
        {"%82%A0", "\xE3\x81\x82"},                          // U+3042
        {"%83%5C%95%5C", "\xE3\x82\xBD\xE8\xA1\xA8"},     // U+30BD U+8868: second byte 0x5C
        {"a%0Db", "a&#13;b"},                                  // a CR arrives as a CR
        {"2", "2"},
        // Bytes that make no Shift-JIS character go as U+FFFD (EF BF BD), as a browser reads
        // them: an ASCII byte after such a lead byte is read again on its own.
        {"%82", "\xEF\xBF\xBD"},
        {"%82%5C%27x", "\xEF\xBF\xBD\\'x"},
        {"%82%F2y", "\xEF\xBF\xBDy"},
        {"%A0%FDz%82%A0", "\xEF\xBF\xBD\xEF\xBF\xBDz\xE3\x81\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        testsupport::writeFile(record, "");
        const CgiAnswer a = cgi->run(CgiRequest::get(std::string("page=aul&type=json&gid=") + c.query)
                                         .cookie("sync_session=" + admin));
        EXPECT_EQ(0, a.exitCode);
        const std::vector<std::string> ids = organizationIdsSent(sent());
        ASSERT_FALSE(ids.empty());
        for (const std::string& id : ids) EXPECT_EQ(c.onWire, id);
        for (const std::string& r : sent()) EXPECT_TRUE(contains(r, "</soap:Envelope>")) << r;
    }
}

TEST_F(UserListOnTheWire, GroupIdWithANulByteIsRefusedWithAMessage) {
    const std::string admin = login();
    ASSERT_FALSE(admin.empty());
    testsupport::writeFile(record, "");
    const CgiAnswer a = cgi->run(CgiRequest::get("page=aul&gid=a%00b").cookie("sync_session=" + admin));
    EXPECT_EQ(0, a.exitCode);
    EXPECT_EQ(sjis("組織の指定が正しくありません。"), errorOf(a));
    // Nothing about the group went out; every request sent was whole.
    EXPECT_TRUE(organizationIdsSent(sent()).empty());
    for (const std::string& r : sent()) EXPECT_TRUE(contains(r, "</soap:Envelope>")) << r;
}

TEST_F(UserListWithUnaskedUsers, OnlyTheUsersAskedForAreStoredAndShown) {
    // The administrator's login imports every user the groupware lists, and no other.
    const std::string admin = login();
    ASSERT_FALSE(admin.empty()) << testsupport::readFile(cgi->logPath());
    EXPECT_EQ("7", count("1"));
    EXPECT_EQ("0", count("vel_user_id = 900001"));

    // A page of organization 2 (users 2, 3 and 7) stores and shows those three only, though
    // the answer also lists 900001 and 5 (whose row is gone meanwhile).
    storagetest::exec(usersDb(), "DELETE FROM users WHERE vel_user_id = 5");
    const CgiAnswer a = cgi->run(CgiRequest::get("page=aul&type=json&gid=2").cookie("sync_session=" + admin));
    const UserListJson j = readJson(a.body);
    ASSERT_EQ("", j.error) << a.body;
    EXPECT_EQ((std::vector<std::string>{"2", "3", "7"}), j.velUserIds());
    EXPECT_EQ("0", count("vel_user_id IN (5, 900001)"));
    EXPECT_EQ("6", count("1"));
    const std::string html = cgi->run(CgiRequest::get("page=aul&gid=2").cookie("sync_session=" + admin)).body;
    EXPECT_EQ(3u, htmlRows(html).size()) << html;
    EXPECT_EQ("0", count("vel_user_id IN (5, 900001)"));
    EXPECT_TRUE(contains(testsupport::readFile(cgi->logPath()), "that were not asked for"));
}

// A groupware that names its users and organizations by the password it was sent, and repeats
// it in the Content-Type of each answer: the administrator logs in, opens the calendar
// settings (the user's name) and the user list (the organizations, logged as the page's JSON),
// with the log at TRACE. The lines that carry those texts are written, with "********" where
// the password stood, and the log holds none of its forms. The forms, from Python:
//   typed:      '鍵&<Pw7'.encode('cp932')                              8C AE "&<Pw7"
//   UTF-8:      '鍵&<Pw7'.encode('utf-8')                              E9 8D B5 "&<Pw7"
//   percent:    urllib.parse.quote(<each of the two>, safe='')         %8C%AE%26%3CPw7, %E9%8D%B5%26%3CPw7
//   in-page JSON of the typed bytes ('&' and '<' as \u0026 and \u003c)  8C AE "\u0026\u003cPw7"
//   XML of the typed bytes                                             8C AE "&amp;&lt;Pw7"
TEST_F(UserListWithNamesThatRepeatThePassword, ThePasswordInNamesAndContentTypeNeverReachesTheLog) {
    const std::string admin = login("%8C%AE%26%3CPw7");
    ASSERT_FALSE(admin.empty()) << testsupport::readFile(cgi->logPath());
    const CgiAnswer settings = cgi->run(CgiRequest::get("page=cs").cookie("sync_session=" + admin));
    EXPECT_EQ(0, settings.exitCode) << settings.errors;
    const CgiAnswer list = cgi->run(CgiRequest::get("page=aul").cookie("sync_session=" + admin));
    EXPECT_EQ(0, list.exitCode) << list.errors;
    // The peer did rename them: the list shows the password as every user's name.
    const std::vector<std::string> rows = htmlRows(list.body);
    ASSERT_EQ(2u, rows.size()) << list.body.substr(0, 2000);
    for (const std::string& row : rows) EXPECT_TRUE(contains(row, "|\x8C\xAE&amp;&lt;Pw7|")) << row;

    const std::string log = testsupport::readFile(cgi->logPath());
    EXPECT_TRUE(contains(log, "user name : ********\r\n")) << log;
    EXPECT_TRUE(contains(log, "groupInfo: [{\"id\":\"1\",\"name\":\"********\",\"children\":[]},"
                              "{\"id\":\"2\",\"name\":\"********\",\"children\":[]}]\r\n")) << log;
    EXPECT_TRUE(contains(log, "content-type : application/soap+xml; charset=utf-8; note=\"********\"\r\n")) << log;
    for (const std::string& form : {std::string("\x8C\xAE" "&<Pw7"), std::string("\xE9\x8D\xB5" "&<Pw7"),
                                    std::string("%8C%AE%26%3CPw7"), std::string("%E9%8D%B5%26%3CPw7"),
                                    std::string("\x8C\xAE" "\\u0026\\u003cPw7"),
                                    std::string("\x8C\xAE" "&amp;&lt;Pw7")}) {
        EXPECT_FALSE(contains(log, form)) << form << " in\n" << log;
    }
}
