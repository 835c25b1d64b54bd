#include "foundation/service/SessionService.h"

#include "foundation/Path.h"
#include "foundation/db/DBException.h"
#include "foundation/db/UserTableTexts.h"

namespace Norvane {
namespace Service {

SessionService::SessionService() : AbstractBaseService(), _dao() {}

SessionService::~SessionService() = default;

DB::SessionDAO& SessionService::prepare() {
    _dao.setDatabase(getPath(PathType::SESSION_DB));
    return _dao;
}

boost::shared_ptr<DB::Session> SessionService::findByUsersId(int usersId) {
    ScopedLock lock(_mutex);
    if (usersId < 1) {
        // Refused before the file is opened.
        throw DB::SelectException("users_id is NULL.");
    }
    boost::shared_ptr<DB::Session> row = prepare().findByUsersId(usersId);
    if (row->getId() == 0) {
        row->setUsersId(usersId);
    }
    return row;
}

boost::shared_ptr<DB::Session> SessionService::findBySessionId(const std::string& sessionId) {
    ScopedLock lock(_mutex);
    if (sessionId.empty()) {
        throw DB::SelectException("session_id is empty.");
    }
    boost::shared_ptr<DB::Session> row = prepare().findBySessionId(sessionId);
    if (row->getId() == 0) {
        row->setSessionId(sessionId);
    }
    return row;
}

boost::shared_ptr<DB::Session> SessionService::findOrCreateByUsersId(int usersId) {
    ScopedLock lock(_mutex);
    if (usersId < 1) {
        throw DB::SelectException("users_id is NULL.");
    }
    DB::SessionDAO& dao = prepare();
    // The lookup that decides the insert runs under the write lock that begin() takes, so of
    // concurrent first logins of one user exactly one inserts and the others find its row.
    DB::ScopedTransaction transaction(dao);
    boost::shared_ptr<DB::Session> row = dao.findByUsersId(usersId);
    if (row->getId() == 0) {
        DB::Session created;
        created.setUsersId(usersId);
        created.generateSessionId();  // a stored session never has an empty id
        dao.insert(created);
        row = dao.findByUsersId(usersId);
    }
    transaction.commit();
    return row;
}

void SessionService::save(const DB::Session& row) {
    if (row.getUsersId() < 1) {
        // A session of no user would be found by nobody: refused before the file is opened.
        BOOST_THROW_EXCEPTION(DB::UpdateException(DB::Texts::invalidArgument()));
    }
    DB::SessionDAO& dao = prepare();
    DB::ScopedTransaction transaction(dao);
    if (row.getId() < 1) {
        dao.insert(row);
    } else {
        dao.update(row);
        if (dao.changedRows() == 0) {
            // The row was removed meanwhile (a logout in another window): what the caller
            // meant to keep in it would be lost without a word.
            BOOST_THROW_EXCEPTION(DB::UpdateException(DB::Texts::invalidArgument()));
        }
    }
    transaction.commit();
}

void SessionService::remove(int id) {
    if (id < 1) {
        // Refused before the file is opened or a transaction begun.
        throw DB::UpdateException("Remove Invalid argment [id is null]");
    }
    DB::SessionDAO& dao = prepare();
    DB::ScopedTransaction transaction(dao);
    dao.remove(id);
    transaction.commit();
}

}  // namespace Service
}  // namespace Norvane
