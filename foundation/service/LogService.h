#pragma once
// The history service: the synchronisation history of the system (users id 0) and of each
// user, read from this month's file together with the previous month's, and written.
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "foundation/db/LogDAO.h"
#include "foundation/service/AbstractBaseService.h"

namespace Norvane {
namespace Service {

class LogService : public AbstractBaseService {
public:
    LogService();
    ~LogService() override;

    // The DAO prepared on this month's history file of usersId (0: the system history; the
    // file and its table are created when missing) with the previous month's file attached
    // when there is one. Nothing changes when the DAO is already prepared for usersId.
    // A users id below 0 throws DB::SelectException "ID IS NULL" before any path is
    // resolved. Takes no mutex: callers that use the DAO themselves hold getMutex() around
    // this call and their own.
    DB::LogDAO& getDAO(int usersId);

    // The system history of the last seven days, newest first (limit 0 or less: every row).
    boost::shared_ptr<boost::ptr_vector<DB::Log>> listSystemLogs(std::int64_t limit, std::int64_t offset);
    // One user's history of the last seven days, newest first.
    boost::shared_ptr<boost::ptr_vector<DB::Log>> listUserLogs(int usersId, std::int64_t limit,
                                                               std::int64_t offset);
    // Writes a history row (status 10, the process name of the service manager) into this
    // month's file of usersId (0: the system history), in one transaction.
    void write(int level, const std::string& code, const std::string& message, int type, int usersId);

    // The month of `now` in local time and the calendar month before it, both as yyyymm.
    static void historyMonths(std::time_t now, std::string& thisMonth, std::string& previousMonth);

    // Where the current time comes from (tests fix it); an empty function means the clock.
    typedef std::function<std::time_t()> Clock;
    void setClock(Clock clock) { _clock = clock; }

private:
    std::string historyPath(int usersId, const std::string& month) const;

    DB::LogDAO _dao;
    // The users id the DAO was last prepared for; -1 before the first preparation.
    int _preparedUsersId;
    Clock _clock;
};

}  // namespace Service
}  // namespace Norvane
