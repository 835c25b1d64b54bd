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
// users row owns the id). One that is a usable database is kept and completed; anything else
// there (text, a directory, a damaged database) is moved aside under a new name, with a
// warning in the log, and the file is made anew: no leftover keeps an import from finishing.
//
// Leftovers lie only in directories above the largest users id: an import writes its files
// in the directories of the ids that follow the largest id, in ascending order, and a later
// import that gets to those ids writes them anew and removes what lies above its own ids.
// Taking back and removing go from the highest id down, so that what a kill leaves of them
// also lies in consecutive directories from the largest id up.
#include <sqlite3.h>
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

// Whether the entry at `path` can serve as the database file it is named for: a regular file
// (links followed) that is empty (SQLite makes a new database in it) or a database that
// SQLite's quick check passes. A file that another connection holds locked counts as usable:
// the per-operation steps that complete it wait for the lock.
bool usableDatabaseFile(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    if (info.st_size == 0) {
        return true;
    }
    sqlite3* db = nullptr;
    bool usable = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        int result = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr);
        if (result == SQLITE_OK) {
            result = sqlite3_step(statement);
            const unsigned char* answer = result == SQLITE_ROW ? sqlite3_column_text(statement, 0) : nullptr;
            usable = answer != nullptr && std::string(reinterpret_cast<const char*>(answer)) == "ok" &&
                     sqlite3_step(statement) == SQLITE_DONE;
        }
        const int primary = result & 0xff;
        usable = usable || primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return usable;
}

// Moves the entry at `path` (of any kind) aside under `path` + ".unusable" (or
// ".unusable.2", ...), never over another entry, and logs a warning that names both.
void moveAside(const std::string& path) {
    for (int n = 1; n <= 1000; ++n) {
        const std::string aside = path + kUnusableSuffix + (n == 1 ? std::string() : "." + idText(n));
        int error = platform::renameNoReplace(path, aside);
        if (error == EPERM || error == EISDIR) {
            // A directory, where only the link-and-unlink road exists: a plain rename to a name
            // that is free (the caller holds the users table's write lock, so nobody else
            // makes these names).
            struct stat info;
            if (::lstat(aside.c_str(), &info) == 0) {
                error = EEXIST;
            } else {
                error = ::rename(path.c_str(), aside.c_str()) == 0 ? 0 : errno;
            }
        }
        if (error == 0) {
            Logger::warn("an unusable entry under a new user's file name was moved aside : " + path + " -> " +
                         aside);
            return;
        }
        if (error != EEXIST) {
            throwFileSystemError("cannot move an unusable entry aside", path, error);
        }
    }
    throwFileSystemError("cannot move an unusable entry aside", path, EEXIST);
}

// The user directory `directory` of a new id: made (0700) when missing; an entry there that
// is not a directory is moved aside first. Answers whether this call made the directory.
bool makeUserDirectory(const std::string& directory) {
    if (platform::isDirectory(directory)) {
        return false;
    }
    struct stat info;
    if (::lstat(directory.c_str(), &info) == 0) {
        moveAside(directory);
    }
    const int error = platform::createDirectory(directory, 0700);
    if (error != 0) {
        throwFileSystemError("cannot create directory", directory, error);
    }
    return true;
}

// Writes a new user's temporary file anew; a directory under the temporary name is moved aside.
void writeTemporary(const std::string& temporary, const std::string& image) {
    int error = platform::writeNewFile(temporary, image.data(), image.size());
    if (error == EISDIR) {
        moveAside(temporary);
        error = platform::writeNewFile(temporary, image.data(), image.size());
    }
    if (error != 0) {
        throwFileSystemError("cannot write a new user's file", temporary, error);
    }
}

// The directories of the ids above `usersId` that exist one after the other, from the lowest.
std::vector<std::string> directoriesAbove(const std::string& usersDir, int usersId) {
    std::vector<std::string> found;
    for (int next = usersId; next < INT_MAX;) {
        ++next;
        std::string directory = usersDir + "/" + idText(next);
        if (!platform::isDirectory(directory)) {
            break;
        }
        found.push_back(std::move(directory));
    }
    return found;
}

// Removes the import's temporary file `file` (an index of kNewUserFiles) in `directory`; a
// failure other than a missing name is logged.
void removeTemporary(const std::string& directory, std::size_t file) {
    const std::string temporary = directory + "/" + temporaryName(file);
    const int error = platform::removeFile(temporary);
    if (error != 0 && error != ENOENT) {
        Logger::error("cannot remove a temporary file of an import : " + temporary + " : " + std::strerror(error));
    }
}

// Removes the temporary files in `directories`, from the last one back, and each directory
// that is empty then.
void removeTemporaries(const std::vector<std::string>& directories) {
    for (auto directory = directories.rbegin(); directory != directories.rend(); ++directory) {
        for (std::size_t file = 0; file < kNewUserFileCount; ++file) {
            removeTemporary(*directory, file);
        }
        ::rmdir(directory->c_str());  // fails, as it should, when anything else is in it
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
    const std::string usersDir = getPath(PathType::USERS_DIR);
    // Opened before anything is written: its flushes report every write-back error since.
    platform::FileSystemFlush flusher(usersDir);
    if (flusher.openError() != 0) {
        throwFileSystemError("cannot open the users directory", usersDir, flusher.openError());
    }
    // Only the directories are kept (the paths of the files are made again where needed), so
    // that an import of many users stays small in memory.
    std::vector<std::string> directories;
    directories.reserve(usersIds.size());

    // 1. Every file under its temporary name, nothing flushed yet.
    for (std::size_t user = 0; user < usersIds.size(); ++user) {
        const int usersId = usersIds[user];
        directories.push_back(usersDir + "/" + idText(usersId));
        const std::string& directory = directories.back();
        made.reached = user + 1;
        made.madeDirectory[user] = makeUserDirectory(directory);
        const std::string userImage = images.user(usersId);
        for (std::size_t file = 0; file < kNewUserFileCount; ++file) {
            const std::string name = kNewUserFiles[file];
            const std::string& image = name == DB_FILE_USER       ? userImage
                                       : name == DB_FILE_CALENDAR ? images.calendar()
                                       : name == DB_FILE_CALENDAR_LINK ? images.calendarLink()
                                                                       : images.palvexUser();
            writeTemporary(directory + "/" + temporaryName(file), image);
        }
    }
    flush(flusher, usersDir, [&](const std::function<void(const std::string&)>& each) {
        for (const std::string& directory : directories) {
            for (std::size_t file = 0; file < kNewUserFileCount; ++file) each(directory + "/" + temporaryName(file));
        }
    });

    // 2. Into place, never over an entry that is there: a usable database stays as it is (a
    //    complete file of a crashed import, or one that a first use created), and the user is
    //    completed below the way the per-operation import does it; anything else is moved
    //    aside first.
    std::set<int> withExistingFiles;
    for (std::size_t user = 0; user < usersIds.size(); ++user) {
        for (std::size_t file = 0; file < kNewUserFileCount; ++file) {
            const std::string temporary = directories[user] + "/" + temporaryName(file);
            const std::string final = directories[user] + "/" + kNewUserFiles[file];
            int error = platform::renameNoReplace(temporary, final);
            if (error == EEXIST && !usableDatabaseFile(final)) {
                moveAside(final);
                error = platform::renameNoReplace(temporary, final);
            }
            if (error == 0) {
                made.movedIntoPlace[user] |= static_cast<unsigned char>(1u << file);
                continue;
            }
            if (error != EEXIST) {
                throwFileSystemError("cannot move a new user's file into place", final, error);
            }
            platform::removeFile(temporary);
            withExistingFiles.insert(usersIds[user]);
        }
    }
    flush(flusher, usersDir, [&](const std::function<void(const std::string&)>& each) {
        for (const std::string& directory : directories) each(directory);
        each(usersDir);
    });

    for (int usersId : withExistingFiles) {
        completeUserFiles(usersId);
    }

    // 3. Temporary files of a killed import that got more users than this one, in the
    //    directories just above the ids given now.
    removeTemporaries(directoriesAbove(usersDir, *std::max_element(usersIds.begin(), usersIds.end())));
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
        // From the last user back (see the top of this file).
        for (std::size_t user = made.reached; user-- > 0;) {
            const int usersId = made.usersIds[user];
            const std::string directory = usersDir + "/" + idText(usersId);
            for (std::size_t file = 0; file < kNewUserFileCount; ++file) {
                removeTemporary(directory, file);
                if (owned.count(usersId) == 0 && (made.movedIntoPlace[user] & (1u << file)) != 0) {
                    const std::string final = directory + "/" + kNewUserFiles[file];
                    const int error = platform::removeFile(final);
                    if (error != 0 && error != ENOENT) {
                        Logger::error("cannot remove a file of a failed import : " + final + " : " +
                                      std::strerror(error));
                    }
                }
            }
            if (owned.count(usersId) == 0 && made.madeDirectory[user]) {
                ::rmdir(directory.c_str());  // stays when anything else is in it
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
    // Leftovers lie in the directories above the largest id; without one there is nothing
    // to remove, and nothing is locked.
    if (largest == INT_MAX || !platform::isDirectory(usersDir + "/" + idText(largest + 1))) {
        return;
    }
    // Under the write lock no import is under way: every temporary file found is a leftover.
    // The transaction writes nothing, so it ends with a rollback, which lets the lock go at
    // once; a commit would first wait for every reader of the table to finish.
    onFile(usersDb, [&] {
        ScopedTransaction lock(_usersDAO);
        largest = _usersDAO.queryInt(largestId);
        removeTemporaries(directoriesAbove(usersDir, largest));
    });
}

void UserService::completeUserFiles(int usersId) {
    // The per-operation steps; each file that is missing or lacks its table gets it, and the
    // user file its row.
    const std::string id = idText(usersId);
    onFile(getUserPath(PathType::CALENDAR_DB, id), [&] { getCalendarDAO(usersId); });
    onFile(getUserPath(PathType::CALENDAR_LINK_DB, id), [&] { getCalendarLinkDAO(usersId); });
    onFile(getUserPath(PathType::USER_DB, id), [&] {
        if (getUser(usersId)->getId() == 0) {
            Norvane::DB::User target;
            target.setStatus(Norvane::DB::User::STATUS_ACTIVE);
            target.setUsersId(usersId);
            saveUser(target);
        }
    });
    onFile(getUserPath(PathType::PALVEX_USER_DB, id), [&] { getQuilbysUser(usersId); });
}

}  // namespace Service
}  // namespace Norvane
