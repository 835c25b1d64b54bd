#include "foundation/service/SessionService.h"

#include "foundation/Path.h"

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

void SessionService::save(const DB::Session& row) {
    DB::SessionDAO& dao = prepare();
    DB::ScopedTransaction transaction(dao);
    if (row.getId() < 1) {
        dao.insert(row);
    } else {
        dao.update(row);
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
