#pragma once
// Paths of the product's install tree below the base directory (the directory that holds the
// program). P below stands for base directory/loomsync.
//
// Directory types (1001 and above) are created, one level each, when they do not exist yet;
// their parents are resolved (and so created) first. File types are never created here.
// A directory that cannot be created, or whose status cannot be read, raises
// boost::filesystem::filesystem_error to the caller.
#include <functional>
#include <string>

enum class PathType : int {
    SYSTEM_DB = 1,          // P/data/system/system
    USERS_DB = 2,           // P/data/users/users
    USER_DB = 3,            // P/data/users/(id)/user
    AUTH_DB = 4,            // P/data/users/(id)/auth
    PALVEX_USER_DB = 5,     // P/data/users/(id)/palvex_user
    CALENDAR_DB = 6,        // P/data/users/(id)/calendar
    CALENDAR_LINK_DB = 7,   // P/data/users/(id)/calendar_link
    SESSION_DB = 8,         // P/data/users/session
    LOG_SYSTEM_DB = 10,     // P/data/log/(yyyymm)/system
    INI_FILE = 12,          // P/bin/loomsync.ini
    PROPERTY_FILE = 13,     // P/bin/loomsync.property
    USER_LOCK_DIR = 14,     // P/data/users/(id).lock (made by the lock operation, not here)
    VEL_EXE = 15,           // P/bin/loomsync_vel.exe
    CD_EXE = 16,            // P/bin/loomsync_cd.exe
    VERSION_FILE = 17,      // base directory/data/version (not below P)
    USER_SETTINGS_DB = 18,  // P/data/users/(id)/user_settings
    ROOT_DIR = 1001,        // base directory
    PRODUCT_DIR = 1002,     // P
    BIN_DIR = 1003,         // P/bin
    DATA_DIR = 1004,        // P/data
    SYSTEM_DIR = 1005,      // P/data/system
    USERS_DIR = 1006,       // P/data/users
    USER_DIR = 1007,        // P/data/users/(id)
    BACKUP_DIR = 1009,      // P/data/backup
    USER_BACKUP_DIR = 1010, // P/data/backup/(id)
    LOG_DIR = 1011,         // P/data/log
    LOG_MONTH_DIR = 1012,   // P/data/log/(yyyymm)
    PAGE_DIR = 1013,        // P/page
};

// Path of a type that needs no text (SYSTEM_DB, USERS_DB, SESSION_DB, INI_FILE, PROPERTY_FILE,
// VEL_EXE, CD_EXE, VERSION_FILE and the fixed directories). Any other type yields P, which is
// created when the type is a directory type.
std::string getPath(PathType type);

// Path of a type that needs a text: the users id as decimal text (USER_DB .. CALENDAR_LINK_DB,
// USER_LOCK_DIR, USER_SETTINGS_DB, USER_DIR, USER_BACKUP_DIR) or the month as yyyymm
// (LOG_SYSTEM_DB, LOG_MONTH_DIR). Other file types yield an empty text.
// The text must be one or more decimal digits; anything else (empty, "..", a separator)
// raises boost::filesystem::filesystem_error (invalid argument) before anything is created.
std::string getUserPath(PathType type, const std::string& text);

// P/data/log/(month)/(userId): the history database of one user for one month. The month
// directory is created when missing; the file is not touched. Both texts must be digits.
std::string getUserLogPath(const std::string& userId, const std::string& month);

// Where the base directory comes from. The service manager installs a source that answers
// its root path; until a source is installed the base directory is empty (paths are then
// relative to the working directory).
void setRootPathSource(std::function<std::string()> source);
// Convenience: a fixed base directory (start-up code and tests).
void setRootPath(const std::string& rootPath);
// The base directory as the installed source answers it.
std::string getRootPathForPaths();
