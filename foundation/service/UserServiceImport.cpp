// The administrator's import of groupware users (UserService::importUsers): one write
// transaction on the users table for every new users row and every user switched off, and the
// new users' database files written together and flushed in bulk.
//
// Order, and what a crash at any point leaves:
//   1. The known users are read without a transaction. Nothing to write: done (the second
//      import of a login, and most imports after the first, end here).
//   2. "BEGIN IMMEDIATE TRANSACTION" on the users table; the rows are read again under the
//      write lock and decide what is written. Another import waits here until this one ends.
//   3. The new rows are inserted and the unlisted ones switched off (uncommitted: invisible to
//      every other reader).
//   4. Each new user's four files are written as "<name>.import" in the user's directory,
//      without a journal, each one a new file (a name left there is removed first). The file
//      system is flushed (syncfs, through a descriptor opened before the first write).
//   5. Each file is moved to its name without replacing a file that is already there; the
//      file system is flushed again, so the names are on the disk.
//   6. "END TRANSACTION": the users rows appear, with their files complete.
// A crash before 6 rolls the rows back (SQLite's journal). Files under their own names were
// complete on the disk before they got those names; a temporary file is never read by
// anybody. The next import takes the same ids (the rows again follow the largest id), writes
// the temporary files anew, keeps the complete files already in place and removes the
// temporary files beside them; the next administrator login removes them even when nobody is
// new (removeImportLeftovers).
//
// A failure (an exception) before 6, or of 6 itself, takes back what the import wrote before
// its rows are rolled back: the temporary files, the files it moved into place and the user
// directories it made, so that the store and the free space are as before the import.
//
// Files under a user's own names in the directory of a new id belong to nobody (no committed
// users row owns the id). One that is a usable database with the program's own layout is kept
// and completed; anything else there (text, a directory, a link wherever it points, a damaged
// database, another table layout, a file whose completion fails) is moved aside under a new
// name, with a warning in the log, and the file is made anew: no leftover keeps an import
// from finishing. The same holds for the id's directory itself. Nothing under a new id's
// names is reached through a link: the directories are opened with O_NOFOLLOW and the files
// are reached relative to them, new files are created with O_EXCL and O_NOFOLLOW.
//
// Leftovers lie only in directories above the largest users id: an import writes its files
// in the directories of the ids that follow the largest id, and a later import that gets to
// those ids writes them anew and removes what lies above its own ids. Directories that went
// leave gaps between them, so all the directories above the largest id are looked at.
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Constants.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/db/DBException.h"
#include "foundation/db/NewUserFileImages.h"
#include "foundation/db/UserTableTexts.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/service/UserService.h"

namespace fs = boost::filesystem;

namespace Norvane {
namespace Service {

using Norvane::Const::DB_FILE_CALENDAR;
using Norvane::Const::DB_FILE_CALENDAR_LINK;
using Norvane::Const::DB_FILE_PALVEX_USER;
using Norvane::Const::DB_FILE_USER;
using Norvane::DB::ScopedTransaction;
using Norvane::DB::Users;

namespace {

using platform::throwFileSystemError;

// A users row with this status or more is switched on.
const int kStatusActive = 10;
// The status of a row that is switched off.
const int kStatusOff = 0;

// Appended to a new user's file name while the file is being written.
const char kTemporarySuffix[] = ".import";
// Appended to the name of an entry that cannot be used, when it is moved aside.
const char kUnusableSuffix[] = ".unusable";

// The new user's files, in the order in which they are written and moved into place.
const char* const kNewUserFiles[] = {DB_FILE_CALENDAR, DB_FILE_CALENDAR_LINK, DB_FILE_USER, DB_FILE_PALVEX_USER};
const std::size_t kNewUserFileCount = sizeof kNewUserFiles / sizeof kNewUserFiles[0];

std::string idText(int id) { return formatString("%d", id); }

std::string temporaryName(std::size_t file) { return std::string(kNewUserFiles[file]) + kTemporarySuffix; }

typedef std::unordered_map<int, const Users*> RowsByVelUserId;

// The row of each groupware user id; of two rows with one id, the one with the smaller id.
RowsByVelUserId rowsByVelUserId(const boost::ptr_vector<Users>& rows) {
    RowsByVelUserId found;
    found.reserve(rows.size());
    for (const Users& row : rows) {
        const Users*& slot = found[row.getVelUserId()];
        if (slot == nullptr || row.getId() < slot->getId()) {
            slot = &row;
        }
    }
    return found;
}

// What an import writes, decided from the stored rows.
struct ImportPlan {
    std::vector<int> newVelUserIds;       // without a row, in the order of their first mention
    std::vector<const Users*> toSwitchOff;  // switched on, but not listed

    bool empty() const { return newVelUserIds.empty() && toSwitchOff.empty(); }
};

ImportPlan planImport(const boost::ptr_vector<Users>& rows, const std::vector<int>& velUserIds,
                      bool switchOffUnlisted) {
    const RowsByVelUserId stored = rowsByVelUserId(rows);
    ImportPlan plan;
    std::unordered_set<int> listed;
    listed.reserve(velUserIds.size());
    for (int velUserId : velUserIds) {
        if (listed.insert(velUserId).second && stored.count(velUserId) == 0) {
            plan.newVelUserIds.push_back(velUserId);
        }
    }
    if (switchOffUnlisted) {
        for (const Users& row : rows) {
            if (row.getStatus() >= kStatusActive && listed.count(row.getVelUserId()) == 0) {
                plan.toSwitchOff.push_back(&row);
            }
        }
    }
    return plan;
}

// Runs `step` on the database file `path`: a failure of SQLite goes on as the same exception
// with the file named in its message, as the file-system errors name theirs.
template <class Step>
void onFile(const std::string& path, Step step) {
    try {
        step();
    } catch (const sqlitepp::ConnectionException& e) {
        throw sqlitepp::ConnectionException(e.getMessage() + ": \"" + path + "\"");
    } catch (const sqlitepp::QueryException& e) {
        throw sqlitepp::QueryException(e.getMessage() + ": \"" + path + "\"", e.getCode());
    }
}

// Flushes what was written to the disk through `flusher` (made before the writes); where the
// whole file system cannot be flushed at once, each path that `paths` hands to its argument.
void flush(platform::FileSystemFlush& flusher, const std::string& usersDir,
           const std::function<void(const std::function<void(const std::string&)>&)>& paths) {
    const int error = flusher.flush();
    if (error == 0) {
        return;
    }
    if (error != ENOSYS) {
        throwFileSystemError("cannot flush the new users' files", usersDir, error);
    }
    paths([](const std::string& path) {
        const int error = platform::syncPath(path);
        if (error != 0) {
            throwFileSystemError("cannot flush a new user's file", path, error);
        }
    });
}

// The layout of a database: every entry of its schema (type and name) and the columns of each
// table (name, type, NOT NULL, default, primary key), in the order SQLite gives them.
// Throws a sqlitepp::QueryException when the schema cannot be read.
std::vector<std::string> layoutOf(sqlite3* db) {
    std::vector<std::string> layout;
    std::vector<std::string> tables;
    auto query = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* statement = nullptr;
        int result = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        while (result == SQLITE_OK && (result = sqlite3_step(statement)) == SQLITE_ROW) {
            row(statement);
            result = SQLITE_OK;
        }
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE) {
            throw sqlitepp::QueryException(sqlite3_errmsg(db), result);
        }
    };
    auto text = [](sqlite3_stmt* statement, int column) {
        const unsigned char* value = sqlite3_column_text(statement, column);
        return value == nullptr ? std::string("<null>") : std::string(reinterpret_cast<const char*>(value));
    };
    query("SELECT type, name FROM sqlite_master ORDER BY type, name", [&](sqlite3_stmt* statement) {
        layout.push_back(text(statement, 0) + " " + text(statement, 1));
        if (text(statement, 0) == "table") {
            tables.push_back(text(statement, 1));
        }
    });
    for (const std::string& table : tables) {
        std::string quoted;  // the name as an SQL text literal
        for (char c : table) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + quoted + "') ORDER BY cid",
              [&](sqlite3_stmt* statement) {
                  layout.push_back(table + ": " + text(statement, 0) + "|" + text(statement, 1) + "|" +
                                   text(statement, 2) + "|" + text(statement, 3) + "|" + text(statement, 4));
              });
    }
    return layout;
}

// The layout of a database file that the program writes (an image of NewUserFileImages).
std::vector<std::string> layoutOfImage(const std::string& image) {
    sqlite3* db = nullptr;
    std::vector<std::string> layout;
    try {
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            throw sqlitepp::ConnectionException("cannot open an in-memory database");
        }
        unsigned char* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
        if (copy == nullptr) {
            throw sqlitepp::QueryException("out of memory", SQLITE_NOMEM);
        }
        std::memcpy(copy, image.data(), image.size());
        const int result = sqlite3_deserialize(db, "main", copy, image.size(), image.size(),
                                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
        if (result != SQLITE_OK) {
            throw sqlitepp::QueryException("sqlite3_deserialize() failed", result);
        }
        layout = layoutOf(db);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);
    return layout;
}

// Whether two descriptions of a file's identity name one file.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the entry `name` in the user directory `directory` (open, at `directoryPath`) can
// serve as the database file it is named for: a regular file, not a link, that is empty
// (SQLite makes a new database in it) or a database that SQLite's quick check passes and that
// holds exactly `layout` (the program's own table with its columns) or nothing yet. The kind
// is checked on a descriptor opened without following a link, and SQLite must have read the
// file of that descriptor: it opens the file by its path, which is compared with the
// descriptor before and after. A file that another connection holds locked counts as usable:
// the per-operation steps that complete it wait for the lock.
bool usableDatabaseFile(int directory, const std::string& directoryPath, const std::string& name,
                        const std::vector<std::string>& layout) {
    const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat opened;
    const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    const std::string path = directoryPath + "/" + name;
    // The file under the name in the directory, and the file that the path reaches.
    auto stillTheFile = [&]() {
        struct stat entry, reached;
        return ::fstatat(directory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(entry, opened) &&
               ::stat(path.c_str(), &reached) == 0 && sameFile(reached, opened);
    };
    bool usable = regular && stillTheFile();
    if (usable && opened.st_size > 0) {
        usable = false;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            int result = SQLITE_OK;
            try {
                sqlite3_stmt* statement = nullptr;
                result = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr);
                if (result == SQLITE_OK) {
                    result = sqlite3_step(statement);
                    const unsigned char* answer = result == SQLITE_ROW ? sqlite3_column_text(statement, 0) : nullptr;
                    usable = answer != nullptr && std::string(reinterpret_cast<const char*>(answer)) == "ok" &&
                             sqlite3_step(statement) == SQLITE_DONE;
                }
                sqlite3_finalize(statement);
                if (usable) {
                    const std::vector<std::string> found = layoutOf(db);
                    usable = found.empty() || found == layout;
                }
            } catch (const sqlitepp::QueryException& e) {
                usable = false;
                result = e.getCode();
            }
            const int primary = result & 0xff;
            usable = (usable || primary == SQLITE_BUSY || primary == SQLITE_LOCKED) && stillTheFile();
        }
        sqlite3_close_v2(db);
    }
    ::close(fd);
    return usable;
}

// Moves the entry `name` (of any kind; a link is moved as the link) in the open directory
// `directory` (at `directoryPath`) aside under `name` + ".unusable" (or ".unusable.2", ...),
// never over another entry, and logs a warning that names both.
void moveAside(int directory, const std::string& directoryPath, const std::string& name) {
    const std::string path = directoryPath + "/" + name;
    for (int n = 1; n <= 1000; ++n) {
        const std::string aside = name + kUnusableSuffix + (n == 1 ? std::string() : "." + idText(n));
        int error = platform::renameNoReplaceAt(directory, name, directory, aside);
        if (error == EPERM || error == EISDIR) {
            // A directory, where only the link-and-unlink road exists: a plain rename to a name
            // that is free (the caller holds the users table's write lock, so nobody else
            // makes these names).
            struct stat info;
            if (::fstatat(directory, aside.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                error = EEXIST;
            } else {
                error = ::renameat(directory, name.c_str(), directory, aside.c_str()) == 0 ? 0 : errno;
            }
        }
        if (error == 0) {
            Logger::warn("an unusable entry under a new user's file name was moved aside : " + path + " -> " +
                         directoryPath + "/" + aside);
            return;
        }
        if (error != EEXIST) {
            throwFileSystemError("cannot move an unusable entry aside", path, error);
        }
    }
    throwFileSystemError("cannot move an unusable entry aside", path, EEXIST);
}

// Opens the directory `name` of a new id in the users directory `users` (at `usersPath`),
// never through a link: made (0700) when missing; an entry there that is not a directory (a
// file, or a link wherever it points) is moved aside first. Answers whether this call made
// the directory.
bool openUserDirectory(const platform::OpenDirectory& users, const std::string& usersPath, const std::string& name,
                       platform::OpenDirectory& directory) {
    const std::string path = usersPath + "/" + name;
    int error = directory.open(users.fd(), name);
    if (error == 0) {
        return false;
    }
    if (error == ELOOP || error == ENOTDIR) {
        moveAside(users.fd(), usersPath, name);
    } else if (error != ENOENT) {
        throwFileSystemError("cannot open a new user's directory", path, error);
    }
    if (::mkdirat(users.fd(), name.c_str(), 0700) != 0) {
        throwFileSystemError("cannot create directory", path, errno);
    }
    error = directory.open(users.fd(), name);
    if (error != 0) {
        throwFileSystemError("cannot open a new user's directory", path, error);
    }
    return true;
}

// Opens the users directory (an administrator may have made it a link to another disk).
void openUsersDirectory(platform::OpenDirectory& users, const std::string& usersPath) {
    const int error = users.open(AT_FDCWD, usersPath, platform::OpenDirectory::FOLLOW_LINK);
    if (error != 0) {
        throwFileSystemError("cannot open the users directory", usersPath, error);
    }
}

// Writes a new user's temporary file anew; a directory under the temporary name is moved aside.
void writeTemporary(int directory, const std::string& directoryPath, const std::string& temporary,
                    const std::string& image) {
    int error = platform::writeNewFileAt(directory, temporary, image.data(), image.size());
    if (error == EISDIR) {
        moveAside(directory, directoryPath, temporary);
        error = platform::writeNewFileAt(directory, temporary, image.data(), image.size());
    }
    if (error != 0) {
        throwFileSystemError("cannot write a new user's file", directoryPath + "/" + temporary, error);
    }
}

// The ids above `usersId` whose directories (not links) are in the users directory, from the
// lowest; a gap in the ids does not end the search.
std::vector<int> directoriesAbove(const platform::OpenDirectory& users, const std::string& usersPath, int usersId) {
    std::vector<platform::DirectoryEntry> entries;
    const int error = platform::listDirectory(users.fd(), entries);
    if (error != 0) {
        throwFileSystemError("cannot list the users directory", usersPath, error);
    }
    std::vector<int> found;
    for (const platform::DirectoryEntry& entry : entries) {
        const std::string& name = entry.name;
        if (!entry.isDirectory || name.empty() || name.size() > 10 || name[0] < '1' || name[0] > '9' ||
            name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const long long id = std::stoll(name);
        if (id > usersId && id <= INT_MAX) {
            found.push_back(static_cast<int>(id));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Removes the import's temporary file `file` (an index of kNewUserFiles) in the open
// directory `directory` (at `directoryPath`); a failure other than a missing name is logged.
void removeTemporary(int directory, const std::string& directoryPath, std::size_t file) {
    const std::string temporary = temporaryName(file);
    if (::unlinkat(directory, temporary.c_str(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        Logger::error("cannot remove a temporary file of an import : " + directoryPath + "/" + temporary + " : " +
                      std::strerror(error));
    }
}

// Removes the temporary files in the directories of `usersIds`, from the last one back, and
// each directory that is empty then. A link under an id's name is not followed.
void removeTemporaries(const platform::OpenDirectory& users, const std::string& usersPath,
                       const std::vector<int>& usersIds) {
    for (auto usersId = usersIds.rbegin(); usersId != usersIds.rend(); ++usersId) {
        const std::string name = idText(*usersId);
        platform::OpenDirectory directory;
        if (directory.open(users.fd(), name) != 0) {
            continue;
        }
        for (std::size_t file = 0; file < kNewUserFileCount; ++file) {
            removeTemporary(directory.fd(), usersPath + "/" + name, file);
        }
        directory.close();
        // Fails, as it should, when anything else is in it (or a link took its name).
        ::unlinkat(users.fd(), name.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace

// What makeNewUsersFiles has written, so that a failure can take it back.
struct UserService::NewUsersFiles {
    std::vector<int> usersIds;                // the new users, in the order of the writes
    std::size_t reached = 0;                  // users whose directory the import has made or used
    std::vector<bool> madeDirectory;          // per user: the import made the directory
    std::vector<unsigned char> movedIntoPlace;  // per user: bit n set when file n was moved into place
};

UserService::UsersList UserService::importUsers(const std::vector<int>& velUserIds, int status,
                                                bool switchOffUnlisted) {
    for (int velUserId : velUserIds) {
        if (velUserId < 1) {
            throw Norvane::DB::SelectException(Norvane::DB::Texts::idIsNull());
        }
    }
    ScopedLock guard(_mutex);
    pointAtUsers();
    const std::string usersDb = getPath(PathType::USERS_DB);
    boost::shared_ptr<boost::ptr_vector<Users>> rows;
    onFile(usersDb, [&] { rows = _usersDAO.listAll(); });
    if (!planImport(*rows, velUserIds, switchOffUnlisted).empty()) {
        ScopedTransaction transaction(_usersDAO);
        NewUsersFiles made;
        try {
            onFile(usersDb, [&] {
                // Read again under the write lock: this reading decides the writes.
                rows = _usersDAO.listAll();
            });
            const ImportPlan plan = planImport(*rows, velUserIds, switchOffUnlisted);
            if (!plan.empty()) {
                std::vector<Users> created(plan.newVelUserIds.size());
                for (std::size_t i = 0; i < created.size(); ++i) {
                    created[i].setStatus(status);
                    created[i].setVelUserId(plan.newVelUserIds[i]);
                }
                onFile(usersDb, [&] {
                    made.usersIds = _usersDAO.insertAll(created);
                    for (const Users* row : plan.toSwitchOff) {
                        Users changed(*row);
                        changed.setStatus(kStatusOff);  // the trigger stays as read
                        _usersDAO.update(changed);
                    }
                });
                makeNewUsersFiles(made);
                onFile(usersDb, [&] { rows = _usersDAO.listAll(); });
            }
            onFile(usersDb, [&] { transaction.commit(); });
        } catch (...) {
            takeBackNewUsersFiles(made);
            _usersDAO.rollback();  // the rows go after their files (a no-op when the failure rolled them back)
            throw;
        }
    }

    const RowsByVelUserId stored = rowsByVelUserId(*rows);
    UsersList result(new boost::ptr_vector<Users>());
    result->reserve(velUserIds.size());
    for (int velUserId : velUserIds) {
        const RowsByVelUserId::const_iterator found = stored.find(velUserId);
        result->push_back(found != stored.end() ? new Users(*found->second) : new Users());
    }
    return result;
}

void UserService::makeNewUsersFiles(NewUsersFiles& made) {
    const std::vector<int>& usersIds = made.usersIds;
    if (usersIds.empty()) {
        return;
    }
    made.madeDirectory.assign(usersIds.size(), false);
    made.movedIntoPlace.assign(usersIds.size(), 0);
    Norvane::DB::NewUserFileImages images;
    // The image of a file; `userImage` is the user file of the user at hand (made once per user).
    auto imageOf = [&images](std::size_t file, const std::string& userImage) -> const std::string& {
        const std::string name = kNewUserFiles[file];
        return name == DB_FILE_USER ? userImage
               : name == DB_FILE_CALENDAR ? images.calendar()
               : name == DB_FILE_CALENDAR_LINK ? images.calendarLink()
                                               : images.palvexUser();
    };
    // The layout of each file as the program makes it: a file under a final name is kept only
    // with this layout. Read from the images the first time an entry is found under a final
    // name (the usual import finds none).
    std::vector<std::vector<std::string>> layouts(kNewUserFileCount);
    auto layoutOf = [&](std::size_t file) -> const std::vector<std::string>& {
        if (layouts[file].empty()) layouts[file] = layoutOfImage(imageOf(file, images.user(1)));
        return layouts[file];
    };
    const std::string usersDir = getPath(PathType::USERS_DIR);
    platform::OpenDirectory users;
    openUsersDirectory(users, usersDir);
    // Opened before anything is written: its flushes report every write-back error since.
    platform::FileSystemFlush flusher(usersDir);
    if (flusher.openError() != 0) {
        throwFileSystemError("cannot open the users directory", usersDir, flusher.openError());
    }
    // Only the ids are kept (the paths are made again where needed, and each directory is
    // opened again without following a link), so that an import of many users stays small in
    // memory and in descriptors.
    auto directoryPath = [&usersDir](int usersId) { return usersDir + "/" + idText(usersId); };
    auto openDirectory = [&](int usersId, platform::OpenDirectory& directory) {
        const int error = directory.open(users.fd(), idText(usersId));
        if (error != 0) {
            throwFileSystemError("cannot open a new user's directory", directoryPath(usersId), error);
        }
    };

    // 1. Every file under its temporary name, nothing flushed yet.
    for (std::size_t user = 0; user < usersIds.size(); ++user) {
        const int usersId = usersIds[user];
        const std::string path = directoryPath(usersId);
        made.reached = user + 1;
        platform::OpenDirectory directory;
        made.madeDirectory[user] = openUserDirectory(users, usersDir, idText(usersId), directory);
        const std::string userImage = images.user(usersId);
        for (std::size_t file = 0; file < kNewUserFileCount; ++file) {
            writeTemporary(directory.fd(), path, temporaryName(file), imageOf(file, userImage));
        }
    }
    flush(flusher, usersDir, [&](const std::function<void(const std::string&)>& each) {
        for (int usersId : usersIds) {
            for (std::size_t file = 0; file < kNewUserFileCount; ++file) {
                each(directoryPath(usersId) + "/" + temporaryName(file));
            }
        }
    });

    // 2. Into place, never over an entry that is there: a usable database stays as it is (a
    //    complete file of a crashed import, or one that a first use created), and the user is
    //    completed below the way the per-operation import does it; anything else is moved
    //    aside first.
    std::vector<std::size_t> withExistingFiles;  // indexes into usersIds, ascending
    for (std::size_t user = 0; user < usersIds.size(); ++user) {
        const std::string path = directoryPath(usersIds[user]);
        platform::OpenDirectory directory;
        openDirectory(usersIds[user], directory);
        for (std::size_t file = 0; file < kNewUserFileCount; ++file) {
            const std::string temporary = temporaryName(file);
            const std::string final = kNewUserFiles[file];
            int error = platform::renameNoReplaceAt(directory.fd(), temporary, directory.fd(), final);
            if (error == EEXIST && !usableDatabaseFile(directory.fd(), path, final, layoutOf(file))) {
                moveAside(directory.fd(), path, final);
                error = platform::renameNoReplaceAt(directory.fd(), temporary, directory.fd(), final);
            }
            if (error == 0) {
                made.movedIntoPlace[user] |= static_cast<unsigned char>(1u << file);
                continue;
            }
            if (error != EEXIST) {
                throwFileSystemError("cannot move a new user's file into place", path + "/" + final, error);
            }
            ::unlinkat(directory.fd(), temporary.c_str(), 0);
            if (withExistingFiles.empty() || withExistingFiles.back() != user) withExistingFiles.push_back(user);
        }
    }
    flush(flusher, usersDir, [&](const std::function<void(const std::string&)>& each) {
        for (int usersId : usersIds) each(directoryPath(usersId));
        each(usersDir);
    });

    // A kept file whose completion fails is moved aside too, and made anew.
    for (std::size_t user : withExistingFiles) {
        const int usersId = usersIds[user];
        completeUserFiles(usersId, [&](std::size_t file) {
            const std::string path = directoryPath(usersId);
            platform::OpenDirectory directory;
            openDirectory(usersId, directory);
            const std::string temporary = temporaryName(file);
            const std::string final = kNewUserFiles[file];
            moveAside(directory.fd(), path, final);
            writeTemporary(directory.fd(), path, temporary, imageOf(file, images.user(usersId)));
            flush(flusher, usersDir, [&](const std::function<void(const std::string&)>& each) {
                each(path + "/" + temporary);
            });
            const int error = platform::renameNoReplaceAt(directory.fd(), temporary, directory.fd(), final);
            if (error != 0) {
                throwFileSystemError("cannot move a new user's file into place", path + "/" + final, error);
            }
            made.movedIntoPlace[user] |= static_cast<unsigned char>(1u << file);
            flush(flusher, usersDir, [&](const std::function<void(const std::string&)>& each) { each(path); });
        });
    }

    // 3. Temporary files of a killed import that got more users than this one, in the
    //    directories above the ids given now.
    removeTemporaries(users, usersDir,
                      directoriesAbove(users, usersDir, *std::max_element(usersIds.begin(), usersIds.end())));
}

void UserService::takeBackNewUsersFiles(const NewUsersFiles& made) noexcept {
    if (made.reached == 0) {
        return;
    }
    try {
        // The per-user DAOs may hold files that are removed below.
        _userDAO.close();
        _quilbysUserDAO.close();
        _calendarDAO.close();
        _calendarLinkDAO.close();
        const std::string usersDir = getPath(PathType::USERS_DIR);
        std::set<int> owned;  // ids that a committed users row owns: their files are not touched
        const bool ownTransaction = _usersDAO.isInTransaction();
        if (!ownTransaction) {
            // The failure has rolled the rows back already and the write lock is gone: take it
            // again, so that no other import is writing these ids' files meanwhile, and leave
            // the ids that another import has stored since. Nothing is written in it: a
            // rollback ends it, which (unlike a commit) never waits for the table's readers.
            // Only one attempt: the failure has usually waited out the whole busy retry
            // already, and this request must answer. When the lock is taken, the files stay:
            // the next import completes the usable ones under their names and removes the
            // temporary ones, and so does the next administrator login.
            if (!_usersDAO.tryBegin()) {
                Logger::warn("the files of a failed import are left to the next import: the users table is busy");
                return;
            }
            const std::pair<std::vector<int>::const_iterator, std::vector<int>::const_iterator> range =
                std::minmax_element(made.usersIds.begin(), made.usersIds.end());
            _usersDAO.query(
                "SELECT id FROM users WHERE id BETWEEN ? AND ?",
                [&](sqlitepp::SqliteStatement& statement) {
                    statement.bindInt(1, *range.first);
                    statement.bindInt(2, *range.second);
                },
                [&owned](sqlitepp::SqliteCursor& cursor) {
                    owned.insert(cursor.getInt(0));
                    return true;
                });
        }
        // From the last user back (see the top of this file), never through a link.
        platform::OpenDirectory users;
        openUsersDirectory(users, usersDir);
        for (std::size_t user = made.reached; user-- > 0;) {
            const int usersId = made.usersIds[user];
            const std::string name = idText(usersId);
            const std::string path = usersDir + "/" + name;
            platform::OpenDirectory directory;
            if (directory.open(users.fd(), name) != 0) {
                continue;  // gone, or not the directory the import used
            }
            for (std::size_t file = 0; file < kNewUserFileCount; ++file) {
                removeTemporary(directory.fd(), path, file);
                if (owned.count(usersId) == 0 && (made.movedIntoPlace[user] & (1u << file)) != 0) {
                    const char* const final = kNewUserFiles[file];
                    if (::unlinkat(directory.fd(), final, 0) != 0 && errno != ENOENT) {
                        const int error = errno;
                        Logger::error("cannot remove a file of a failed import : " + path + "/" + final + " : " +
                                      std::strerror(error));
                    }
                }
            }
            directory.close();
            if (owned.count(usersId) == 0 && made.madeDirectory[user]) {
                ::unlinkat(users.fd(), name.c_str(), AT_REMOVEDIR);  // stays when anything else is in it
            }
        }
        if (!ownTransaction) {
            _usersDAO.rollback();  // nothing was written: this lets the lock go
        }
    } catch (const std::exception& e) {
        _usersDAO.rollback();
        Logger::error(std::string("cannot take back the files of a failed import : ") + e.what());
    } catch (...) {
        _usersDAO.rollback();
        Logger::error("cannot take back the files of a failed import");
    }
}

void UserService::removeImportLeftovers() {
    ScopedLock guard(_mutex);
    pointAtUsers();
    const std::string usersDb = getPath(PathType::USERS_DB);
    const std::string usersDir = getPath(PathType::USERS_DIR);
    const char* const largestId = "SELECT max(id) FROM users";
    int largest = 0;
    onFile(usersDb, [&] { largest = _usersDAO.queryInt(largestId); });
    // Leftovers lie in the directories above the largest id, with gaps between them where a
    // directory went; without one there is nothing to remove, and nothing is locked.
    platform::OpenDirectory users;
    if (users.open(AT_FDCWD, usersDir, platform::OpenDirectory::FOLLOW_LINK) != 0 ||
        directoriesAbove(users, usersDir, largest).empty()) {
        return;
    }
    // Under the write lock no import is under way: every temporary file found is a leftover.
    // The transaction writes nothing, so it ends with a rollback, which lets the lock go at
    // once; a commit would first wait for every reader of the table to finish.
    onFile(usersDb, [&] {
        ScopedTransaction lock(_usersDAO);
        largest = _usersDAO.queryInt(largestId);
        removeTemporaries(users, usersDir, directoriesAbove(users, usersDir, largest));
    });
}

void UserService::completeUserFiles(int usersId, const std::function<void(std::size_t)>& makeAnew) {
    // The per-operation steps; each file that is missing or lacks its table gets it, and the
    // user file its row. A file that these steps cannot complete (read-only, or refused by
    // SQLite) belongs to nobody: makeAnew moves it aside and writes it anew, and it is
    // completed once more. A file that another process holds locked is waited for, and then
    // fails the import.
    const std::string id = idText(usersId);
    const PathType types[] = {PathType::CALENDAR_DB, PathType::CALENDAR_LINK_DB, PathType::USER_DB,
                              PathType::PALVEX_USER_DB};
    const std::function<void()> steps[] = {
        [&] { getCalendarDAO(usersId); },
        [&] { getCalendarLinkDAO(usersId); },
        [&] {
            if (getUser(usersId)->getId() == 0) {
                Norvane::DB::User target;
                target.setStatus(Norvane::DB::User::STATUS_ACTIVE);
                target.setUsersId(usersId);
                saveUser(target);
            }
        },
        [&] { getQuilbysUser(usersId); },
    };
    static_assert(sizeof types / sizeof types[0] == kNewUserFileCount, "one step per file");
    for (std::size_t file = 0; file < kNewUserFileCount; ++file) {
        const std::string path = getUserPath(types[file], id);
        try {
            onFile(path, steps[file]);
        } catch (const sqlitepp::SqliteException& e) {
            const sqlitepp::QueryException* query = dynamic_cast<const sqlitepp::QueryException*>(&e);
            const int primary = query != nullptr ? query->getCode() & 0xff : SQLITE_ERROR;
            if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
                throw;
            }
            Logger::warn(std::string("a kept file of a new user cannot be completed : ") + e.what());
            // The DAOs may hold the file that is moved aside.
            _userDAO.close();
            _quilbysUserDAO.close();
            _calendarDAO.close();
            _calendarLinkDAO.close();
            makeAnew(file);
            onFile(path, steps[file]);
        }
    }
}

}  // namespace Service
}  // namespace Norvane
