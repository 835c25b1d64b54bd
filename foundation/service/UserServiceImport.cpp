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
//      without a journal. The file system is flushed (syncfs).
//   5. Each file is moved to its name without replacing a file that is already there; the
//      file system is flushed again, so the names are on the disk.
//   6. "END TRANSACTION": the users rows appear, with their files complete.
// A crash before 6 rolls the rows back (SQLite's journal). Files under their own names were
// complete on the disk before they got those names; a temporary file is never read by
// anybody. The next import takes the same ids (the rows again follow the largest id), writes
// the temporary files anew, keeps the complete files already in place and removes the
// temporary files beside them.
#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "foundation/StringUtil.h"
#include "foundation/db/DBException.h"
#include "foundation/db/NewUserFileImages.h"
#include "foundation/db/UserTableTexts.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/service/UserService.h"

namespace fs = boost::filesystem;

namespace Norvane {
namespace Service {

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

// The new user's files, in the order in which they are written and moved into place.
const PathType kNewUserFiles[] = {PathType::CALENDAR_DB, PathType::CALENDAR_LINK_DB, PathType::USER_DB,
                                  PathType::PALVEX_USER_DB};

std::string idText(int id) { return formatString("%d", id); }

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

// Flushes what was written to the disk: the whole file system at once, or, where that cannot
// be done, each path that `paths` hands to its argument.
void flush(const std::string& usersDir,
           const std::function<void(const std::function<void(const std::string&)>&)>& paths) {
    if (platform::syncFileSystem(usersDir) == 0) {
        return;
    }
    paths([](const std::string& path) {
        const int error = platform::syncPath(path);
        if (error != 0) {
            throwFileSystemError("cannot flush a new user's file", path, error);
        }
    });
}

}  // namespace

UserService::UsersList UserService::importUsers(const std::vector<int>& velUserIds, int status,
                                                bool switchOffUnlisted) {
    for (int velUserId : velUserIds) {
        if (velUserId < 1) {
            throw Norvane::DB::SelectException(Norvane::DB::Texts::idIsNull());
        }
    }
    ScopedLock guard(_mutex);
    pointAtUsers();
    boost::shared_ptr<boost::ptr_vector<Users>> rows = _usersDAO.listAll();
    if (!planImport(*rows, velUserIds, switchOffUnlisted).empty()) {
        ScopedTransaction transaction(_usersDAO);
        // Read again under the write lock: this reading decides the writes.
        rows = _usersDAO.listAll();
        const ImportPlan plan = planImport(*rows, velUserIds, switchOffUnlisted);
        if (!plan.empty()) {
            std::vector<Users> created(plan.newVelUserIds.size());
            for (std::size_t i = 0; i < created.size(); ++i) {
                created[i].setStatus(status);
                created[i].setVelUserId(plan.newVelUserIds[i]);
            }
            const std::vector<int> newIds = _usersDAO.insertAll(created);
            for (const Users* row : plan.toSwitchOff) {
                Users changed(*row);
                changed.setStatus(kStatusOff);  // the trigger stays as read
                _usersDAO.update(changed);
            }
            makeNewUsersFiles(newIds);
            rows = _usersDAO.listAll();
        }
        transaction.commit();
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

void UserService::makeNewUsersFiles(const std::vector<int>& usersIds) {
    if (usersIds.empty()) {
        return;
    }
    Norvane::DB::NewUserFileImages images;
    const std::string usersDir = getPath(PathType::USERS_DIR);
    std::vector<std::string> names;  // the file names, as the path resolver gives them
    for (PathType type : kNewUserFiles) {
        names.push_back(fs::path(getUserPath(type, idText(usersIds.front()))).filename().string());
    }
    // Only the directories are kept (the paths of the files are made again where needed), so
    // that an import of many users stays small in memory.
    std::vector<std::string> directories;
    directories.reserve(usersIds.size());
    auto temporaryName = [&names](std::size_t file) { return names[file] + kTemporarySuffix; };

    // 1. Every file under its temporary name, nothing flushed yet. A temporary file left by
    //    a killed import is overwritten.
    for (int usersId : usersIds) {
        directories.push_back(getUserPath(PathType::USER_DIR, idText(usersId)));  // made 0700
        const std::string& directory = directories.back();
        const std::string userImage = images.user(usersId);
        for (std::size_t file = 0; file < names.size(); ++file) {
            const PathType type = kNewUserFiles[file];
            const std::string& image = type == PathType::USER_DB            ? userImage
                                       : type == PathType::CALENDAR_DB      ? images.calendar()
                                       : type == PathType::CALENDAR_LINK_DB ? images.calendarLink()
                                                                            : images.palvexUser();
            const std::string temporary = directory + "/" + temporaryName(file);
            const int error = platform::writeWholeFile(temporary, image.data(), image.size());
            if (error != 0) {
                throwFileSystemError("cannot write a new user's file", temporary, error);
            }
        }
    }
    flush(usersDir, [&](const std::function<void(const std::string&)>& each) {
        for (const std::string& directory : directories) {
            for (std::size_t file = 0; file < names.size(); ++file) each(directory + "/" + temporaryName(file));
        }
    });

    // 2. Into place, never over a file that is there: such a file stays as it is (a complete
    //    file of a crashed import, or one that a first use created), and the user is
    //    completed below the way the per-operation import does it.
    std::set<int> withExistingFiles;
    for (std::size_t user = 0; user < usersIds.size(); ++user) {
        for (std::size_t file = 0; file < names.size(); ++file) {
            const std::string temporary = directories[user] + "/" + temporaryName(file);
            const std::string final = directories[user] + "/" + names[file];
            const int error = platform::renameNoReplace(temporary, final);
            if (error == 0) {
                continue;
            }
            if (error != EEXIST) {
                throwFileSystemError("cannot move a new user's file into place", final, error);
            }
            platform::removeFile(temporary);
            withExistingFiles.insert(usersIds[user]);
        }
    }
    flush(usersDir, [&](const std::function<void(const std::string&)>& each) {
        for (const std::string& directory : directories) each(directory);
        each(usersDir);
    });

    for (int usersId : withExistingFiles) {
        completeUserFiles(usersId);
    }

    // 3. Temporary files of a killed import that got more users than this one, in the
    //    directories just above the ids given now.
    int next = *std::max_element(usersIds.begin(), usersIds.end());
    while (next < INT_MAX) {
        ++next;
        const std::string directory = usersDir + "/" + idText(next);
        if (!platform::isDirectory(directory)) {
            break;
        }
        for (std::size_t file = 0; file < names.size(); ++file) {
            platform::removeFile(directory + "/" + temporaryName(file));
        }
    }
}

void UserService::completeUserFiles(int usersId) {
    // The per-operation steps; each file that is missing or lacks its table gets it, and the
    // user file its row.
    getCalendarDAO(usersId);
    getCalendarLinkDAO(usersId);
    if (getUser(usersId)->getId() == 0) {
        Norvane::DB::User target;
        target.setStatus(Norvane::DB::User::STATUS_ACTIVE);
        target.setUsersId(usersId);
        saveUser(target);
    }
    getQuilbysUser(usersId);
}

}  // namespace Service
}  // namespace Norvane
