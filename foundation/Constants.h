#pragma once
// Named texts shared by the product's programs (the web program and the synchronisation
// service name the same settings keys, history codes, directories and tables), so some of
// them are not read by the web program itself.
//
// Plain ASCII texts are compile-time constants: they exist before any static initialiser runs,
// so other start-up code may use them in any order. Japanese texts must be converted to
// Shift-JIS once at run time; they are built on first use (function-local statics).
#include <string>
#include <vector>

#include "foundation/platform/TimerResolution.h"

namespace Norvane {
namespace Const {

// ---- Settings sections and keys ----
constexpr const char SECTION_SETTINGS[] = "SETTINGS";
constexpr const char KEY_SYNCHRONIZE_PERIOD_BEGIN[] = "SYNCHRONIZE_PERIOD_BEGIN";
constexpr const char KEY_SYNCRONIZE_PERIOD_BEGIN[] = "SYNCRONIZE_PERIOD_BEGIN";
constexpr const char KEY_SYNCHRONIZE_PERIOD_END[] = "SYNCHRONIZE_PERIOD_END";
constexpr const char KEY_SYNCRONIZE_PERIOD_END[] = "SYNCRONIZE_PERIOD_END";
constexpr const char KEY_SYNCHRONIZE_PERIOD_DAY_BEGIN[] = "SYNCHRONIZE_PERIOD_DAY_BEGIN";
constexpr const char KEY_SYNCRONIZE_PERIOD_DAY_BEGIN[] = "SYNCRONIZE_PERIOD_DAY_BEGIN";
constexpr const char KEY_SYNCHRONIZE_PERIOD_DAY_END[] = "SYNCHRONIZE_PERIOD_DAY_END";
constexpr const char KEY_SYNCRONIZE_PERIOD_DAY_END[] = "SYNCRONIZE_PERIOD_DAY_END";

constexpr const char SECTION_MAIL[] = "MAIL";
constexpr const char KEY_SMTP_HOST[] = "SMTP_HOST";
constexpr const char KEY_SMTP_PORT[] = "SMTP_PORT";
constexpr const char KEY_SMTP_AUTH[] = "SMTP_AUTH";
constexpr const char KEY_SMTP_USERNAME[] = "SMTP_USERNAME";
constexpr const char KEY_SMTP_PASSWORD[] = "SMTP_PASSWORD";
constexpr const char KEY_SMTP_TLS[] = "SMTP_TLS";
constexpr const char KEY_ALERT_ENABLE[] = "ALERT_ENABLE";
constexpr const char KEY_ALERT_FROM[] = "ALERT_FROM";
constexpr const char KEY_ALERT_TO[] = "ALERT_TO";

constexpr const char KEY_ADMIN_USER_LIST_PAGE_SHOW_NUM[] = "ADMIN_USER_LIST_PAGE_SHOW_NUM";
constexpr const char KEY_USER_ERROR_COUNT_MAX_SIZE[] = "USER_ERROR_COUNT_MAX_SIZE";
constexpr const char KEY_RESYNCHRONIZE[] = "RESYNCHRONIZE";
constexpr const char KEY_RESYNCRONIZE[] = "RESYNCRONIZE";
constexpr const char KEY_REPERT_EVENT_MORE_SYNC[] = "REPERT_EVENT_MORE_SYNC";
constexpr const char KEY_SECRET_SYNC[] = "SECRET_SYNC";
constexpr const char KEY_CONTINUE_SYNC_WHEN_403_ERROR[] = "CONTINUE_SYNC_WHEN_403_ERROR";
constexpr const char VALUE_TRUE[] = "TRUE";

// ---- History codes and texts (written by the synchronisation service) ----
constexpr const char LOG_CODE_SERVICE_START[] = "0001";
constexpr const char LOG_CODE_SERVICE_STOP[] = "0002";
constexpr const char LOG_CODE_SYNC_START[] = "0101";
constexpr const char LOG_CODE_SYNC_END[] = "0102";
constexpr const char LOG_CODE_USER_LOCKED[] = "0103";
constexpr const char LOG_CODE_ACCOUNT_STOPPED[] = "1101";
constexpr const char LOG_CODE_BACKUP_START[] = "0201";
constexpr const char LOG_CODE_BACKUP_END[] = "0202";
constexpr const char LOG_CODE_BACKUP_ICS_CREATED[] = "0203";
constexpr const char LOG_CODE_BACKUP_REMOVED[] = "0204";
constexpr const char LOG_CODE_LOG_REMOVED[] = "0205";

constexpr const char LOG_TEXT_SERVICE_START[] = "service starting up.";
constexpr const char LOG_TEXT_SERVICE_STOP[] = "server shutting down.";
constexpr const char LOG_TEXT_SYNC_START[] = "palvex sync start.";
constexpr const char LOG_TEXT_SYNC_END[] = "palvex sync end.";
constexpr const char LOG_TEXT_USER_LOCKED[] = "user data is locked. sync process skip!";
constexpr const char LOG_TEXT_ACCOUNT_STOPPED[] =
    "your account was stopped because it has failed many time.";
constexpr const char LOG_TEXT_BACKUP_START[] = "backup start.";
constexpr const char LOG_TEXT_BACKUP_END[] = "backup end.";
constexpr const char LOG_TEXT_BACKUP_ICS_CREATED[] = "backup ics file created.";
constexpr const char LOG_TEXT_BACKUP_REMOVED[] = "backup removed.";
constexpr const char LOG_TEXT_LOG_REMOVED[] = "log removed.";

constexpr const char LOG_ERROR_CODE_1000[] = "1000";
constexpr const char LOG_ERROR_CODE_1001[] = "1001";
constexpr const char LOG_ERROR_CODE_1002[] = "1002";
constexpr const char LOG_ERROR_TEXT_SYSTEM[] = "SYSTEM ERROR.";
constexpr const char LOG_ERROR_TEXT_USER[] = "USER ERROR.";

constexpr const char LOG_DETAIL_CODE_1001[] = "1001";
constexpr const char LOG_DETAIL_CODE_1002[] = "1002";
constexpr const char LOG_DETAIL_CODE_1003[] = "1003";
constexpr const char LOG_DETAIL_CODE_1004[] = "1004";
constexpr const char LOG_DETAIL_CODE_1010[] = "1010";
constexpr const char LOG_DETAIL_CODE_0011[] = "0011";
constexpr const char LOG_DETAIL_CODE_0012[] = "0012";
constexpr const char LOG_DETAIL_CODE_0013[] = "0013";
constexpr const char LOG_DETAIL_CODE_0014[] = "0014";
constexpr const char LOG_DETAIL_CODE_0021[] = "0021";
constexpr const char LOG_DETAIL_CODE_0022[] = "0022";
constexpr const char LOG_DETAIL_CODE_0023[] = "0023";
constexpr const char LOG_DETAIL_CODE_0026[] = "0026";

constexpr const char LOG_DETAIL_TEXT_ILLEGAL_DATA[] = "Illegal data";
constexpr const char LOG_DETAIL_TEXT_CALENDAR_ADD[] = "calendar event add exception.";
constexpr const char LOG_DETAIL_TEXT_CALENDAR_MOD[] = "calendar event mod exception.";
constexpr const char LOG_DETAIL_TEXT_CALENDAR_REMOVE[] = "calendar event remove exception.";
constexpr const char LOG_DETAIL_TEXT_CALENDAR_UPDATE[] = "calendar event update exception.";
constexpr const char LOG_DETAIL_TEXT_PALVEX_ADD[] = "palvex schedule add exception.";
constexpr const char LOG_DETAIL_TEXT_PALVEX_MOD[] = "palvex schedule mod exception.";
constexpr const char LOG_DETAIL_TEXT_PALVEX_REMOVE[] = "palvex schedule remove exception.";
constexpr const char LOG_DETAIL_TEXT_PALVEX_UPDATE[] = "palvex schedule update exception.";
constexpr const char LOG_DETAIL_TEXT_SERVER_ERROR_CODE[] = "Server error code:";

// ---- Kind values (synchronisation service) ----
constexpr const char KIND_ICALENDAR[] = "ICALENDAR";
constexpr const char KIND_PALVEX[] = "PALVEX";
constexpr const char KIND_SINGLE_TO_SINGLE[] = "SINGLE_TO_SINGLE";
constexpr const char KIND_SINGLE_TO_MULTI[] = "SINGLE_TO_MULTI";

// ---- Install tree: directories ----
constexpr const char DIR_PRODUCT[] = "loomsync";
constexpr const char DIR_BIN[] = "bin";
constexpr const char DIR_DATA[] = "data";
constexpr const char DIR_SYSTEM[] = "system";
constexpr const char DIR_USERS[] = "users";
constexpr const char DIR_BACKUP[] = "backup";
constexpr const char DIR_LOG[] = "log";
constexpr const char DIR_LOCK_SUFFIX[] = "lock";
constexpr const char DIR_PAGE[] = "page";

// ---- Install tree: database files (no extension) ----
constexpr const char DB_FILE_SYSTEM[] = "system";
constexpr const char DB_FILE_USERS[] = "users";
constexpr const char DB_FILE_SESSION[] = "session";
constexpr const char DB_FILE_USER[] = "user";
constexpr const char DB_FILE_AUTH[] = "auth";
constexpr const char DB_FILE_PALVEX_USER[] = "palvex_user";
constexpr const char DB_FILE_CALENDAR[] = "calendar";
constexpr const char DB_FILE_CALENDAR_LINK[] = "calendar_link";
constexpr const char DB_FILE_USER_SETTINGS[] = "user_settings";

// ---- Install tree: other files ----
constexpr const char FILE_INI[] = "loomsync.ini";
constexpr const char FILE_PROPERTY[] = "loomsync.property";
constexpr const char FILE_VEL_EXE[] = "loomsync_vel.exe";
constexpr const char FILE_CD_EXE[] = "loomsync_cd.exe";
constexpr const char FILE_VERSION[] = "version";

// ---- Table names of the data-access objects ----
constexpr const char TABLE_SYSTEM[] = "system";
constexpr const char TABLE_USERS[] = "users";
constexpr const char TABLE_SESSION[] = "session";
constexpr const char TABLE_USER[] = "user";
constexpr const char TABLE_AUTH[] = "auth";
constexpr const char TABLE_PALVEX_USER[] = "palvex_user";
constexpr const char TABLE_CALENDAR[] = "calendar";
constexpr const char TABLE_CALENDAR_LINK[] = "calendar_link";
constexpr const char TABLE_USER_SETTINGS[] = "user_settings";
constexpr const char TABLE_LOG[] = "log";

// Month of a history database (formatTime pattern) and the alias stem of the attached
// history database of the previous month.
constexpr const char LOG_MONTH_FORMAT[] = "%Y%m";
constexpr const char LOG_ATTACH_ALIAS[] = "as";

// ---- User settings ----
constexpr const char USER_SETTINGS_KEY_TIMEZONE[] = "timezone";
constexpr const char TIMEZONE_BANGKOK[] = "Asia/Bangkok";
constexpr const char TIMEZONE_KUCHING[] = "Asia/Kuching";
constexpr const char TIMEZONE_KUALA_LUMPUR[] = "Asia/Kuala_Lumpur";
constexpr const char TIMEZONE_TOKYO[] = "Asia/Tokyo";
constexpr const char DEFAULT_TIMEZONE[] = "Asia/Tokyo";

// The selectable time zones, in the order the pages offer them.
const std::vector<std::string>& timezoneList();
// Display names of the zones' countries, in Shift-JIS: "タイ", "マレーシア", "日本".
const std::string& countryNameThailand();
const std::string& countryNameMalaysia();
const std::string& countryNameJapan();

// ---- Google Calendar CalDAV addresses ----
// Address of a calendar's events on Google's CalDAV service (recognised, no longer built).
constexpr const char GOOGLE_CALDAV_URL_TEMPLATE[] = "https://www.google.com/calendar/dav/%s/events/";
// The same on the service's second version; new addresses are built with this one.
constexpr const char GOOGLE_CALDAV_V2_URL_TEMPLATE[] =
    "https://apidata.googleusercontent.com/caldav/v2/%s/events/";
// Whole-address patterns (Perl syntax, for boost::regex) capturing the calendar id (one path segment).
constexpr const char GOOGLE_CALDAV_URL_PATTERN[] =
    "https://www\\.google\\.com/calendar/dav/([^/]+)/events/";
constexpr const char GOOGLE_CALDAV_V2_URL_PATTERN[] =
    "https://apidata\\.googleusercontent\\.com/caldav/v2/([^/]+)/events/";

// ---- Product version (sent in the groupware client's request header) ----
constexpr const char VERSION[] = "1.02.1";

}  // namespace Const
}  // namespace Norvane
