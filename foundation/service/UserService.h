#pragma once
// The one door to the users table and to every user's own database files (user, auth,
// palvex_user, calendar, calendar_link, user_settings below P/data/users/(id)/), and the owner
// of the per-user lock directories that the web program and the synchronisation service take
// while a user's calendar settings, tokens or status change.
//
// Every operation except lock/unlock/isLocked holds the service's mutex for its whole run.
// Writes run in one transaction each ("BEGIN IMMEDIATE TRANSACTION" .. "END TRANSACTION"), and
// a failure inside rolls it back before the exception goes on.
//
// Ids: every lookup, save or removal of a per-user record with a users id below 1 is refused
// (Norvane::DB::SelectException for reads, Norvane::DB::UpdateException for writes) before any
// path is resolved, so no directory data/users/0 ever appears. A save that cannot be done
// raises; nothing is dropped silently.
//
// Per-user lock: the directory P/data/users/(id).lock. Its existence means that someone holds
// the user; the holder names itself by one sub-directory: "A" for holder 10 (this program),
// "B" for holder 20 (the synchronisation service); other holder values make none.
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Path.h"
#include "foundation/db/Auth.h"
#include "foundation/db/AuthDAO.h"
#include "foundation/db/CalendarDAO.h"
#include "foundation/db/CalendarLinkDAO.h"
#include "foundation/db/QuilbysUser.h"
#include "foundation/db/QuilbysUserDAO.h"
#include "foundation/db/User.h"
#include "foundation/db/UserDAO.h"
#include "foundation/db/UserSettings.h"
#include "foundation/db/UserSettingsDAO.h"
#include "foundation/db/Users.h"
#include "foundation/db/UsersDAO.h"
#include "foundation/service/AbstractBaseService.h"

namespace Norvane {
namespace Service {

class UserService : public AbstractBaseService {
public:
    // Lock holders.
    static constexpr int HOLDER_ANY = 0;    // unlock only: remove whoever holds the lock
    static constexpr int HOLDER_WEB = 10;   // this program: sub-directory "A"
    static constexpr int HOLDER_SYNC = 20;  // the synchronisation service: sub-directory "B"

    // Answers of unlock.
    static constexpr int UNLOCK_REMOVED = 100;
    static constexpr int UNLOCK_NO_LOCK = 101;
    static constexpr int UNLOCK_OTHER_HOLDER = 102;
    static constexpr int UNLOCK_FAILED = 103;

    typedef boost::shared_ptr<boost::ptr_vector<Norvane::DB::Users>> UsersList;

    UserService();
    ~UserService() override;
    UserService(const UserService&) = delete;
    UserService& operator=(const UserService&) = delete;

    // ---- users table (USERS_DB) ----

    // Every users row whose status is at least `minimumStatus`, in table order.
    UsersList listUsers(int minimumStatus);
    // The users row, or an empty row (id 0). Below 1: SelectException "ID IS NULL".
    boost::shared_ptr<Norvane::DB::Users> getUsers(int usersId);
    // The users row with that groupware user id and the smallest id, or an empty row.
    // Below 1: SelectException "ID IS NULL".
    boost::shared_ptr<Norvane::DB::Users> getUsersByVelUserId(int velUserId);
    // Inserts the row when its id is below 1 (status and vel_user_id; register and update
    // time now), else writes its status and trigger. The row object keeps id 0 after an insert.
    void saveUsers(const Norvane::DB::Users& row);
    // Read-modify-write of one users row inside one transaction: reads the row with `usersId`
    // under the write lock, calls `change` on it when it exists, and writes status and trigger
    // back when `change` answers true. Answers the row as it now stands (an empty row, with
    // nothing written, when there is none). Below 1: SelectException "ID IS NULL".
    boost::shared_ptr<Norvane::DB::Users> updateUsers(int usersId,
                                                      const std::function<bool(Norvane::DB::Users&)>& change);
    // Brings a groupware user into the users table exactly once: inside one transaction, finds
    // the row with `velUserId` and inserts one with `status` only when there is none. Answers
    // the stored row (with its id); `inserted` (when given) tells whether this call made it.
    // Below 1: SelectException "ID IS NULL".
    boost::shared_ptr<Norvane::DB::Users> registerUsers(int velUserId, int status, bool* inserted = nullptr);

    // ---- the administrator's import of groupware users ----

    // Brings the groupware users `velUserIds` (in the groupware's order; repeats allowed) into
    // the local store and answers their users rows in the same order.
    //
    // A groupware user without a users row gets one with `status`, and the database files that
    // a new user starts with (calendar, calendar_link and palvex_user with their empty tables,
    // user with its row of status 10). With `switchOffUnlisted`, every row with status 10 or
    // more whose groupware user id is not in `velUserIds` gets status 0. Existing rows keep
    // everything else, and their users' files are not touched.
    //
    // All of it is one write transaction on the users table ("BEGIN IMMEDIATE TRANSACTION" ..
    // "END TRANSACTION"), taken only when something is to be written; the rows that decide
    // what is written are read inside it, so concurrent imports store nothing twice. The new
    // users' files are written under temporary names in their directories without a journal,
    // flushed together, moved to their names without replacing a file that is there already,
    // and flushed again, all before the transaction commits: a users row is never seen, or
    // kept after a crash, without its complete files, and no database is ever seen half-made
    // under its own name. After a crash, the next import writes the same ids and files again;
    // complete files that the crashed import had moved into place are kept.
    //
    // An entry under a new user's file name (or directory name) that cannot be used (not a
    // database, a directory, a link, a damaged database, another table layout, a file that
    // cannot be completed) belongs to nobody, since no committed row owns the id: it is moved
    // aside (renamed with the suffix ".unusable", never deleted; a link as the link itself)
    // with a warning in the log, and the file is made anew. A usable database with the
    // program's layout there is kept and completed. No link is followed under a new id's names.
    //
    // An id below 1: SelectException "ID IS NULL" before any work. File-system failures:
    // boost::filesystem::filesystem_error; failures of a database file name the file in their
    // message. On any failure, also of the commit, what the import wrote (temporary files,
    // files moved into place, directories it made) is removed as its rows are rolled back.
    UsersList importUsers(const std::vector<int>& velUserIds, int status, bool switchOffUnlisted);

    // Removes the temporary files that killed imports left (in every directory above the
    // largest users id, gaps in the ids notwithstanding; a link there is not followed), and
    // each such directory that is empty then, under the users table's write lock, so that an
    // import under way in another process keeps its files. Takes no lock when there is no
    // directory above the largest id. The administrator's login calls it after its import.
    void removeImportLeftovers();

    // ---- the user's calendar target (USER_DB) ----

    // The row with status 10, or an empty row (users_id 0).
    boost::shared_ptr<Norvane::DB::User> getUser(int usersId);
    // Updates the row when its id is not 0, else inserts it, in the file of its users_id.
    // users_id below 1: UpdateException "引数が不正です。".
    void saveUser(const Norvane::DB::User& row);

    // ---- the user's time zone (USER_SETTINGS_DB) ----

    // The row, or an empty row with zone "Asia/Tokyo" and users_id 0 (set users_id before
    // saving it).
    boost::shared_ptr<Norvane::DB::UserSettings> getUserSettings(int usersId);
    // Updates when id is not 0, else inserts. users_id below 1: UpdateException "引数が不正です。".
    void saveUserSettings(const Norvane::DB::UserSettings& row);

    // ---- the user's OAuth tokens (AUTH_DB) ----

    // The row, or an empty row with users_id set to `usersId`.
    // Below 1, or two rows: SelectException ("引数が不正です。", "2つ以上のデータを取得しました").
    boost::shared_ptr<Norvane::DB::Auth> getAuth(int usersId);
    // Updates when id is not 0, else inserts. users_id below 1: UpdateException "引数が不正です。".
    void saveAuth(const Norvane::DB::Auth& row);
    // Removes the user's token row when there is one; nothing otherwise.
    void removeAuth(int usersId);

    // ---- the user's groupware account (PALVEX_USER_DB) ----

    // The row with the password deciphered, or an empty row with users_id set to `usersId`.
    // Below 1: SelectException "ID IS NULL".
    boost::shared_ptr<Norvane::DB::QuilbysUser> getQuilbysUser(int usersId);
    // Inserts when id is below 1, else updates; a row with id below 1 for a user whose record
    // exists already (stored by a concurrent first login) updates that record instead: the
    // lookup runs in the insert's write transaction, so a user never gets two. The password is stored enciphered (the key is
    // PASSWORD_CIPHER_KEY of section SETTINGS) after checking that it reads back the same.
    // users_id below 1: UpdateException "引数が不正です。"; a missing/short key or a password
    // that cannot be stored: Norvane::Exception.
    void saveQuilbysUser(const Norvane::DB::QuilbysUser& row);

    // ---- the synchronisation service's calendar data ----

    // Removes every calendar and calendar_link row of the user, in two transactions.
    // Below 1: UpdateException "引数が不正です。".
    void removeCalendarData(int usersId);

    // ---- the DAOs, pointed at the user's file (file and table created when missing) ----
    // Below 1: SelectException "ID IS NULL". The reference stays valid for the service's life;
    // it points at another user's file after the next call for another user.
    Norvane::DB::UserDAO& getUserDAO(int usersId);
    Norvane::DB::UserSettingsDAO& getUserSettingsDAO(int usersId);
    Norvane::DB::AuthDAO& getAuthDAO(int usersId);
    Norvane::DB::QuilbysUserDAO& getQuilbysUserDAO(int usersId);
    Norvane::DB::CalendarDAO& getCalendarDAO(int usersId);
    Norvane::DB::CalendarLinkDAO& getCalendarLinkDAO(int usersId);

    // ---- per-user locks (no mutex) ----

    // Takes the user's lock as `holder`: true when the caller now holds it, false when the lock
    // directory already exists. Creating the directory is one atomic step, so of several
    // processes exactly one gets true. Other file-system failures throw
    // boost::filesystem::filesystem_error; a lock directory made before such a failure is
    // removed first. A users id below 1 throws filesystem_error (invalid argument).
    // A lock of this program ("A", no "B") made more than 30 minutes ago was left by a request
    // that was killed: it is removed with a warning in the log and the lock taken as usual.
    // Of several requests that find it, only the one that holds the breaker (an exclusive
    // flock on the file "(id).lock.break" beside the lock, which the kernel releases when its
    // holder dies) looks at it again and removes it; the others answer false. So a lock that
    // a request has taken meanwhile is never removed, and two requests never hold one user.
    // The synchronisation service's lock ("B") is never removed here.
    bool lock(int usersId, int holder);
    // Releases the user's lock: UNLOCK_REMOVED (100), UNLOCK_NO_LOCK (101, also for an id below
    // 1), UNLOCK_OTHER_HOLDER (102: the holder's sub-directory is missing, nothing removed;
    // not checked for HOLDER_ANY), UNLOCK_FAILED (103: the removal failed, logged). Never throws.
    int unlock(int usersId, int holder);
    // Whether the user's lock directory exists (as a directory). False for an id below 1.
    bool isLocked(int usersId);

    // The lock directory's path and the holder's sub-directory name ("A", "B", or empty).
    static std::string lockPath(int usersId);
    static std::string holderDirectoryName(int holder);

    // For tests: called with the name of each step of the removal of an abandoned lock
    // ("abandoned lock found", "breaker taken", "lock moved aside"), so that a test can hold a
    // process between two steps. Empty (the default): nothing is called.
    static void setLockStepHookForTesting(std::function<void(const std::string&)> hook);

private:
    // Points a DAO at a user's file (opening it and creating its table when missing).
    template <class DAO>
    DAO& pointAt(DAO& dao, PathType type, int usersId);
    void pointAtUsers();
    // The import's steps (UserServiceImport.cpp).
    struct NewUsersFiles;
    void makeNewUsersFiles(NewUsersFiles& made);
    void takeBackNewUsersFiles(const NewUsersFiles& made) noexcept;
    // Completes a new user's kept files; a file that cannot be completed is handed to
    // `makeAnew` (its index in the import's file order) and completed again.
    void completeUserFiles(int usersId, const std::function<void(std::size_t)>& makeAnew);

    Norvane::DB::UsersDAO _usersDAO;
    Norvane::DB::UserDAO _userDAO;
    Norvane::DB::UserSettingsDAO _userSettingsDAO;
    Norvane::DB::AuthDAO _authDAO;
    Norvane::DB::QuilbysUserDAO _quilbysUserDAO;
    Norvane::DB::CalendarDAO _calendarDAO;
    Norvane::DB::CalendarLinkDAO _calendarLinkDAO;
};

// Kept beside a per-user lock on the caller's stack: releases the lock when it leaves scope
// while armed, so an exception between locking and unlocking still removes it. It is armed
// only by a successful tryLock() (or arm() after a successful UserService::lock), so a request
// whose lock was refused never removes another request's lock.
//
//   UserLockGuard guard(service, usersId);
//   if (!guard.tryLock()) { /* someone else holds the user: give up */ }
//   ... writes ...
//   guard.release();
class UserLockGuard {
public:
    UserLockGuard(UserService& service, int usersId, int holder = UserService::HOLDER_WEB);
    ~UserLockGuard();
    UserLockGuard(const UserLockGuard&) = delete;
    UserLockGuard& operator=(const UserLockGuard&) = delete;

    // UserService::lock; arms the guard when it answers true.
    bool tryLock();
    // Arms the guard for a lock that the caller took itself.
    void arm() { _locked = true; }
    // Unlocks now when armed and disarms; answers unlock's code (UNLOCK_NO_LOCK when not armed).
    int release();

    int getUsersId() const { return _usersId; }
    int getHolder() const { return _holder; }
    bool isLocked() const { return _locked; }

private:
    UserService& _service;
    int _usersId;
    int _holder;
    bool _locked;
};

}  // namespace Service
}  // namespace Norvane
