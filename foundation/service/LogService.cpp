/*
 * Reads and writes the synchronisation history through one DAO, which getDAO points at this
 * month's file of a users id with the previous month's file attached, and which it re-points only
 * when a different id is asked for. The list and write calls hold the service mutex around both
 * getDAO and their query, since getDAO takes none itself.
 */
#include "foundation/service/LogService.h"

#include <cstdio>

#include "foundation/Path.h"
#include "foundation/StringUtil.h"
#include "foundation/db/DBException.h"
#include "foundation/service/ServiceManager.h"

namespace Norvane {
namespace Service {

LogService::LogService() : AbstractBaseService(), _dao(), _preparedUsersId(-1), _clock() {}

LogService::~LogService() = default;

// A `now` in month 1 of year Y gives thisMonth "Y01" and previousMonth "(Y-1)12"; month 5 gives
// "Y05" and "Y04".
void LogService::historyMonths(std::time_t now, std::string& thisMonth, std::string& previousMonth) {
    struct tm local = {};
    localtime_r(&now, &local);
    int year = local.tm_year + 1900;
    int month = local.tm_mon + 1;
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d", year, month);
    thisMonth = text;
    // The calendar month before: January goes back to December of the year before.
    if (month == 1) {
        month = 12;
        --year;
    } else {
        --month;
    }
    std::snprintf(text, sizeof text, "%04d%02d", year, month);
    previousMonth = text;
}

std::string LogService::historyPath(int usersId, const std::string& month) const {
    // Id 0 goes to the system history file; any other id to that user's own log file, named with
    // the decimal id.
    if (usersId == 0) {
        return getUserPath(PathType::LOG_SYSTEM_DB, month);
    }
    return getUserLogPath(intToString(usersId), month);
}

DB::LogDAO& LogService::getDAO(int usersId) {
    if (usersId < 0) {
        throw DB::SelectException("ID IS NULL");
    }
    // The prepared DAO is reused without reading the clock again, so the months stay those of the
    // preparation until another id is asked for.
    if (usersId == _preparedUsersId) {
        return _dao;
    }
    // Not prepared for anyone until the preparation below has gone through.
    _preparedUsersId = -1;
    std::string thisMonth;
    std::string previousMonth;
    // An empty clock falls back to the system time.
    historyMonths(_clock ? _clock() : std::time(nullptr), thisMonth, previousMonth);
    _dao.setDatabase(historyPath(usersId, thisMonth));
    _dao.attach(historyPath(usersId, previousMonth));
    // Set only after both paths were taken, so a throw above leaves -1 and the next call prepares
    // again.
    _preparedUsersId = usersId;
    return _dao;
}

boost::shared_ptr<boost::ptr_vector<DB::Log>> LogService::listSystemLogs(std::int64_t limit, std::int64_t offset) {
    // Held across getDAO and the query, so no other thread re-points the shared DAO in between.
    ScopedLock lock(_mutex);
    return getDAO(0).listSystemLogs(limit, offset);
}

boost::shared_ptr<boost::ptr_vector<DB::Log>> LogService::listUserLogs(int usersId, std::int64_t limit,
                                                                       std::int64_t offset) {
    ScopedLock lock(_mutex);
    return getDAO(usersId).listUserLogs(usersId, limit, offset);
}

void LogService::write(int level, const std::string& code, const std::string& message, int type, int usersId) {
    ScopedLock lock(_mutex);
    DB::Log row;
    row.setStatus(10);
    row.setUserId(usersId);
    row.setType(type);
    row.setLevel(level);
    row.setCode(code);
    row.setMessage(message);
    row.setProcess(ServiceManager::instance().getProcessName());
    DB::LogDAO& dao = getDAO(usersId);
    DB::ScopedTransaction transaction(dao);
    dao.insert(row);
    transaction.commit();
}

}  // namespace Service
}  // namespace Norvane
