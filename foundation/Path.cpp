/*
 * Maps each PathType to a path below a base directory that an installable source answers, creating
 * missing directory levels along the way. resolve builds a path recursively from its parent type.
 * Asking for P/data/users/(id)/user therefore checks, and creates when missing, the root, P, data,
 * users and (id) in that order, on every call. getPath, getUserPath and getUserLogPath are the
 * entry points; the last two check their digit texts first, so a refused text throws before
 * anything is created. The root source lives in one function-local static and is asked again on
 * each resolution.
 */
#include "foundation/Path.h"

#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>

#include <utility>

#include "foundation/Constants.h"
#include "foundation/platform/FileSystem.h"

namespace fs = boost::filesystem;
using namespace Norvane::Const;

namespace {

std::function<std::string()>& rootPathSource() {
    // Built on first use: the service manager may install its source during static
    // initialisation, before or after this file's own initialisers.
    static std::function<std::string()> source;
    return source;
}

// Directory types are numbered from 1001 up; every lower value is a file type, and resolve never
// creates a path for one.
bool isDirectoryType(PathType type) { return static_cast<int>(type) >= 1001; }

// Raises the exception type that ensureDirectory raises, carrying errc::invalid_argument and the
// refused text as its path.
[[noreturn]] void refuse(const std::string& what, const std::string& text) {
    throw fs::filesystem_error(what, fs::path(text),
                               boost::system::errc::make_error_code(
                                   boost::system::errc::invalid_argument));
}

// Empty text counts as not digits, so an empty id or month is refused.
bool allDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// A users id as it appears in a path: decimal digits, not 0. Anything else could leave the
// install tree ("..", separators) or make a directory for a user who does not exist.
void checkUserIdText(const std::string& text) {
    // Example: "0012" passes; "" fails allDigits, and "000" fails because no character differs
    // from '0'.
    if (!allDigits(text) || text.find_first_not_of('0') == std::string::npos) {
        refuse("invalid users id for a path", text);
    }
}

// A month as yyyymm digits.
void checkMonthText(const std::string& text) {
    if (!allDigits(text)) {
        refuse("invalid month for a path", text);
    }
}

// Creates one directory level (mode 0700) when nothing is there yet.
void ensureDirectory(const fs::path& path) {
    if (path.empty()) {
        return;  // the working directory
    }
    if (fs::is_directory(path)) {  // throws when the status cannot be read
        return;
    }
    // Only this one level is made, with mode 0700; resolve has made every parent before calling
    // here.
    const int error = platform::createDirectory(path.string(), 0700);
    if (error != 0) {
        throw fs::filesystem_error("cannot create directory", path,
                                   boost::system::error_code(error, boost::system::system_category()));
    }
}

// Declared ahead so that the parent helpers below can recurse into it.
fs::path resolve(PathType type, const std::string& text);

// Each helper resolves the whole chain up to the root again, rechecking each level; no path is
// cached.
fs::path productDir() { return resolve(PathType::PRODUCT_DIR, std::string()); }
fs::path dataDir() { return resolve(PathType::DATA_DIR, std::string()); }
fs::path usersDir() { return resolve(PathType::USERS_DIR, std::string()); }
fs::path binDir() { return resolve(PathType::BIN_DIR, std::string()); }
fs::path userDir(const std::string& text) { return resolve(PathType::USER_DIR, text); }

// Each type is its parent's path plus one or two components; the parent is resolved (and,
// for directories, created) first. Directory types then create their own level.
fs::path resolve(PathType type, const std::string& text) {
    fs::path path;
    switch (type) {
        case PathType::ROOT_DIR:
            path = fs::path(getRootPathForPaths());
            break;
        case PathType::PRODUCT_DIR:
            path = resolve(PathType::ROOT_DIR, text) / DIR_PRODUCT;
            break;
        case PathType::BIN_DIR:
            path = productDir() / DIR_BIN;
            break;
        case PathType::DATA_DIR:
            path = productDir() / DIR_DATA;
            break;
        case PathType::SYSTEM_DIR:
            path = dataDir() / DIR_SYSTEM;
            break;
        case PathType::USERS_DIR:
            path = dataDir() / DIR_USERS;
            break;
        case PathType::USER_DIR:
            // The text is appended as given; only getUserPath and getUserLogPath pass a text in,
            // and both check it beforehand.
            path = usersDir() / text;
            break;
        case PathType::BACKUP_DIR:
            path = dataDir() / DIR_BACKUP;
            break;
        case PathType::USER_BACKUP_DIR:
            // BACKUP_DIR is resolved and created first, so the (id) level is created below an
            // existing backup directory.
            path = resolve(PathType::BACKUP_DIR, text) / text;
            break;
        case PathType::LOG_DIR:
            path = dataDir() / DIR_LOG;
            break;
        case PathType::LOG_MONTH_DIR:
            path = resolve(PathType::LOG_DIR, text) / text;
            break;
        case PathType::PAGE_DIR:
            path = productDir() / DIR_PAGE;
            break;

        case PathType::SYSTEM_DB:
            path = resolve(PathType::SYSTEM_DIR, text) / DB_FILE_SYSTEM;
            break;
        case PathType::USERS_DB:
            path = usersDir() / DB_FILE_USERS;
            break;
        case PathType::SESSION_DB:
            path = usersDir() / DB_FILE_SESSION;
            break;
        case PathType::USER_DB:
            path = userDir(text) / DB_FILE_USER;
            break;
        case PathType::AUTH_DB:
            path = userDir(text) / DB_FILE_AUTH;
            break;
        case PathType::PALVEX_USER_DB:
            path = userDir(text) / DB_FILE_PALVEX_USER;
            break;
        case PathType::CALENDAR_DB:
            path = userDir(text) / DB_FILE_CALENDAR;
            break;
        case PathType::CALENDAR_LINK_DB:
            path = userDir(text) / DB_FILE_CALENDAR_LINK;
            break;
        case PathType::USER_SETTINGS_DB:
            path = userDir(text) / DB_FILE_USER_SETTINGS;
            break;
        case PathType::LOG_SYSTEM_DB:
            path = resolve(PathType::LOG_MONTH_DIR, text) / DB_FILE_SYSTEM;
            break;
        case PathType::USER_LOCK_DIR:
            // One component "(id).lock"; the lock operation creates it.
            path = usersDir() / (text + "." + DIR_LOCK_SUFFIX);
            break;
        case PathType::INI_FILE:
            path = binDir() / FILE_INI;
            break;
        case PathType::PROPERTY_FILE:
            path = binDir() / FILE_PROPERTY;
            break;
        case PathType::VEL_EXE:
            path = binDir() / FILE_VEL_EXE;
            break;
        case PathType::CD_EXE:
            path = binDir() / FILE_CD_EXE;
            break;
        case PathType::VERSION_FILE:
            // Below the base directory itself, not below loomsync.
            path = resolve(PathType::ROOT_DIR, text) / DIR_DATA / FILE_VERSION;
            break;
        default:
            path = resolve(PathType::ROOT_DIR, text) / DIR_PRODUCT;
            break;
    }
    if (isDirectoryType(type)) {
        ensureDirectory(path);
    }
    return path;
}

// The types whose path holds an id or a month text; isMonthType separates the month ones.
bool needsText(PathType type) {
    switch (type) {
        case PathType::USER_DB:
        case PathType::AUTH_DB:
        case PathType::PALVEX_USER_DB:
        case PathType::CALENDAR_DB:
        case PathType::CALENDAR_LINK_DB:
        case PathType::USER_LOCK_DIR:
        case PathType::USER_SETTINGS_DB:
        case PathType::USER_DIR:
        case PathType::USER_BACKUP_DIR:
        case PathType::LOG_SYSTEM_DB:
        case PathType::LOG_MONTH_DIR:
            return true;
        default:
            return false;
    }
}

bool isMonthType(PathType type) {
    return type == PathType::LOG_SYSTEM_DB || type == PathType::LOG_MONTH_DIR;
}

}  // namespace

void setRootPathSource(std::function<std::string()> source) {
    rootPathSource() = std::move(source);
}

void setRootPath(const std::string& rootPath) {
    // The lambda holds its own copy of rootPath, so the caller's string need not outlive it; a
    // later call replaces this source.
    setRootPathSource([rootPath]() { return rootPath; });
}

std::string getRootPathForPaths() {
    const std::function<std::string()>& source = rootPathSource();
    // With no source installed the root is empty, and ensureDirectory then treats it as the
    // working directory and creates nothing.
    return source ? source() : std::string();
}

std::string getPath(PathType type) {
    // Such a type yields P here. P is created only when the type is itself a directory type:
    // USER_DIR creates it, while USER_DB returns it without creating it.
    if (needsText(type)) {
        // Not a type of this resolver: P, created only for a directory type.
        fs::path path = resolve(PathType::ROOT_DIR, std::string()) / DIR_PRODUCT;
        if (isDirectoryType(type)) {
            ensureDirectory(path);
        }
        return path.string();
    }
    return resolve(type, std::string()).string();
}

std::string getUserPath(PathType type, const std::string& text) {
    // A file type that needs no text yields an empty string; a directory type that needs none goes
    // to getPath, which creates it.
    if (!needsText(type)) {
        if (isDirectoryType(type)) {
            return getPath(type);
        }
        return std::string();
    }
    // The text is checked before resolve runs, so a refused text leaves the file system untouched.
    if (isMonthType(type)) {
        checkMonthText(text);
    } else {
        checkUserIdText(text);
    }
    return resolve(type, text).string();
}

std::string getUserLogPath(const std::string& userId, const std::string& month) {
    checkUserIdText(userId);
    checkMonthText(month);
    // Resolving LOG_MONTH_DIR creates P/data/log/(month) and its parents; the user id is appended
    // as a file name and is not created.
    return (resolve(PathType::LOG_MONTH_DIR, month) / userId).string();
}
