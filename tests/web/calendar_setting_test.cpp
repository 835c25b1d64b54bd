// The calendar-settings page "cs" through the built program: the form, each refused field,
// saves of each target and of the time zone, the users-row rules (status 21, status after a
// save, the immediate synchronisation), the per-user lock (held by the synchronisation
// service, by another request, and two saves at the same moment), JSON answers.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/web/CalendarSettingSite.h"
#include "web/page/CalendarSetting.h"

using cstest::contains;
using cstest::sjis;
using testsupport::CgiAnswer;

namespace {

const char kJsonType[] = "application/json; charset=Shift-JIS";
const char kSuccess[] = "{\"status\":\"success\"}";
const char kV2[] = "https://apidata.googleusercontent.com/caldav/v2/";

std::string googleUrl(const std::string& id) { return kV2 + id + "/events/"; }

std::string jsonError(const char* utf8) {
    return std::string("{\"status\":\"error\",\"message\":\"") + sjis(utf8) + "\"}";
}

// A save of the Google target with the given fields.
std::string googleSave(const std::string& status, const std::string& id, const std::string& zone = "Asia/Tokyo") {
    return "page=cs&update=update&status=" + status + "&target=google&timezone=" + zone + "&google_calendar_id=" + id;
}
std::string caldavSave(const std::string& status, const std::string& url, const std::string& account,
                       const std::string& password, const std::string& zone = "Asia/Tokyo") {
    return "page=cs&update=update&status=" + status + "&target=caldav&timezone=" + zone + "&calendar_url=" + url +
           "&calendar_id=" + account + "&calendar_password=" + password;
}

class CalendarSettingPage : public ::testing::Test {
protected:
    void SetUp() override {
        site.reset(new cstest::Site());
        usersId = site->usersIdOf(cstest::SUZUKI);
        site->setUsers(usersId, 20);
        session = site->login("suzuki", "suzuki-pass");
    }

    CgiAnswer get(const std::string& query = "page=cs") const { return site->get(query, session); }
    CgiAnswer post(const std::string& body) const { return site->post(body, session); }

    std::unique_ptr<cstest::Site> site;
    int usersId = 0;
    std::string session;
};

}  // namespace

// ---- the Google calendar id rule ----

TEST(GoogleCalendarIdRule, PiecesAtTheBeginningOrTheEnd) {
    struct Case {
        const char* domains;
        const char* id;
        bool allowed;
    } cases[] = {
        {"", "anything@example.com", true},
        {"x1,y2", "", true},
        {"x1,y2", "x1abc", true},
        {"x1,y2", "abcy2", true},
        {"x1,y2", "ax1b", false},       // inside only
        {"x1,y2", "X1abc", false},      // case matters
        {"x1,y2", "y2abc", true},       // any piece, at either end
        {"x1,y2", "abcx1", true},
        {",x1", "zzz", true},           // an empty piece allows every id
        {"x1,,y2", "zzz", true},
        {"x1,", "zzz", true},
        {"x1, y2", "abcy2", false},     // the blank belongs to the piece
        {"x1, y2", "abc y2", true},
        {"@example.com", "team@example.com", true},
        {"@example.com", "team@example.com.evil", false},
        {"longer-than-id", "id", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.allowed, isAllowedGoogleCalendarId(c.domains, c.id)) << c.domains << " / " << c.id;
    }
}

// ---- the form ----

TEST_F(CalendarSettingPage, FormShowsTheStoredGoogleTarget) {
    site->setUser(usersId, googleUrl("suzuki@example.com"), "", "", 51);
    site->setAuth(usersId, "access-1");
    CgiAnswer a = get();
    ASSERT_TRUE(cstest::isForm(a)) << a.body.substr(0, 2000);
    EXPECT_EQ("text/html; charset=Shift_JIS", a.header("Content-Type"));
    EXPECT_TRUE(contains(a.body, "data-user=\"2\""));
    EXPECT_TRUE(contains(a.body, "<span class=\"status-text\">" + sjis("同期中") + "</span>"));
    EXPECT_FALSE(contains(a.body, "class=\"box warn\""));
    EXPECT_TRUE(contains(a.body, "name=\"sync\""));
    EXPECT_TRUE(contains(a.body, "value=\"sync\" checked"));
    EXPECT_TRUE(contains(a.body, "value=\"google\" checked=&quot;checked&quot;"));
    EXPECT_FALSE(contains(a.body, "value=\"caldav\" checked"));
    EXPECT_EQ("suzuki@example.com", cstest::attributeAfter(a.body, "name=\"google_calendar_id\"", "value"));
    EXPECT_TRUE(contains(a.body, "data-state=\"enabled\""));
    EXPECT_TRUE(contains(a.body, "<option value=\"Asia/Tokyo\" selected>" + sjis("日本(Asia/Tokyo)") + "</option>"));
    EXPECT_TRUE(contains(a.body, "<option value=\"Asia/Kuching\" >" + sjis("マレーシア(Asia/Kuching)")));
    EXPECT_FALSE(contains(a.body, "loomway.exe?page=am")) << "no way back to the administrator menu";
    EXPECT_FALSE(contains(a.body, "box notice"));
    EXPECT_FALSE(contains(a.body, "REPAIR")) << "no repair link by default";
    EXPECT_EQ(0u, cstest::authUrlOf(a).find(site->relay.baseUrl() + "/oauth/palvex?state="));

    // Tokens of another Google kind, and none at all.
    site->setUser(usersId, googleUrl("suzuki@example.com"), "", "", 3);
    EXPECT_TRUE(contains(get().body, "data-state=\"enabled-old\""));
    site->setUser(usersId, googleUrl("suzuki@example.com"), "", "", 1);
    EXPECT_TRUE(contains(get().body, "data-state=\"\""));
}

TEST_F(CalendarSettingPage, FormNeverShowsTheStoredPassword) {
    site->setUser(usersId, "https://dav.example.test/cal/", "kaz", "S3cret-Pw", 1);
    CgiAnswer a = get();
    ASSERT_TRUE(cstest::isForm(a));
    EXPECT_TRUE(contains(a.body, "value=\"caldav\" checked=&quot;checked&quot;"));
    EXPECT_EQ("https://dav.example.test/cal/", cstest::attributeAfter(a.body, "name=\"calendar_url\"", "value"));
    EXPECT_EQ("kaz", cstest::attributeAfter(a.body, "name=\"calendar_id\"", "value"));
    EXPECT_EQ("", cstest::attributeAfter(a.body, "name=\"calendar_password\"", "value"));
    EXPECT_FALSE(contains(a.body, "S3cret-Pw"));
    EXPECT_FALSE(contains(site->log(), "S3cret-Pw"));
}

TEST_F(CalendarSettingPage, FormStateFollowsTheStatusAndTheLock) {
    struct Case {
        int status;
        bool locked;
        const char* text;
        bool warning, immediate, disabled, syncChecked;
    } cases[] = {
        {5, false, "管理者により無効とされています", true, false, true, false},
        {5, true, "管理者により無効とされています", true, false, true, false},
        {10, false, "同期停止中", true, false, false, false},
        {20, true, "同期処理実行中", true, true, false, true},
        {20, false, "同期中", false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.locked ? " locked" : ""));
        site->setUsers(usersId, c.status);
        if (c.locked) site->holdLock(usersId, "B");
        CgiAnswer a = get();
        if (c.locked) boost::filesystem::remove_all(site->lockDir(usersId));
        ASSERT_TRUE(cstest::isForm(a));
        EXPECT_TRUE(contains(a.body, "<span class=\"status-text\">" + sjis(c.text) + "</span>"));
        EXPECT_EQ(c.warning, contains(a.body, "class=\"box warn\""));
        EXPECT_EQ(c.immediate, contains(a.body, "name=\"sync\""));
        EXPECT_EQ(c.disabled, contains(a.body, " disabled>"));
        EXPECT_EQ(c.syncChecked, contains(a.body, "value=\"sync\" checked"));
        EXPECT_EQ(!c.syncChecked, contains(a.body, "value=\"stop\" checked"));
    }
}

TEST_F(CalendarSettingPage, TimeZoneOutsideTheListSelectsNothing) {
    storagetest::exec(site->userFile(usersId, "user_settings"),
                      "CREATE TABLE IF NOT EXISTS user_settings(  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL, "
                      "setting TEXT);INSERT INTO user_settings(users_id, setting) VALUES(" +
                          std::to_string(usersId) + ", '{\"timezone\":\"Europe/Paris\"}')");
    CgiAnswer a = get();
    ASSERT_TRUE(cstest::isForm(a));
    EXPECT_FALSE(contains(a.body, " selected>"));
}

TEST_F(CalendarSettingPage, AdministratorGetsTheWayBack) {
    CgiAnswer a = site->get("page=cs", site->adminSession);
    ASSERT_TRUE(cstest::isForm(a));
    EXPECT_TRUE(contains(a.body, "loomway.exe?page=am"));
    EXPECT_TRUE(contains(a.body, "data-user=\"1\""));
}

TEST_F(CalendarSettingPage, RepairLinkOnlyWithRepairModeTrue) {
    struct Case {
        const char* mode;
        const char* basePath;
        const char* link;  // nullptr: no repair section
    } cases[] = {
        {"True", "", nullptr},
        {"TRUE", "", "/scripts/qovo/qovor.exe"},
        {"true", "/scripts/pvtev", "/scripts/pvtev/qovor.exe"},
    };
    for (const auto& c : cases) {
        site->setSetting("REPAIR_MODE", c.mode);
        if (*c.basePath) site->setSetting("BASE_PATH", c.basePath);
        CgiAnswer a = get();
        ASSERT_TRUE(cstest::isForm(a)) << c.mode;
        EXPECT_EQ(c.link != nullptr, contains(a.body, "qovor.exe")) << c.mode;
        if (c.link) {
            EXPECT_TRUE(contains(a.body, std::string("href=\"") + c.link + "\"")) << c.mode;
        }
    }
}

// ---- refused fields ----

TEST_F(CalendarSettingPage, EachRefusedFieldHasItsMessageAndChangesNothing) {
    site->setSetting("GOOGLE_APPS_FOR_WORK_DOMAIN", "x1,y2");
    site->setUser(usersId, googleUrl("x1-old"), "", "", 51);
    site->setAuth(usersId, "kept-token");
    site->addCalendarData(usersId);
    struct Case {
        const char* name;
        std::string body;
        const char* message;
    } cases[] = {
        {"CalDAV without address", caldavSave("sync", "", "kaz", "pw"), "カレンダーURLが入力されていません。"},
        {"CalDAV without address or account", caldavSave("sync", "", "", ""), "カレンダーURLが入力されていません。"},
        {"CalDAV address of blanks", caldavSave("sync", "%20%20", "kaz", "pw"), "カレンダーURLが入力されていません。"},
        {"CalDAV without account", caldavSave("sync", "https://dav.example.test/", "", "pw"),
         "カレンダーIDが入力されていません。"},
        {"Google without id", googleSave("sync", ""), "カレンダーIDが入力されていません。"},
        {"Google id outside the domains", googleSave("sync", "zz@example.com"),
         "指定されたカレンダーIDは使用できません。「x1,y2」が含まれるカレンダー ID を指定してください。"},
        {"Google id with a capital X1", googleSave("stop", "X1abc"),
         "指定されたカレンダーIDは使用できません。「x1,y2」が含まれるカレンダー ID を指定してください。"},
    };
    const std::string before = site->snapshot(usersId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CgiAnswer html = post(c.body);
        EXPECT_EQ(sjis(c.message), cstest::errorOf(html));
        EXPECT_TRUE(contains(html.body, "loomway.exe?page=cs\"")) << "back link to the form";
        EXPECT_EQ(before, site->snapshot(usersId));

        CgiAnswer json = post(c.body + "&type=json");
        EXPECT_EQ(kJsonType, json.header("Content-Type"));
        EXPECT_EQ(jsonError(c.message) + "\n", json.body);
        EXPECT_EQ(before, site->snapshot(usersId));
    }
    EXPECT_TRUE(contains(site->log(), "error: " + sjis("カレンダーURLが入力されていません。")));
}

// A Google id with "/" would be stored as an address that reads back as no Google id at all
// (the form would then show neither target and an empty id): it is refused like the other
// fields, whatever the status, and the stored target stays as it was.
TEST_F(CalendarSettingPage, GoogleIdThatCannotBeReadBackIsRefused) {
    const char kMessage[] = "指定されたカレンダーIDは使用できません。「/」を含まないカレンダー ID を指定してください。";
    site->setUser(usersId, googleUrl("team@example.com"), "", "", 51);
    site->setAuth(usersId, "kept-token");
    site->addCalendarData(usersId);
    const std::string before = site->snapshot(usersId);
    for (const char* id : {"team%2Fother%40example.com", "%2F", "a%2F", "x%2Fy%2Fevents"}) {
        for (const char* status : {"sync", "stop"}) {
            SCOPED_TRACE(std::string(id) + " " + status);
            CgiAnswer html = post(googleSave(status, id));
            EXPECT_EQ(sjis(kMessage), cstest::errorOf(html));
            EXPECT_EQ(before, site->snapshot(usersId));
            CgiAnswer json = post(googleSave(status, id) + "&type=json");
            EXPECT_EQ(jsonError(kMessage) + "\n", json.body);
            EXPECT_EQ(before, site->snapshot(usersId));
        }
    }
    // The form still shows the stored Google target and its id.
    CgiAnswer form = get();
    EXPECT_EQ("team@example.com", cstest::attributeAfter(form.body, "name=\"google_calendar_id\"", "value"));
    EXPECT_TRUE(contains(site->log(), "error: " + sjis(kMessage)));

    // An id that reads back is stored and shown as saved.
    CgiAnswer a = post(googleSave("sync", "team.b%2Bx%40group.calendar.google.com"));
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
    EXPECT_EQ("team.b+x@group.calendar.google.com",
              cstest::attributeAfter(get().body, "name=\"google_calendar_id\"", "value"));
}

// A value that the form saves as one line is refused when it holds a control byte, and the
// password when it holds a zero byte: with a message naming the field, over HTML and JSON,
// whatever the status, before the lock, and with nothing written (the files as the sqlite3
// program dumps them stay the same).
TEST_F(CalendarSettingPage, ControlBytesInOneLineFieldsAreRefused) {
    site->setUser(usersId, googleUrl("team@example.com"), "", "", 51);
    site->setAuth(usersId, "kept-token");
    site->addCalendarData(usersId);
    const std::string before = site->dumpedBySqlite(usersId);
    ASSERT_TRUE(contains(before, "team@example.com")) << before;
    const std::vector<cstest::RefusedSave> cases = cstest::controlByteSaves();
    for (const cstest::RefusedSave& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string body = std::string("page=cs&update=update") + c.fields;
        EXPECT_EQ(sjis(c.message), cstest::errorOf(post(body)));
        EXPECT_EQ(jsonError(c.message) + "\n", post(body + "&type=json").body);
        EXPECT_EQ(before, site->dumpedBySqlite(usersId));
    }
    EXPECT_TRUE(contains(site->log(), "error: " + sjis(cases[0].message)));

    // Refused before the lock is looked at: with the synchronisation service holding the
    // user, the answer is still the field's message.
    site->holdLock(usersId, "B");
    const CgiAnswer locked = post(std::string("page=cs&update=update") + cases[0].fields);
    boost::filesystem::remove_all(site->lockDir(usersId));
    EXPECT_EQ(sjis(cases[0].message), cstest::errorOf(locked));

    // The form still shows the stored id, so saving it unchanged resets nothing.
    EXPECT_EQ("team@example.com", cstest::attributeAfter(get().body, "name=\"google_calendar_id\"", "value"));
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(post(googleSave("sync", "team%40example.com"))));
    EXPECT_EQ(2, site->calendarDataCount(usersId)) << "the same id resets no calendar data";
}

// What holds no control byte is stored whole: a password may hold any byte but zero (a TAB,
// a CR inside it, DEL, another C0 byte), and the second byte 0x5C of a Shift-JIS character is
// no control byte. Read with the sqlite3 program; the hex digits are written out here.
TEST_F(CalendarSettingPage, ValuesWithoutControlBytesAreStoredWhole) {
    CgiAnswer a = post(caldavSave("stop", "https%3A%2F%2Fdav.example.test%2F%83%5C%2F", "%95%5Ckaz",
                                  "p%09w%0Dx%7F%01y"));
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
    EXPECT_EQ("68747470733A2F2F6461762E6578616D706C652E746573742F835C2F|955C6B617A|7009770D787F0179\n",
              testsupport::sqliteCli(site->userFile(usersId, "user"),
                                     "SELECT hex(calendar_url), hex(calendar_id), hex(calendar_password) FROM user "
                                     "WHERE status = 10"));

    a = post(googleSave("stop", "%83%5C%95%5C%40example.com"));
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
    EXPECT_EQ(testsupport::upperHex(googleUrl("\x83\x5c\x95\x5c@example.com")) + "\n",
              testsupport::sqliteCli(site->userFile(usersId, "user"),
                                     "SELECT hex(calendar_url) FROM user WHERE status = 10"));
}

TEST_F(CalendarSettingPage, WithoutSyncTheEmptyFieldsAreAccepted) {
    site->setUser(usersId, "https://dav.example.test/cal/", "kaz", "pw", 1);
    CgiAnswer a = post(caldavSave("stop", "", "", ""));
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
    EXPECT_EQ(std::vector<std::string>{"||pw|0"}, site->userRows(usersId));
    EXPECT_EQ("10|0", site->usersRow(usersId));

    // An empty Google id passes as well and becomes the Google address of the empty id.
    a = post(googleSave("stop", ""));
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
    EXPECT_EQ(std::vector<std::string>{googleUrl("") + "||pw|0"}, site->userRows(usersId));
}

// ---- saves ----

TEST_F(CalendarSettingPage, SaveOfTheGoogleTarget) {
    site->setUser(usersId, "https://dav.example.test/cal/", "kaz", "pw", 1);
    site->setAuth(usersId, "kept-token");
    site->addCalendarData(usersId);
    CgiAnswer a = post(googleSave("sync", "suzuki%40example.com", "Asia/Bangkok"));
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
    EXPECT_TRUE(contains(a.body, "loomway.exe?page=cs\""));
    // The account, password and auth type stay; the address now names the Google calendar.
    EXPECT_EQ(std::vector<std::string>{googleUrl("suzuki@example.com") + "|kaz|pw|1"}, site->userRows(usersId));
    EXPECT_EQ(1u, site->authRows(usersId).size()) << "a Google target keeps its tokens";
    EXPECT_EQ(std::vector<std::string>{"{\"timezone\":\"Asia\\/Bangkok\"}"}, site->settingsRows(usersId));
    EXPECT_EQ("20|0", site->usersRow(usersId));
    EXPECT_EQ(0, site->calendarDataCount(usersId)) << "a new target starts without the old calendar data";
    const std::string reset = "USERSID[" + std::to_string(usersId) + "] RESET CALENDAR [" +
                              googleUrl("suzuki@example.com") + "]";
    EXPECT_TRUE(contains(site->log(), reset));
    EXPECT_FALSE(site->exists(site->lockDir(usersId))) << "the lock is released";

    // The same id again: the calendar data stays.
    site->addCalendarData(usersId);
    const std::size_t logSize = site->log().size();
    a = post(googleSave("sync", "suzuki%40example.com", "Asia/Kuching"));
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
    EXPECT_EQ(2, site->calendarDataCount(usersId));
    EXPECT_FALSE(contains(site->log().substr(logSize), "RESET CALENDAR"));
    EXPECT_EQ(std::vector<std::string>{"{\"timezone\":\"Asia\\/Kuching\"}"}, site->settingsRows(usersId));

    // Another id: removed again. The form now shows the new id.
    a = post(googleSave("sync", "team%40example.com"));
    EXPECT_EQ(0, site->calendarDataCount(usersId));
    EXPECT_EQ("team@example.com", cstest::attributeAfter(get().body, "name=\"google_calendar_id\"", "value"));
}

TEST_F(CalendarSettingPage, SaveOfTheCalDavTarget) {
    site->setUser(usersId, googleUrl("suzuki@example.com"), "", "", 51);
    site->setAuth(usersId, "google-token");
    site->addCalendarData(usersId);
    CgiAnswer a = post(caldavSave("sync", "https%3A%2F%2Fdav.example.test%2Fcal%2F", "%20kaz%20", "pw-1"));
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
    EXPECT_EQ(std::vector<std::string>{"https://dav.example.test/cal/|kaz|pw-1|1"}, site->userRows(usersId));
    EXPECT_TRUE(site->authRows(usersId).empty()) << "a CalDAV target drops the Google tokens";
    EXPECT_EQ(0, site->calendarDataCount(usersId));
    EXPECT_EQ("20|0", site->usersRow(usersId));

    // An empty password field, or one of blanks only, keeps the stored password.
    for (const char* password : {"", "%20%20%20"}) {
        site->addCalendarData(usersId);
        a = post(caldavSave("sync", "https%3A%2F%2Fdav.example.test%2Fcal%2F", "kaz2", password));
        EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
        EXPECT_EQ(std::vector<std::string>{"https://dav.example.test/cal/|kaz2|pw-1|1"}, site->userRows(usersId));
        EXPECT_EQ(1, site->calendarDataCount(usersId) > 0 ? 1 : 0) << "same address: calendar data stays";
    }
    // Another address: the calendar data goes.
    a = post(caldavSave("sync", "https%3A%2F%2Fdav.example.test%2Fother%2F", "kaz2", ""));
    EXPECT_EQ(0, site->calendarDataCount(usersId));
    EXPECT_FALSE(contains(site->log(), "pw-1")) << "the password is never logged";
    EXPECT_TRUE(contains(site->log(), "calendar_password: *****"));
}

// A posted address with CR LF cannot write a log line of its own: the logged value keeps the
// line break as the escapes \r\n.
// An address with a line break is refused when it is saved, so it neither reaches the store
// nor starts a log line of its own.
TEST_F(CalendarSettingPage, AddressWithLineBreakIsRefusedAndForgesNoLogLine) {
    site->setUser(usersId, googleUrl("suzuki@example.com"), "", "", 51);
    const std::size_t logSize = site->log().size();
    CgiAnswer a = post(caldavSave("sync", "https%3A%2F%2Fdav.example.test%2Fcal%2F%0D%0AFORGED%20LINE", "kaz", "pw-1"));
    EXPECT_EQ(sjis("カレンダーURLに改行やタブなどの制御文字を含めることはできません。"), cstest::errorOf(a));
    EXPECT_EQ(std::vector<std::string>{googleUrl("suzuki@example.com") + "|||51"}, site->userRows(usersId));
    const std::string written = site->log().substr(logSize);
    EXPECT_FALSE(contains(written, "RESET CALENDAR")) << written;
    EXPECT_FALSE(contains(written, "\nFORGED")) << written;
    EXPECT_FALSE(contains(written, "\rFORGED")) << written;
}

// A CalDAV address with "user:password@" in it, saved by the user on "cs" and by the
// administrator on "acs" for that user, at the installed log level (INFO) and at DEBUG: the
// log names the address with "********@" in place of the credentials, never the password
// (which stays as it is percent-encoded too: urllib.parse.quote('Cal-Secret-77') is
// 'Cal-Secret-77'), and the stored address is the whole address as typed, read with the
// sqlite3 program.
TEST_F(CalendarSettingPage, CredentialsInTheAddressAreStoredButNeverLogged) {
    const std::string typed = "https://alice:Cal-Secret-77@dav.example.com/cal/";
    const std::string fields = "&status=sync&target=caldav&timezone=Asia%2FTokyo"
                               "&calendar_url=https%3A%2F%2Falice%3ACal-Secret-77%40dav.example.com%2Fcal%2F"
                               "&calendar_id=alice&calendar_password=pw-1";
    const std::string resetLine = "USERSID[" + std::to_string(usersId) +
                                  "] RESET CALENDAR [https://********@dav.example.com/cal/]\r\n";
    struct Case {
        const char* page;
        std::string body;
        std::string session;
        const char* level;
        bool formLine;  // the DEBUG line of the posted fields is written
    } cases[] = {
        {"cs", "page=cs&update=update" + fields, session, "INFO", false},
        {"cs", "page=cs&update=update" + fields, session, "DEBUG", true},
        {"acs", "page=acs&update=update&uid=2" + fields, site->adminSession, "INFO", false},
        {"acs", "page=acs&update=update&uid=2" + fields, site->adminSession, "DEBUG", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " at " + c.level);
        site->setSetting("LOG_LEVEL", c.level);
        site->setUser(usersId, googleUrl("suzuki@example.com"), "", "", 51);  // another address before
        const std::size_t logStart = site->log().size();
        EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(site->post(c.body, c.session)));
        EXPECT_EQ(typed + "|alice\n",
                  testsupport::sqliteCli(site->userFile(usersId, "user"),
                                         "SELECT calendar_url, calendar_id FROM user WHERE status = 10"));
        const std::string log = site->log().substr(logStart);
        EXPECT_TRUE(contains(log, resetLine)) << log;
        EXPECT_EQ(c.formLine, contains(log, ", calendar_url: https://********@dav.example.com/cal/, ")) << log;
        EXPECT_FALSE(contains(log, "Cal-Secret-77")) << log;
    }
}

TEST_F(CalendarSettingPage, TargetCalDavInCapitalsCountsAsGoogle) {
    CgiAnswer a = post("page=cs&update=update&status=sync&target=CalDAV&calendar_url=https%3A%2F%2Fdav.example.test%2F"
                       "&calendar_id=kaz&google_calendar_id=g%40example.com");
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
    ASSERT_EQ(1u, site->userRows(usersId).size());
    EXPECT_EQ(0u, site->userRows(usersId)[0].find(googleUrl("g@example.com") + "|"));
}

TEST_F(CalendarSettingPage, TimeZoneOutsideTheListIsStoredAsTokyo) {
    CgiAnswer a = post(googleSave("sync", "a%40example.com", "Europe%2FParis"));
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
    EXPECT_EQ(std::vector<std::string>{"{\"timezone\":\"Asia\\/Tokyo\"}"}, site->settingsRows(usersId));
}

TEST_F(CalendarSettingPage, StatusAfterASave) {
    struct Case {
        int before;
        const char* posted;
        int after;
    } cases[] = {
        {5, "sync", 5},    // switched off by an administrator: only an administrator changes it
        {0, "stop", 0},
        {10, "sync", 20},
        {15, "", 10},
        {20, "stop", 10},
        {21, "sync", 20},
        {20, "SYNC", 10},  // exactly "sync" switches on
    };
    for (const auto& c : cases) {
        site->setUsers(usersId, c.before, 0);
        CgiAnswer a = post(googleSave(c.posted, "s%40example.com"));
        EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a)) << c.before << " " << c.posted;
        EXPECT_EQ(std::to_string(c.after) + "|0", site->usersRow(usersId)) << c.before << " " << c.posted;
        // The other settings are stored whatever the status.
        EXPECT_EQ(std::vector<std::string>{googleUrl("s@example.com") + "|||0"}, site->userRows(usersId));
    }
}

TEST_F(CalendarSettingPage, JsonAnswers) {
    CgiAnswer a = post(googleSave("sync", "j%40example.com") + "&type=json");
    EXPECT_EQ(kJsonType, a.header("Content-Type"));
    EXPECT_EQ(std::string(kSuccess) + "\n", a.body);
    EXPECT_EQ(std::vector<std::string>{googleUrl("j@example.com") + "|||0"}, site->userRows(usersId));
    // Only exactly "json" asks for JSON; a GET reads type from the query.
    EXPECT_EQ(std::string(kSuccess) + "\n", get("page=cs&type=json").body);
    EXPECT_TRUE(cstest::isForm(get("page=cs&type=JSON")));
    EXPECT_TRUE(cstest::isForm(site->get("page=cs", session)));
}

TEST_F(CalendarSettingPage, PostWithoutAnActionShowsNoPart) {
    const std::string before = site->snapshot(usersId);
    CgiAnswer a = post("page=cs&status=sync&target=google&google_calendar_id=n%40example.com");
    EXPECT_EQ("text/html; charset=Shift_JIS", a.header("Content-Type"));
    EXPECT_TRUE(contains(a.body, "<main>\n\n</main>")) << a.body.substr(a.body.find("<main>"), 200);
    EXPECT_EQ(std::string(kSuccess) + "\n", post("page=cs&type=json").body);
    EXPECT_EQ(before, site->snapshot(usersId));
}

TEST_F(CalendarSettingPage, UpdateWinsOverSync) {
    CgiAnswer a = post(googleSave("sync", "u%40example.com") + "&sync=sync");
    EXPECT_EQ(sjis("更新が完了しました。"), cstest::noticeOf(a));
    EXPECT_EQ("20|0", site->usersRow(usersId)) << "no trigger";
}

// ---- the lock ----

TEST_F(CalendarSettingPage, SaveWhileTheLockIsHeldWritesNothing) {
    site->setUser(usersId, googleUrl("held@example.com"), "", "", 51);
    site->setAuth(usersId, "kept-token");
    site->addCalendarData(usersId);
    for (const char* holder : {"B", "A"}) {  // the synchronisation service; another request
        SCOPED_TRACE(holder);
        site->holdLock(usersId, holder);
        const std::string before = site->snapshot(usersId);
        // A CalDAV save would remove the tokens and the calendar data, and change the status.
        CgiAnswer a = post(caldavSave("stop", "https%3A%2F%2Fdav.example.test%2F", "kaz", "pw"));
        EXPECT_EQ(sjis("ユーザがロックされているため更新できません。"), cstest::errorOf(a));
        a = post(caldavSave("stop", "https%3A%2F%2Fdav.example.test%2F", "kaz", "pw") + "&type=json");
        EXPECT_EQ(jsonError("ユーザがロックされているため更新できません。") + "\n", a.body);
        EXPECT_EQ(before, site->snapshot(usersId));
        // The refused request leaves the holder's lock alone.
        EXPECT_TRUE(site->exists(site->lockDir(usersId) + "/" + holder));
        boost::filesystem::remove_all(site->lockDir(usersId));
    }
}

TEST_F(CalendarSettingPage, TwoSavesAtTheSameMoment) {
    const std::string done = sjis("更新が完了しました。");
    const std::string locked = sjis("ユーザがロックされているため更新できません。");
    const std::string first = caldavSave("sync", "https%3A%2F%2Fdav.example.test%2Fa%2F", "account-a", "pw-a",
                                         "Asia/Bangkok");
    const std::string second = caldavSave("stop", "https%3A%2F%2Fdav.example.test%2Fb%2F", "account-b", "pw-b",
                                          "Asia/Kuching");
    const std::string firstStored =
        "https://dav.example.test/a/|account-a|pw-a|1 {\"timezone\":\"Asia\\/Bangkok\"} 20|0";
    site->addCalendarData(usersId);

    // The synchronisation service's calendar file is kept busy, so the first save stops inside
    // its locked part (removing the calendar data of the old address) until it is let go.
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(site->userFile(usersId, "calendar").c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr));

    CgiAnswer firstAnswer;
    std::thread firstRequest([&] { firstAnswer = post(first); });
    bool held = false;
    for (int i = 0; i < 200 && !held; ++i) {
        held = site->exists(site->lockDir(usersId) + "/A");
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CgiAnswer secondAnswer;
    CgiAnswer formMeanwhile;
    if (held) {
        secondAnswer = post(second);
        formMeanwhile = get();
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    firstRequest.join();
    ASSERT_TRUE(held) << "the first save never took the lock";

    EXPECT_EQ(locked, cstest::errorOf(secondAnswer));
    EXPECT_TRUE(contains(formMeanwhile.body, "<span class=\"status-text\">" + sjis("同期処理実行中") + "</span>"));
    EXPECT_EQ(done, cstest::noticeOf(firstAnswer));
    // Everything of the first save is there, nothing of the second.
    ASSERT_EQ(1u, site->userRows(usersId).size());
    EXPECT_EQ(firstStored,
              site->userRows(usersId)[0] + " " + site->settingsRows(usersId).at(0) + " " + site->usersRow(usersId));
    EXPECT_EQ(0, site->calendarDataCount(usersId));
    EXPECT_FALSE(site->exists(site->lockDir(usersId)));

    // Both at once, without help: whichever gets the lock stores all of its settings.
    const std::vector<std::string> bodies = {first, second};
    const std::vector<std::string> stored = {
        firstStored, "https://dav.example.test/b/|account-b|pw-b|1 {\"timezone\":\"Asia\\/Kuching\"} 10|0"};
    for (int round = 0; round < 3; ++round) {
        CgiAnswer answers[2];
        std::thread one([&] { answers[0] = post(bodies[0]); });
        std::thread two([&] { answers[1] = post(bodies[1]); });
        one.join();
        two.join();
        std::vector<int> saved;
        for (int i = 0; i < 2; ++i) {
            const std::string notice = cstest::noticeOf(answers[i]);
            ASSERT_TRUE(notice == done || cstest::errorOf(answers[i]) == locked) << round << ": " << answers[i].body;
            if (notice == done) saved.push_back(i);
        }
        ASSERT_FALSE(saved.empty());
        const std::string now =
            site->userRows(usersId)[0] + " " + site->settingsRows(usersId).at(0) + " " + site->usersRow(usersId);
        EXPECT_TRUE(now == stored[0] || now == stored[1]) << now;
        if (saved.size() == 1) {
            EXPECT_EQ(stored[saved[0]], now);
        }
        EXPECT_FALSE(site->exists(site->lockDir(usersId)));
        site->setUsers(usersId, 20);
    }
}

// ---- status 21 ----

TEST_F(CalendarSettingPage, RefusedPasswordStatusIsResetOnTheNextVisit) {
    const std::string notice = sjis("Palvex Office のパスワード情報を反映しました。");
    site->setUsers(usersId, 21);
    CgiAnswer a = get();
    ASSERT_TRUE(cstest::isForm(a));
    EXPECT_TRUE(contains(a.body, "<div class=\"box notice\" role=\"status\">" + notice + "</div>"));
    EXPECT_EQ("20|0", site->usersRow(usersId));
    a = get();
    EXPECT_TRUE(cstest::isForm(a));
    EXPECT_FALSE(contains(a.body, notice)) << "the notice comes once";

    // The login form's POST leads to the same page and the same reset.
    site->setUsers(usersId, 21);
    a = site->loginAnswer("suzuki", "suzuki-pass");
    session = cstest::Site::sessionOf(a);
    ASSERT_TRUE(cstest::isForm(a));
    EXPECT_TRUE(contains(a.body, notice));
    EXPECT_EQ("20|0", site->usersRow(usersId));

    // A JSON GET applies the rule too.
    site->setUsers(usersId, 21);
    EXPECT_EQ(std::string(kSuccess) + "\n", get("page=cs&type=json").body);
    EXPECT_EQ("20|0", site->usersRow(usersId));

    // Other statuses stay as they are.
    for (int status : {0, 10, 19, 22}) {
        site->setUsers(usersId, status);
        a = get();
        EXPECT_FALSE(contains(a.body, notice)) << status;
        EXPECT_EQ(std::to_string(status) + "|0", site->usersRow(usersId));
    }
}

// ---- immediate synchronisation ----

TEST_F(CalendarSettingPage, ImmediateSynchronisation) {
    struct Case {
        int status;
        const char* lock;  // nullptr: none
        const char* message;
        int trigger;
    } cases[] = {
        {20, nullptr, "同期処理を開始しました。", 10},
        {21, nullptr, "同期処理を開始しました。", 10},
        {20, "B", "現在同期中です。", 0},
        {20, "A", "現在同期中です。", 0},
        {10, nullptr, "同期処理を開始しました。", 0},
        {5, nullptr, "同期処理を開始しました。", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + (c.lock ? c.lock : "-"));
        site->setUsers(usersId, c.status, 0);
        if (c.lock) site->holdLock(usersId, c.lock);
        CgiAnswer a = post("page=cs&sync=sync");
        EXPECT_EQ(sjis(c.message), cstest::noticeOf(a));
        EXPECT_EQ(std::to_string(c.status) + "|" + std::to_string(c.trigger), site->usersRow(usersId));
        if (c.lock) {
            EXPECT_TRUE(site->exists(site->lockDir(usersId) + "/" + c.lock));
            boost::filesystem::remove_all(site->lockDir(usersId));
        }
    }
    site->setUsers(usersId, 20, 0);
    EXPECT_EQ(std::string(kSuccess) + "\n", post("page=cs&sync=sync&type=json").body);
    EXPECT_EQ("20|10", site->usersRow(usersId));
}

// ---- the page code in the program ----

TEST(CalendarSettingProgram, LoginOfAUserLeadsToTheForm) {
    cstest::Site site;
    site.setUsers(site.usersIdOf(cstest::TANAKA), 20);
    CgiAnswer a = site.loginAnswer("tanaka", "tanaka-pass");
    ASSERT_TRUE(cstest::isForm(a)) << a.body.substr(0, 1500);
    EXPECT_TRUE(contains(a.body, "data-user=\"3\""));
    // A session without a page code also lands on the form.
    const std::string session = site.login("tanaka", "tanaka-pass");
    EXPECT_TRUE(cstest::isForm(site.get("", session)));
    // The groupware refusing the stored account ends the session: the login page.
    site.gw.setPassword("tanaka", "changed");
    EXPECT_FALSE(cstest::isForm(site.get("page=cs", session)));
}
