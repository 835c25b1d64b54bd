// The administrator's calendar-settings page "acs" through the built program: the form of
// another user, saves of each target and time zone for that user, the refusal for users who
// are not administrators, the uid parameter (missing, unreadable, unknown), the user's lock
// held by the synchronisation service, the immediate synchronisation, and the Google
// authorisation round trip through the relay for another user.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/web/CalendarSettingSite.h"

using cstest::contains;
using cstest::sjis;
using testsupport::CgiAnswer;

namespace {

const char kSuccess[] = "{\"status\":\"success\"}\n";
const char kV2[] = "https://apidata.googleusercontent.com/caldav/v2/";

std::string googleUrl(const std::string& id) { return kV2 + id + "/events/"; }

std::string jsonError(const char* utf8) {
    return std::string("{\"status\":\"error\",\"message\":\"") + sjis(utf8) + "\"}\n";
}

// The href of the back button of the notice or error part ("(none)" without one).
std::string backLinkOf(const CgiAnswer& a) {
    return cstest::unescapeHtml(cstest::attributeAfter(a.body, "<div class=\"actions\"><a class=\"button", "href"));
}

class AdminCalendarSettingPage : public ::testing::Test {
protected:
    void SetUp() override {
        site.reset(new cstest::Site());
        suzuki = site->usersIdOf(cstest::SUZUKI);
        sato = site->usersIdOf(cstest::SATO);
        site->setUsers(suzuki, 20);
        site->setUsers(sato, 20);
        // Suzuki has been here before: the per-user files exist.
        site->login("suzuki", "suzuki-pass");
    }

    CgiAnswer get(const std::string& query) const { return site->get(query, site->adminSession); }
    CgiAnswer post(const std::string& body) const { return site->post(body, site->adminSession); }

    std::unique_ptr<cstest::Site> site;
    int suzuki = 0;
    int sato = 0;
};

}  // namespace

// ---- the form ----

TEST_F(AdminCalendarSettingPage, FormShowsTheNamedUserNotTheAdministrator) {
    site->setUser(suzuki, googleUrl("suzuki@example.com"), "", "", 3);
    site->setAuth(suzuki, "access-1");
    CgiAnswer a = get("page=acs&uid=2");
    ASSERT_TRUE(cstest::isForm(a)) << cstest::errorOf(a);
    EXPECT_TRUE(contains(a.body, "<strong>" + sjis("鈴木 花子") + "</strong>"));
    EXPECT_TRUE(contains(a.body, "name=\"uid\" value=\"2\""));
    EXPECT_TRUE(contains(a.body, "name=\"page\" value=\"acs\""));
    EXPECT_EQ("suzuki@example.com", cstest::attributeAfter(a.body, "name=\"google_calendar_id\"", "value"));
    EXPECT_TRUE(contains(a.body, "data-state=\"enabled-old\""));
    EXPECT_TRUE(contains(a.body, "<span class=\"status-text\">" + sjis("同期中") + "</span>"));
    EXPECT_FALSE(contains(a.body, "box notice"));

    // A user whose stored password the groupware refused (21) is shown as synchronising, and
    // the administrator's visit leaves the 21 as it is.
    site->setUsers(suzuki, 21);
    a = get("page=acs&uid=2");
    ASSERT_TRUE(cstest::isForm(a));
    EXPECT_TRUE(contains(a.body, "<span class=\"status-text\">" + sjis("同期中") + "</span>"));
    EXPECT_FALSE(contains(a.body, sjis("Palvex Office のパスワード情報を反映しました。")));
    EXPECT_EQ("21|0", site->usersRow(suzuki));
    EXPECT_EQ(kSuccess, get("page=acs&uid=2&type=json").body);
    EXPECT_EQ("21|0", site->usersRow(suzuki));

    // Stored CalDAV target: the password never goes into the page.
    site->setUser(suzuki, "https://dav.example.test/cal/", "kaz", "S3cret-Pw", 1);
    a = get("page=acs&uid=2");
    EXPECT_EQ("https://dav.example.test/cal/", cstest::attributeAfter(a.body, "name=\"calendar_url\"", "value"));
    EXPECT_EQ("kaz", cstest::attributeAfter(a.body, "name=\"calendar_id\"", "value"));
    EXPECT_EQ("", cstest::attributeAfter(a.body, "name=\"calendar_password\"", "value"));
    EXPECT_FALSE(contains(a.body, "S3cret-Pw"));

    EXPECT_TRUE(contains(site->log(), "AdminCalendarSetting::loadUser()"));
    EXPECT_TRUE(contains(site->log(), "pvUserId : 2"));
}

// ---- saving another user's settings ----

TEST_F(AdminCalendarSettingPage, AdministratorSavesAnotherUsersSettings) {
    struct Case {
        const char* name;
        const char* body;  // after "page=acs&update=update&uid=2"
        std::vector<std::string> user;
        const char* status;
        const char* zone;
    } cases[] = {
        {"google, sync", "&status=sync&target=google&timezone=Asia/Bangkok&google_calendar_id=suzuki@example.com",
         {googleUrl("suzuki@example.com") + "|old-account|old-pw|1"}, "20|0", "Asia/Bangkok"},
        {"caldav with an account", "&status=sync&target=caldav&timezone=Asia/Kuching&calendar_url=https://dav.test/s/"
                                   "&calendar_id=suz&calendar_password=new-pw",
         {"https://dav.test/s/|suz|new-pw|1"}, "20|0", "Asia/Kuching"},
        // The user's own page refuses this; the administrator's accepts it without an account.
        {"caldav, sync, no account", "&status=sync&target=caldav&timezone=Asia/Tokyo&calendar_url=https://dav.test/s/",
         {"https://dav.test/s/||old-pw|0"}, "20|0", "Asia/Tokyo"},
        {"stop", "&status=stop&target=caldav&timezone=Asia/Kuala_Lumpur", {"||old-pw|0"}, "10|0",
         "Asia/Kuala_Lumpur"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site->setUsers(suzuki, 20);
        site->setUser(suzuki, "https://old.test/", "old-account", "old-pw", 1);
        const std::string satoBefore = site->snapshot(sato);
        CgiAnswer a = post(std::string("page=acs&update=update&uid=2") + c.body);
        EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a)) << cstest::errorOf(a);
        EXPECT_EQ("loomway.exe?page=acs&uid=2", backLinkOf(a));
        EXPECT_EQ(c.user, site->userRows(suzuki));
        EXPECT_EQ(c.status, site->usersRow(suzuki));
        const std::string zone = c.zone;
        EXPECT_EQ(std::vector<std::string>{"{\"timezone\":\"Asia\\/" + zone.substr(5) + "\"}"},
                  site->settingsRows(suzuki));
        EXPECT_EQ(satoBefore, site->snapshot(sato)) << "the administrator's own settings stay";
        EXPECT_FALSE(site->exists(site->lockDir(suzuki)));
    }

    // The form shows what was stored, for the named user.
    CgiAnswer form = get("page=acs&uid=2");
    EXPECT_TRUE(contains(form.body, "<option value=\"Asia/Kuala_Lumpur\" selected>"));

    // A refused field stores nothing and leads back to the same user.
    const std::string before = site->snapshot(suzuki);
    CgiAnswer a = post("page=acs&update=update&uid=2&status=sync&target=caldav&calendar_id=x");
    EXPECT_EQ(sjis("カレンダーURLが入力されていません。"), cstest::errorOf(a));
    EXPECT_EQ("loomway.exe?page=acs&uid=2", backLinkOf(a));
    EXPECT_EQ(before, site->snapshot(suzuki));
    EXPECT_EQ(jsonError("カレンダーIDが入力されていません。"),
              post("page=acs&update=update&uid=2&status=sync&target=google&type=json").body);
    EXPECT_EQ(before, site->snapshot(suzuki));
}

TEST_F(AdminCalendarSettingPage, ImmediateSynchronisationOfAnotherUser) {
    CgiAnswer a = post("page=acs&sync=sync&uid=2");
    EXPECT_EQ(sjis("同期処理を開始しました。"), cstest::noticeOf(a));
    EXPECT_EQ("loomway.exe?page=acs&uid=2", backLinkOf(a));
    EXPECT_EQ("20|10", site->usersRow(suzuki));
    EXPECT_EQ("20|0", site->usersRow(sato));
}

// ---- who may use the page ----

TEST_F(AdminCalendarSettingPage, UserWhoIsNoAdministratorIsRefused) {
    const std::string session = site->login("suzuki", "suzuki-pass");
    const int tanaka = site->usersIdOf(cstest::TANAKA);
    const std::string before = site->snapshot(suzuki) + site->usersRow(tanaka);

    CgiAnswer a = site->get("page=acs&uid=3", session);
    EXPECT_EQ(sjis("管理者でなければ表示できません。"), cstest::errorOf(a));
    EXPECT_FALSE(cstest::isForm(a));
    a = site->post("page=acs&uid=2&update=update&status=stop&target=google&timezone=Asia/Bangkok", session);
    EXPECT_EQ(sjis("管理者でなければ表示できません。"), cstest::errorOf(a));
    a = site->post("page=acs&uid=3&sync=sync", session);
    EXPECT_FALSE(contains(a.body, sjis("同期処理を開始しました。")));
    EXPECT_EQ(before, site->snapshot(suzuki) + site->usersRow(tanaka));
}

// ---- the uid parameter ----

TEST_F(AdminCalendarSettingPage, MissingOrUnreadableUidLeadsBackToTheUserList) {
    struct Case {
        const char* method;
        const char* query;
        const char* body;
    } cases[] = {
        {"GET", "page=acs", ""},
        {"GET", "page=acs&uid=", ""},
        {"GET", "page=acs&uid=abc", ""},
        {"GET", "page=acs&uid=2x", ""},
        {"GET", "page=acs&uid=%202", ""},
        {"GET", "page=acs&uid=2%20", ""},
        {"GET", "page=acs&uid=1.5", ""},
        {"GET", "page=acs&uid=2147483648", ""},
        // No groupware user id is below 1.
        {"GET", "page=acs&uid=0", ""},
        {"GET", "page=acs&uid=-3", ""},
        // A POST reads uid from its body only.
        {"POST", "page=acs&uid=2", "page=acs&update=update&status=stop&target=google"},
        {"POST", "", "page=acs&sync=sync&uid=two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.query + " / " + c.body);
        const std::string before = site->snapshot(suzuki);
        CgiAnswer a;
        if (std::string(c.method) == "GET") {
            a = get(c.query);
        } else {
            a = site->cgi.run(
                testsupport::CgiRequest::post(c.body, c.query).cookie("sync_session=" + site->adminSession));
        }
        EXPECT_EQ(sjis("ユーザが指定されていません。"), cstest::errorOf(a));
        EXPECT_EQ("loomway.exe?page=aul", backLinkOf(a));
        EXPECT_EQ(before, site->snapshot(suzuki));
    }
    EXPECT_TRUE(contains(site->log(), "uid param is invalid. : bad lexical cast"));
    EXPECT_TRUE(contains(site->log(), "uid param is invalid. : not a user id (-3)"));
    EXPECT_EQ(jsonError("ユーザが指定されていません。"), get("page=acs&uid=x&type=json").body);
}

TEST_F(AdminCalendarSettingPage, UidTheGroupwareDoesNotKnow) {
    CgiAnswer a = get("page=acs&uid=999");
    EXPECT_FALSE(cstest::isForm(a));
    EXPECT_NE("(no message box)", cstest::errorOf(a)) << "the groupware adapter's message";
    EXPECT_EQ("loomway.exe?page=acs&uid=999", backLinkOf(a));
}

// ---- the user's lock ----

TEST_F(AdminCalendarSettingPage, UserLockedByTheSynchronisationService) {
    site->setUser(suzuki, "https://dav.test/s/", "suz", "pw", 1);
    site->setAuth(suzuki, "kept");
    site->addCalendarData(suzuki);
    site->holdLock(suzuki, "B");
    const std::string before = site->snapshot(suzuki);

    CgiAnswer a = get("page=acs&uid=2");
    ASSERT_TRUE(cstest::isForm(a));
    EXPECT_TRUE(contains(a.body, "<span class=\"status-text\">" + sjis("同期処理実行中") + "</span>"));
    EXPECT_TRUE(contains(a.body, "class=\"box warn\""));

    a = post("page=acs&update=update&uid=2&status=sync&target=google&timezone=Asia/Tokyo&google_calendar_id=new@x");
    EXPECT_EQ(sjis("ユーザがロックされているため更新できません。"), cstest::errorOf(a));
    EXPECT_EQ("loomway.exe?page=acs&uid=2", backLinkOf(a));
    EXPECT_EQ(before, site->snapshot(suzuki));
    EXPECT_TRUE(site->exists(site->lockDir(suzuki) + "/B")) << "the service's lock is not touched";

    a = post("page=acs&sync=sync&uid=2");
    EXPECT_EQ(sjis("現在同期中です。"), cstest::noticeOf(a));
    EXPECT_EQ(before, site->snapshot(suzuki));
}

// The administrator's page refuses a Google id that cannot be read back as well.
TEST_F(AdminCalendarSettingPage, GoogleIdThatCannotBeReadBackIsRefused) {
    const char kMessage[] = "指定されたカレンダーIDは使用できません。「/」を含まないカレンダー ID を指定してください。";
    site->setUser(suzuki, googleUrl("suzuki@example.com"), "", "", 3);
    const std::string before = site->snapshot(suzuki);
    CgiAnswer a = post("page=acs&update=update&uid=2&status=sync&target=google&timezone=Asia/Tokyo"
                       "&google_calendar_id=suzuki%2Fx%40example.com");
    EXPECT_EQ(sjis(kMessage), cstest::errorOf(a));
    EXPECT_EQ("loomway.exe?page=acs&uid=2", backLinkOf(a));
    EXPECT_EQ(before, site->snapshot(suzuki));
    EXPECT_EQ("suzuki@example.com",
              cstest::attributeAfter(get("page=acs&uid=2").body, "name=\"google_calendar_id\"", "value"));
}

// The same refusals as on the user's own page, for the named user: a control byte in a
// one-line value or a zero byte in the password, over HTML and JSON, nothing written (the
// files as the sqlite3 program dumps them), the back link to the named user.
TEST_F(AdminCalendarSettingPage, ControlBytesInOneLineFieldsAreRefused) {
    site->setUser(suzuki, googleUrl("suzuki@example.com"), "", "", 3);
    site->setAuth(suzuki, "kept-token");
    site->addCalendarData(suzuki);
    const std::string before = site->dumpedBySqlite(suzuki);
    const std::string administrator = site->dumpedBySqlite(sato);
    ASSERT_TRUE(contains(before, "suzuki@example.com")) << before;
    for (const cstest::RefusedSave& c : cstest::controlByteSaves()) {
        SCOPED_TRACE(c.fields);
        const std::string body = std::string("page=acs&update=update&uid=2") + c.fields;
        CgiAnswer a = post(body);
        EXPECT_EQ(sjis(c.message), cstest::errorOf(a));
        EXPECT_EQ("loomway.exe?page=acs&uid=2", backLinkOf(a));
        EXPECT_EQ(jsonError(c.message), post(body + "&type=json").body);
        EXPECT_EQ(before, site->dumpedBySqlite(suzuki));
    }
    EXPECT_EQ(administrator, site->dumpedBySqlite(sato));
    EXPECT_EQ("suzuki@example.com",
              cstest::attributeAfter(get("page=acs&uid=2").body, "name=\"google_calendar_id\"", "value"));
}

// ---- Google authorisation for another user ----

TEST_F(AdminCalendarSettingPage, RelayRoundTripStoresTheTokensForTheNamedUser) {
    site->setUser(suzuki, googleUrl("suzuki@example.com"), "", "", 3);
    site->setUsers(suzuki, 21);
    CgiAnswer form = get("page=acs&uid=2");
    ASSERT_TRUE(cstest::isForm(form));
    const std::string link = cstest::authUrlOf(form);
    ASSERT_EQ(0u, link.find(site->relay.baseUrl() + "/oauth/palvex?state=")) << link;

    testsupport::RelayAnswer granted = site->relay.authorize(link, true);
    ASSERT_EQ(302, granted.status) << granted.body;
    const testsupport::RelayIssued issued = site->relay.issued().back();
    const std::string expected = "https://127.0.0.1/scripts/qovo/loomway.exe?page=acs&uid=2&oauth_nonce=";
    ASSERT_EQ(0u, issued.callback.find(expected)) << issued.callback;
    EXPECT_EQ(32u, issued.callback.size() - expected.size());

    // The administrator's browser comes back with the token.
    CgiAnswer a = get(cstest::queryOf(granted.location));
    ASSERT_TRUE(cstest::isForm(a)) << cstest::errorOf(a);
    EXPECT_TRUE(contains(a.body, "data-state=\"enabled\""));
    EXPECT_TRUE(contains(a.body, "name=\"uid\" value=\"2\""));
    EXPECT_EQ(std::vector<std::string>{issued.accessToken + "|" + std::to_string(issued.expiresIn) + "|" +
                                       issued.tokenType + "|" + issued.refreshToken},
              site->authRows(suzuki));
    EXPECT_EQ(std::vector<std::string>{googleUrl("suzuki@example.com") + "|||51"}, site->userRows(suzuki));
    EXPECT_TRUE(site->authRows(sato).empty()) << "nothing for the administrator";
    EXPECT_EQ("21|0", site->usersRow(suzuki)) << "the administrator's page keeps 21";
    EXPECT_FALSE(site->exists(site->lockDir(suzuki)));
    EXPECT_FALSE(contains(site->log(), issued.accessToken));

    // The same address again is refused, stores nothing and leads back to the same user.
    site->setAuth(suzuki, "stored-since");
    a = get(cstest::queryOf(granted.location));
    EXPECT_EQ(sjis("Google認証に失敗しました。"), cstest::errorOf(a));
    EXPECT_EQ("loomway.exe?page=acs&uid=2", backLinkOf(a));
    EXPECT_EQ(std::vector<std::string>{"stored-since|60|Bearer|r-old"}, site->authRows(suzuki));

    // The callback address is bound to the administrator's session: the user's own session
    // cannot use a fresh one.
    form = get("page=acs&uid=2");
    granted = site->relay.authorize(cstest::authUrlOf(form), true);
    std::string query = cstest::queryOf(granted.location);
    ASSERT_EQ(0u, query.find("page=acs&uid=2&")) << query;
    query.replace(0, std::string("page=acs&uid=2").size(), "page=cs");
    a = site->get(query, site->login("suzuki", "suzuki-pass"));
    EXPECT_EQ(sjis("Google認証に失敗しました。"), cstest::errorOf(a));
}
