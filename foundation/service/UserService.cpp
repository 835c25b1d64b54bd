#include "foundation/service/UserService.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "foundation/Logger.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/StringUtil.h"
#include "foundation/db/DBException.h"
#include "foundation/db/UserTableTexts.h"

namespace fs = boost::filesystem;

namespace Norvane {
namespace Service {

using Norvane::DB::ScopedTransaction;
using Norvane::DB::SelectException;
using Norvane::DB::UpdateException;
namespace Texts = Norvane::DB::Texts;

namespace {

using platform::throwFileSystemError;

std::string idText(int usersId) { return formatString("%d", usersId); }

// Refusals made before any path is resolved, so no directory of a user "0" or "-1" appears.
void refuseLookup(int usersId, const std::string& message) {
    if (usersId < 1) {
        throw SelectException(message);
    }
}

void refuseSave(int usersId) {
    if (usersId < 1) {
        BOOST_THROW_EXCEPTION(UpdateException(Texts::invalidArgument()));
    }
}

// An update that matched no row: the record the caller meant to save is not there.
void requireChanged(const Norvane::DB::AbstractBaseDAO& dao) {
    if (dao.changedRows() == 0) {
        BOOST_THROW_EXCEPTION(UpdateException(Texts::invalidArgument()));
    }
}

// A lock of this program older than this was left by a request that was killed: no request
// holds a user that long (the whole retry of a busy database is about ten minutes).
constexpr time_t kAbandonedWebLockSeconds = 30 * 60;

std::function<void(const std::string&)>& lockStepHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

void lockStep(const char* step) {
    if (lockStepHook()) {
        lockStepHook()(step);
    }
}

// Whether the lock directory at `path` is an abandoned lock of this program: it holds "A" and
// no "B", and was made more than kAbandonedWebLockSeconds ago (its modification time is set
// when the holder's sub-directory is made). `age` gets its age in seconds.
bool isAbandonedWebLock(const std::string& path, time_t& age) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    age = ::time(nullptr) - info.st_mtime;
    if (age <= kAbandonedWebLockSeconds) {
        return false;
    }
    struct stat holder;
    if (::stat((path + "/A").c_str(), &holder) != 0 || !S_ISDIR(holder.st_mode)) {
        return false;
    }
    return ::lstat((path + "/B").c_str(), &holder) != 0 && errno == ENOENT;
}

// Takes the breaker of a lock: an exclusive flock on the file `breakPath` beside the lock,
// made when missing. The kernel releases a flock when its holder dies, so a killed request
// never keeps others from removing the abandoned lock. Answers the descriptor that holds it,
// or -1 when another request holds it (or it cannot be taken).
//
// Its holder unlinks the file before letting go; a request that won the flock of a file that
// is no longer under the name (it had opened it before the unlink) opens the name again. The
// comparison of the held file with the named one is sound: the descriptor keeps the held file,
// so its inode number cannot pass to another file meanwhile.
int takeBreaker(const std::string& breakPath) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(breakPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            Logger::error("user lock breaker cannot be opened : " + breakPath + " : " + std::strerror(errno));
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;  // another request is removing the lock
        }
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) == 0 && ::lstat(breakPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

void releaseBreaker(const std::string& breakPath, int fd) {
    ::unlink(breakPath.c_str());  // while still held: see takeBreaker
    ::close(fd);
}

// Removes the lock directory at `path` when it is an abandoned lock of this program. The
// synchronisation service's lock ("B") is never removed. Only the holder of the breaker acts,
// and it looks at the lock again under the breaker: since every removal of an abandoned lock
// happens under it and nobody else removes an "A" lock that old, the lock that it then finds
// abandoned is still there, unchanged, when it moves it away, however the requests interleave.
// True when the abandoned lock is gone.
bool removeAbandonedWebLock(const std::string& path) {
    time_t age = 0;
    if (!isAbandonedWebLock(path, age)) {
        return false;
    }
    lockStep("abandoned lock found");
    const std::string breakPath = path + ".break";
    const int breaker = takeBreaker(breakPath);
    if (breaker < 0) {
        return false;
    }
    lockStep("breaker taken");
    bool removed = false;
    // Another request may have removed the abandoned lock and taken the user since the look
    // above: that lock is fresh and stays.
    if (isAbandonedWebLock(path, age)) {
        // Moved away in one step, so that the lock never stands half-removed (without "A" it
        // would read as another holder's lock for ever), then removed. What a killed remover
        // left under the aside name goes first.
        const std::string aside = path + ".stale";
        boost::system::error_code error;
        fs::remove_all(fs::path(aside), error);
        if (error) {
            Logger::error("user lock remove failed : " + aside + " : " + error.message());
        } else if (::rename(path.c_str(), aside.c_str()) != 0) {
            Logger::error("user lock remove failed : " + path + " : " + std::strerror(errno));
        } else {
            lockStep("lock moved aside");
            Logger::warn(formatString("user lock of an ended request removed : %s (made %d seconds ago)", path,
                                      static_cast<int>(age)));
            removed = true;
            fs::remove_all(fs::path(aside), error);
            if (error) {
                Logger::error("user lock remove failed : " + aside + " : " + error.message());
            }
        }
    }
    releaseBreaker(breakPath, breaker);
    return removed;
}

}  // namespace

UserService::UserService()
    : AbstractBaseService(),
      _usersDAO(),
      _userDAO(),
      _userSettingsDAO(),
      _authDAO(),
      _quilbysUserDAO(),
      _calendarDAO(),
      _calendarLinkDAO() {}

UserService::~UserService() {}

template <class DAO>
DAO& UserService::pointAt(DAO& dao, PathType type, int usersId) {
    dao.setDatabase(getUserPath(type, idText(usersId)));
    return dao;
}

void UserService::pointAtUsers() {
    _usersDAO.setDatabase(getPath(PathType::USERS_DB));
}

// ---- users table ----

UserService::UsersList UserService::listUsers(int minimumStatus) {
    ScopedLock guard(_mutex);
    pointAtUsers();
    return _usersDAO.listByStatus(minimumStatus);
}

boost::shared_ptr<Norvane::DB::Users> UserService::getUsers(int usersId) {
    refuseLookup(usersId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    pointAtUsers();
    return _usersDAO.findById(usersId);
}

boost::shared_ptr<Norvane::DB::Users> UserService::getUsersByVelUserId(int velUserId) {
    refuseLookup(velUserId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    pointAtUsers();
    return _usersDAO.findByVelUserId(velUserId);
}

void UserService::saveUsers(const Norvane::DB::Users& row) {
    ScopedLock guard(_mutex);
    pointAtUsers();
    ScopedTransaction transaction(_usersDAO);
    if (row.getId() < 1) {
        _usersDAO.insert(row);
    } else {
        _usersDAO.update(row);
        requireChanged(_usersDAO);
    }
    transaction.commit();
}

boost::shared_ptr<Norvane::DB::Users> UserService::updateUsers(
    int usersId, const std::function<bool(Norvane::DB::Users&)>& change) {
    refuseLookup(usersId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    pointAtUsers();
    // The read runs under the write lock that begin() takes, so no other process can write
    // the row between the read and the write.
    ScopedTransaction transaction(_usersDAO);
    boost::shared_ptr<Norvane::DB::Users> row = _usersDAO.findById(usersId);
    if (row->getId() != 0 && change(*row)) {
        _usersDAO.update(*row);
    }
    transaction.commit();
    return row;
}

boost::shared_ptr<Norvane::DB::Users> UserService::registerUsers(int velUserId, int status, bool* inserted) {
    refuseLookup(velUserId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    pointAtUsers();
    ScopedTransaction transaction(_usersDAO);
    boost::shared_ptr<Norvane::DB::Users> row = _usersDAO.findByVelUserId(velUserId);
    const bool insert = row->getId() == 0;
    if (insert) {
        Norvane::DB::Users created;
        created.setStatus(status);
        created.setVelUserId(velUserId);
        _usersDAO.insert(created);
        row = _usersDAO.findByVelUserId(velUserId);
    }
    transaction.commit();
    if (inserted != nullptr) {
        *inserted = insert;
    }
    return row;
}

// ---- calendar target ----

boost::shared_ptr<Norvane::DB::User> UserService::getUser(int usersId) {
    refuseLookup(usersId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    pointAt(_userDAO, PathType::USER_DB, usersId);
    return _userDAO.find();
}

void UserService::saveUser(const Norvane::DB::User& row) {
    refuseSave(row.getUsersId());
    ScopedLock guard(_mutex);
    pointAt(_userDAO, PathType::USER_DB, row.getUsersId());
    ScopedTransaction transaction(_userDAO);
    if (row.getId() != 0) {
        _userDAO.update(row);
    } else {
        _userDAO.insert(row);
    }
    transaction.commit();
}

// ---- time zone ----

boost::shared_ptr<Norvane::DB::UserSettings> UserService::getUserSettings(int usersId) {
    refuseLookup(usersId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    pointAt(_userSettingsDAO, PathType::USER_SETTINGS_DB, usersId);
    return _userSettingsDAO.findByUsersId(usersId);
}

void UserService::saveUserSettings(const Norvane::DB::UserSettings& row) {
    refuseSave(row.getUsersId());
    ScopedLock guard(_mutex);
    pointAt(_userSettingsDAO, PathType::USER_SETTINGS_DB, row.getUsersId());
    ScopedTransaction transaction(_userSettingsDAO);
    if (row.getId() != 0) {
        _userSettingsDAO.update(row);
        requireChanged(_userSettingsDAO);
    } else {
        _userSettingsDAO.insert(row);
    }
    transaction.commit();
}

// ---- OAuth tokens ----

boost::shared_ptr<Norvane::DB::Auth> UserService::getAuth(int usersId) {
    refuseLookup(usersId, Texts::invalidArgument());
    ScopedLock guard(_mutex);
    pointAt(_authDAO, PathType::AUTH_DB, usersId);
    boost::shared_ptr<Norvane::DB::Auth> row = _authDAO.findByUsersId(usersId);
    if (row->getId() == 0) {
        row->setUsersId(usersId);
    }
    return row;
}

void UserService::saveAuth(const Norvane::DB::Auth& row) {
    refuseSave(row.getUsersId());
    ScopedLock guard(_mutex);
    pointAt(_authDAO, PathType::AUTH_DB, row.getUsersId());
    ScopedTransaction transaction(_authDAO);
    if (row.getId() != 0) {
        _authDAO.update(row);
    } else {
        _authDAO.insert(row);
    }
    transaction.commit();
}

void UserService::removeAuth(int usersId) {
    refuseLookup(usersId, Texts::invalidArgument());
    ScopedLock guard(_mutex);
    pointAt(_authDAO, PathType::AUTH_DB, usersId);
    boost::shared_ptr<Norvane::DB::Auth> row = _authDAO.findByUsersId(usersId);
    if (row->getId() == 0) {
        return;
    }
    ScopedTransaction transaction(_authDAO);
    _authDAO.remove(row->getId());
    transaction.commit();
}

// ---- groupware account ----

boost::shared_ptr<Norvane::DB::QuilbysUser> UserService::getQuilbysUser(int usersId) {
    refuseLookup(usersId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    pointAt(_quilbysUserDAO, PathType::PALVEX_USER_DB, usersId);
    boost::shared_ptr<Norvane::DB::QuilbysUser> row =
        _quilbysUserDAO.findByUsersId(usersId);
    if (row->getId() == 0) {
        row->setUsersId(usersId);
    }
    return row;
}

void UserService::saveQuilbysUser(const Norvane::DB::QuilbysUser& row) {
    refuseSave(row.getUsersId());
    ScopedLock guard(_mutex);
    pointAt(_quilbysUserDAO, PathType::PALVEX_USER_DB, row.getUsersId());
    ScopedTransaction transaction(_quilbysUserDAO);
    if (row.getId() < 1) {
        // The lookup that decides the insert runs under the write lock that begin() takes: when
        // a concurrent first login of the same user stored the record meanwhile, that record is
        // updated instead of a second one being inserted.
        const int storedId = _quilbysUserDAO.queryInt(
            "SELECT id FROM " + _quilbysUserDAO.tableName() + " WHERE users_id = ? ORDER BY id ASC LIMIT 1",
            [&row](sqlitepp::SqliteStatement& statement) { statement.bindInt(1, row.getUsersId()); });
        if (storedId == 0) {
            _quilbysUserDAO.insert(row);
        } else {
            Norvane::DB::QuilbysUser stored(row);
            stored.setId(storedId);
            _quilbysUserDAO.update(stored);
        }
    } else {
        _quilbysUserDAO.update(row);
        requireChanged(_quilbysUserDAO);
    }
    transaction.commit();
}

// ---- calendar data ----

void UserService::removeCalendarData(int usersId) {
    refuseSave(usersId);
    ScopedLock guard(_mutex);
    {
        pointAt(_calendarDAO, PathType::CALENDAR_DB, usersId);
        ScopedTransaction transaction(_calendarDAO);
        _calendarDAO.removeByUsersId(usersId);
        transaction.commit();
    }
    {
        pointAt(_calendarLinkDAO, PathType::CALENDAR_LINK_DB, usersId);
        ScopedTransaction transaction(_calendarLinkDAO);
        _calendarLinkDAO.removeByUsersId(usersId);
        transaction.commit();
    }
}

// ---- DAOs ----

Norvane::DB::UserDAO& UserService::getUserDAO(int usersId) {
    refuseLookup(usersId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    return pointAt(_userDAO, PathType::USER_DB, usersId);
}

Norvane::DB::UserSettingsDAO& UserService::getUserSettingsDAO(int usersId) {
    refuseLookup(usersId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    return pointAt(_userSettingsDAO, PathType::USER_SETTINGS_DB, usersId);
}

Norvane::DB::AuthDAO& UserService::getAuthDAO(int usersId) {
    refuseLookup(usersId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    return pointAt(_authDAO, PathType::AUTH_DB, usersId);
}

Norvane::DB::QuilbysUserDAO& UserService::getQuilbysUserDAO(int usersId) {
    refuseLookup(usersId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    return pointAt(_quilbysUserDAO, PathType::PALVEX_USER_DB, usersId);
}

Norvane::DB::CalendarDAO& UserService::getCalendarDAO(int usersId) {
    refuseLookup(usersId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    return pointAt(_calendarDAO, PathType::CALENDAR_DB, usersId);
}

Norvane::DB::CalendarLinkDAO& UserService::getCalendarLinkDAO(int usersId) {
    refuseLookup(usersId, Texts::idIsNull());
    ScopedLock guard(_mutex);
    return pointAt(_calendarLinkDAO, PathType::CALENDAR_LINK_DB, usersId);
}

// ---- per-user locks ----

std::string UserService::lockPath(int usersId) { return getUserPath(PathType::USER_LOCK_DIR, idText(usersId)); }

std::string UserService::holderDirectoryName(int holder) {
    switch (holder) {
        case HOLDER_WEB:
            return "A";
        case HOLDER_SYNC:
            return "B";
        default:
            return std::string();
    }
}

bool UserService::lock(int usersId, int holder) {
    const std::string path = lockPath(usersId);  // refuses ids below 1; creates data/users
    // Checking and creating in one step: of several processes exactly one creates it.
    for (int attempt = 0;; ++attempt) {
        if (::mkdir(path.c_str(), 0700) == 0) {
            break;
        }
        const int error = errno;
        if (error != EEXIST) {
            throwFileSystemError("cannot create the user lock", path, error);
        }
        struct stat info;
        if (::stat(path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                if (attempt < 10 && removeAbandonedWebLock(path)) {
                    continue;  // a killed request's lock is gone: take the user as usual
                }
                return false;  // someone holds the user
            }
            throwFileSystemError("cannot create the user lock", path, EEXIST);  // a file in its place
        }
        // Released between the two calls: the user is free now, so try again; a lock that keeps
        // coming and going counts as held.
        if (errno != ENOENT || attempt >= 10) {
            return false;
        }
    }
    const std::string holderName = holderDirectoryName(holder);
    if (!holderName.empty()) {
        const std::string holderPath = path + "/" + holderName;
        if (::mkdir(holderPath.c_str(), 0700) != 0) {
            const int error = errno;
            // A lock without its holder would read as someone else's: take it away again.
            boost::system::error_code ignored;
            fs::remove_all(fs::path(path), ignored);
            throwFileSystemError("cannot create the user lock holder", holderPath, error);
        }
    }
    return true;
}

int UserService::unlock(int usersId, int holder) {
    if (usersId < 1) {
        return UNLOCK_NO_LOCK;  // no such lock can exist
    }
    try {
        const fs::path path(lockPath(usersId));
        boost::system::error_code error;
        if (!fs::is_directory(path, error)) {
            return UNLOCK_NO_LOCK;
        }
        if (holder != HOLDER_ANY) {
            const std::string holderName = holderDirectoryName(holder);
            const fs::path holderPath = holderName.empty() ? path : path / holderName;
            if (!fs::is_directory(holderPath, error)) {
                return UNLOCK_OTHER_HOLDER;
            }
        }
        fs::remove_all(path, error);
        if (error) {
            Logger::error("user lock remove failed : " + path.string() + " : " + error.message());
            return UNLOCK_FAILED;
        }
        return UNLOCK_REMOVED;
    } catch (const std::exception& e) {
        Logger::error(std::string("user lock remove failed : ") + e.what());
        return UNLOCK_FAILED;
    } catch (...) {
        Logger::error("user lock remove failed");
        return UNLOCK_FAILED;
    }
}

void UserService::setLockStepHookForTesting(std::function<void(const std::string&)> hook) {
    lockStepHook() = std::move(hook);
}

bool UserService::isLocked(int usersId) {
    if (usersId < 1) {
        return false;
    }
    boost::system::error_code error;
    return fs::is_directory(fs::path(lockPath(usersId)), error);
}

// ---- UserLockGuard ----

UserLockGuard::UserLockGuard(UserService& service, int usersId, int holder)
    : _service(service), _usersId(usersId), _holder(holder), _locked(false) {}

UserLockGuard::~UserLockGuard() {
    if (_locked) {
        _service.unlock(_usersId, _holder);  // never throws; the answer does not matter here
    }
}

bool UserLockGuard::tryLock() {
    if (_locked) {
        return true;
    }
    if (_service.lock(_usersId, _holder)) {
        _locked = true;
    }
    return _locked;
}

int UserLockGuard::release() {
    if (!_locked) {
        return UserService::UNLOCK_NO_LOCK;
    }
    _locked = false;
    return _service.unlock(_usersId, _holder);
}

}  // namespace Service
}  // namespace Norvane
