/*
 * Pins each constant of Norvane::Const to its literal text, so any change to a settings key,
 * history code, directory, file or table name, or the version makes a test fail. Lists are
 * compared whole, so a failure shows the full expected and actual lists side by side. It also
 * covers the time-zone list, the Shift-JIS country names and the Google CalDAV address template
 * and patterns, the last by building and matching real addresses.
 */
#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <string>
#include <vector>

#include "foundation/Constants.h"
#include "foundation/StringUtil.h"

using namespace Norvane::Const;

namespace {

// Copies a list of C strings into std::string values so two lists compare as text rather than by
// pointer.
std::vector<std::string> texts(std::initializer_list<const char*> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

// The period keys exist in two spellings as separate constants, and each spelling is pinned to its
// own text.
TEST(Constants, SettingsKeys) {
    EXPECT_EQ(texts({SECTION_SETTINGS, KEY_SYNCHRONIZE_PERIOD_BEGIN, KEY_SYNCRONIZE_PERIOD_BEGIN,
                     KEY_SYNCHRONIZE_PERIOD_END, KEY_SYNCRONIZE_PERIOD_END,
                     KEY_SYNCHRONIZE_PERIOD_DAY_BEGIN, KEY_SYNCRONIZE_PERIOD_DAY_BEGIN,
                     KEY_SYNCHRONIZE_PERIOD_DAY_END, KEY_SYNCRONIZE_PERIOD_DAY_END}),
              texts({"SETTINGS", "SYNCHRONIZE_PERIOD_BEGIN", "SYNCRONIZE_PERIOD_BEGIN",
                     "SYNCHRONIZE_PERIOD_END", "SYNCRONIZE_PERIOD_END",
                     "SYNCHRONIZE_PERIOD_DAY_BEGIN", "SYNCRONIZE_PERIOD_DAY_BEGIN",
                     "SYNCHRONIZE_PERIOD_DAY_END", "SYNCRONIZE_PERIOD_DAY_END"}));
    // Keys of the MAIL section, in the same order on both sides.
    EXPECT_EQ(texts({SECTION_MAIL, KEY_SMTP_HOST, KEY_SMTP_PORT, KEY_SMTP_AUTH, KEY_SMTP_USERNAME,
                     KEY_SMTP_PASSWORD, KEY_SMTP_TLS, KEY_ALERT_ENABLE, KEY_ALERT_FROM,
                     KEY_ALERT_TO}),
              texts({"MAIL", "SMTP_HOST", "SMTP_PORT", "SMTP_AUTH", "SMTP_USERNAME",
                     "SMTP_PASSWORD", "SMTP_TLS", "ALERT_ENABLE", "ALERT_FROM", "ALERT_TO"}));
    // VALUE_TRUE is pinned with these keys as the text "TRUE".
    EXPECT_EQ(texts({KEY_ADMIN_USER_LIST_PAGE_SHOW_NUM, KEY_USER_ERROR_COUNT_MAX_SIZE,
                     KEY_RESYNCHRONIZE, KEY_RESYNCRONIZE, KEY_REPERT_EVENT_MORE_SYNC,
                     KEY_SECRET_SYNC, KEY_CONTINUE_SYNC_WHEN_403_ERROR, VALUE_TRUE}),
              texts({"ADMIN_USER_LIST_PAGE_SHOW_NUM", "USER_ERROR_COUNT_MAX_SIZE",
                     "RESYNCHRONIZE", "RESYNCRONIZE", "REPERT_EVENT_MORE_SYNC", "SECRET_SYNC",
                     "CONTINUE_SYNC_WHEN_403_ERROR", "TRUE"}));
}

TEST(Constants, HistoryCodesAndTexts) {
    // Codes are four-character strings, so leading zeros such as in "0001" are part of the value;
    // ACCOUNT_STOPPED is "1101", outside the 01xx run of its neighbours.
    EXPECT_EQ(texts({LOG_CODE_SERVICE_START, LOG_CODE_SERVICE_STOP, LOG_CODE_SYNC_START,
                     LOG_CODE_SYNC_END, LOG_CODE_USER_LOCKED, LOG_CODE_ACCOUNT_STOPPED,
                     LOG_CODE_BACKUP_START, LOG_CODE_BACKUP_END, LOG_CODE_BACKUP_ICS_CREATED,
                     LOG_CODE_BACKUP_REMOVED, LOG_CODE_LOG_REMOVED}),
              texts({"0001", "0002", "0101", "0102", "0103", "1101", "0201", "0202", "0203",
                     "0204", "0205"}));
    // Listed in the same order as the codes above, so each text sits at its code's position.
    EXPECT_EQ(texts({LOG_TEXT_SERVICE_START, LOG_TEXT_SERVICE_STOP, LOG_TEXT_SYNC_START,
                     LOG_TEXT_SYNC_END, LOG_TEXT_USER_LOCKED, LOG_TEXT_ACCOUNT_STOPPED,
                     LOG_TEXT_BACKUP_START, LOG_TEXT_BACKUP_END, LOG_TEXT_BACKUP_ICS_CREATED,
                     LOG_TEXT_BACKUP_REMOVED, LOG_TEXT_LOG_REMOVED}),
              texts({"service starting up.", "server shutting down.", "palvex sync start.",
                     "palvex sync end.", "user data is locked. sync process skip!",
                     "your account was stopped because it has failed many time.",
                     "backup start.", "backup end.", "backup ics file created.",
                     "backup removed.", "log removed."}));
    // The two error codes pair with the system and user error texts.
    EXPECT_EQ(texts({LOG_ERROR_CODE_1000, LOG_ERROR_CODE_1001, LOG_ERROR_CODE_1002,
                     LOG_ERROR_TEXT_SYSTEM, LOG_ERROR_TEXT_USER}),
              texts({"1000", "1001", "1002", "SYSTEM ERROR.", "USER ERROR."}));
    // Detail codes mix 10xx and 00xx values, again compared as text.
    EXPECT_EQ(texts({LOG_DETAIL_CODE_1001, LOG_DETAIL_CODE_1002, LOG_DETAIL_CODE_1003,
                     LOG_DETAIL_CODE_1004, LOG_DETAIL_CODE_1010, LOG_DETAIL_CODE_0011,
                     LOG_DETAIL_CODE_0012, LOG_DETAIL_CODE_0013, LOG_DETAIL_CODE_0014,
                     LOG_DETAIL_CODE_0021, LOG_DETAIL_CODE_0022, LOG_DETAIL_CODE_0023,
                     LOG_DETAIL_CODE_0026}),
              texts({"1001", "1002", "1003", "1004", "1010", "0011", "0012", "0013", "0014",
                     "0021", "0022", "0023", "0026"}));
    // The last entry is a prefix ending in a colon, to which a server code can be appended.
    EXPECT_EQ(texts({LOG_DETAIL_TEXT_ILLEGAL_DATA, LOG_DETAIL_TEXT_CALENDAR_ADD,
                     LOG_DETAIL_TEXT_CALENDAR_MOD, LOG_DETAIL_TEXT_CALENDAR_REMOVE,
                     LOG_DETAIL_TEXT_CALENDAR_UPDATE, LOG_DETAIL_TEXT_PALVEX_ADD,
                     LOG_DETAIL_TEXT_PALVEX_MOD, LOG_DETAIL_TEXT_PALVEX_REMOVE,
                     LOG_DETAIL_TEXT_PALVEX_UPDATE, LOG_DETAIL_TEXT_SERVER_ERROR_CODE}),
              texts({"Illegal data", "calendar event add exception.",
                     "calendar event mod exception.", "calendar event remove exception.",
                     "calendar event update exception.", "palvex schedule add exception.",
                     "palvex schedule mod exception.", "palvex schedule remove exception.",
                     "palvex schedule update exception.", "Server error code:"}));
    // The kind names are pinned in upper case.
    EXPECT_EQ(texts({KIND_ICALENDAR, KIND_PALVEX, KIND_SINGLE_TO_SINGLE, KIND_SINGLE_TO_MULTI}),
              texts({"ICALENDAR", "PALVEX", "SINGLE_TO_SINGLE", "SINGLE_TO_MULTI"}));
}

TEST(Constants, InstallTreeAndTables) {
    // DIR_LOCK_SUFFIX is the plain word "lock", with no leading dot or separator.
    EXPECT_EQ(texts({DIR_PRODUCT, DIR_BIN, DIR_DATA, DIR_SYSTEM, DIR_USERS, DIR_BACKUP, DIR_LOG,
                     DIR_LOCK_SUFFIX, DIR_PAGE}),
              texts({"loomsync", "bin", "data", "system", "users", "backup", "log", "lock",
                     "page"}));
    // The database file names match the table names below, which add "log".
    EXPECT_EQ(texts({DB_FILE_SYSTEM, DB_FILE_USERS, DB_FILE_SESSION, DB_FILE_USER, DB_FILE_AUTH,
                     DB_FILE_PALVEX_USER, DB_FILE_CALENDAR, DB_FILE_CALENDAR_LINK,
                     DB_FILE_USER_SETTINGS}),
              texts({"system", "users", "session", "user", "auth", "palvex_user", "calendar",
                     "calendar_link", "user_settings"}));
    EXPECT_EQ(texts({FILE_INI, FILE_PROPERTY, FILE_VEL_EXE, FILE_CD_EXE, FILE_VERSION}),
              texts({"loomsync.ini", "loomsync.property", "loomsync_vel.exe", "loomsync_cd.exe",
                     "version"}));
    EXPECT_EQ(texts({TABLE_SYSTEM, TABLE_USERS, TABLE_SESSION, TABLE_USER, TABLE_AUTH,
                     TABLE_PALVEX_USER, TABLE_CALENDAR, TABLE_CALENDAR_LINK, TABLE_USER_SETTINGS,
                     TABLE_LOG}),
              texts({"system", "users", "session", "user", "auth", "palvex_user", "calendar",
                     "calendar_link", "user_settings", "log"}));
    // A strftime format giving a four-digit year followed by a two-digit month, six digits in all.
    EXPECT_STREQ(LOG_MONTH_FORMAT, "%Y%m");
    EXPECT_STREQ(LOG_ATTACH_ALIAS, "as");
    EXPECT_STREQ(VERSION, "1.02.1");
}

TEST(Constants, TimeZonesAndCountryNames) {
    EXPECT_STREQ(USER_SETTINGS_KEY_TIMEZONE, "timezone");
    // The order of the list is pinned as well as its members.
    EXPECT_EQ(timezoneList(),
              texts({"Asia/Bangkok", "Asia/Kuching", "Asia/Kuala_Lumpur", "Asia/Tokyo"}));
    EXPECT_STREQ(DEFAULT_TIMEZONE, "Asia/Tokyo");
    // Shift-JIS bytes; マ and ー... of マレーシア, and 日本.
    EXPECT_EQ(countryNameThailand(), "\x83\x5e\x83\x43");
    EXPECT_EQ(countryNameMalaysia(), "\x83\x7d\x83\x8c\x81\x5b\x83\x56\x83\x41");
    EXPECT_EQ(countryNameJapan(), "\x93\xfa\x96\x7b");
    // Ties the literal bytes to utf8ToMs932, so the constant and the converter must agree.
    EXPECT_EQ(countryNameJapan(), utf8ToMs932("日本"));
}

TEST(Constants, GoogleCalDavAddresses) {
    char built[256];
    // The template takes the calendar id through one %s; the result fits easily in the 256-byte
    // buffer.
    std::snprintf(built, sizeof built, GOOGLE_CALDAV_V2_URL_TEMPLATE, "team@example.com");
    EXPECT_STREQ(built, "https://apidata.googleusercontent.com/caldav/v2/team@example.com/events/");

    const boost::regex v1(GOOGLE_CALDAV_URL_PATTERN);
    const boost::regex v2(GOOGLE_CALDAV_V2_URL_PATTERN);
    boost::smatch match;
    const std::string address(built);
    // regex_match must cover the whole address, and group 1 gives back the calendar id that was
    // put in.
    ASSERT_TRUE(boost::regex_match(address, match, v2));
    EXPECT_EQ(match[1].str(), "team@example.com");

    const std::string old = "https://www.google.com/calendar/dav/abc%40group.calendar.google.com/events/";
    ASSERT_TRUE(boost::regex_match(old, match, v1));
    // The old address keeps the id percent-encoded, with %40 left as it is.
    EXPECT_EQ(match[1].str(), "abc%40group.calendar.google.com");

    // These are rejected for an extra path segment, an X in place of the dot (so the dot is
    // literal), http instead of https, and an empty id.
    for (const char* wrong : {"https://www.google.com/calendar/dav/a/b/events/",
                              "https://wwwXgoogle.com/calendar/dav/a/events/",
                              "http://www.google.com/calendar/dav/a/events/",
                              "https://www.google.com/calendar/dav//events/"}) {
        EXPECT_FALSE(boost::regex_match(std::string(wrong), v1)) << wrong;
    }
}

}  // namespace
