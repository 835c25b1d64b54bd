#pragma once
// The session service: login sessions in P/data/users/session, found by session id or by
// users id, stored and removed.
#include <boost/shared_ptr.hpp>
#include <string>

#include "foundation/db/SessionDAO.h"
#include "foundation/service/AbstractBaseService.h"

namespace Norvane {
namespace Service {

class SessionService : public AbstractBaseService {
public:
    SessionService();
    ~SessionService() override;

    // The user's first session; when there is none, an empty row (id 0) carrying usersId.
    // Below 1: DB::SelectException "users_id is NULL.". Holds the mutex.
    boost::shared_ptr<DB::Session> findByUsersId(int usersId);
    // The first session with that id; when there is none, an empty row (id 0) carrying
    // sessionId. Empty: DB::SelectException "session_id is empty.". Holds the mutex.
    boost::shared_ptr<DB::Session> findBySessionId(const std::string& sessionId);
    // The user's first session; when there is none, one is inserted (with a new session id)
    // in the same write transaction as the lookup and answered with its row id. Below 1:
    // DB::SelectException "users_id is NULL.". Holds the mutex.
    boost::shared_ptr<DB::Session> findOrCreateByUsersId(int usersId);
    // Inserts the row when its id is below 1, else updates it; one transaction. A row whose
    // users id is below 1, and an update that finds no row (removed meanwhile), throw
    // DB::UpdateException "引数が不正です。"; nothing is written then.
    void save(const DB::Session& row);
    // Deletes the session row with that row id; one transaction. Below 1:
    // DB::UpdateException "Remove Invalid argment [id is null]".
    void remove(int id);

private:
    DB::SessionDAO& prepare();

    DB::SessionDAO _dao;
};

}  // namespace Service
}  // namespace Norvane
