// The synchronisation history through the history service: this month's and last month's
// files, written by the synchronisation service (played here by a fixture), read together.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/service/LogService.h"
#include "foundation/service/ServiceManager.h"
#include "tests/db/NotesDAO.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/service/ServiceRoot.h"
#include "tests/support/LocalMonths.h"

namespace {

using Norvane::DB::Log;
using Norvane::Service::LogService;
using Norvane::Service::ServiceManager;
using testsupport::realMonths;
using storagetest::messages;

namespace fs = boost::filesystem;

// Local noon of a date.
std::time_t localNoon(int year, int month, int day) {
    // Fields left out stay zero, tm_isdst -1 lets mktime work out daylight saving itself, and noon
    // keeps the date stable if that shifts the result by an hour.
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Plays the synchronisation service: creates history files as it does and writes rows.
class SyncServiceHistory {
public:
    // The parent month directory must exist before the log table can be created in the file.
    explicit SyncServiceHistory(const std::string& path) : _path(path) {
        fs::create_directories(fs::path(path).parent_path());
        storagetest::createLogTable(_path);
    }
    // A row written `age` ago (an SQLite modifier such as "-2 days"), in local time.
    void write(int userId, int type, int level, const std::string& age, const std::string& message) {
        // The SQL is put together as text; a userId of 0 or less is stored as NULL, and both
        // datetimes are moved by `age`, so "-2 days" stamps the row two days before now in local
        // time.
        storagetest::exec(_path, "INSERT INTO log(status,user_id,type,level,code,message,register_datetime,"
                                 "update_datetime,process) VALUES(10," +
                                     (userId > 0 ? std::to_string(userId) : std::string("NULL")) + "," +
                                     std::to_string(type) + "," + std::to_string(level) + ",'0101','" + message +
                                     "',datetime('now','localtime','" + age + "'),datetime('now','localtime','" + age +
                                     "'),'loomsync_sv.exe')");
    }

private:
    std::string _path;
};

// Each test gets its own ServiceRoot and LogService, so files and cached DAOs do not carry over
// between tests.
class LogServiceTest : public ::testing::Test {
protected:
    // Fills the two month names that logFile uses as directory names.
    void SetUp() override { realMonths(_thisMonth, _previousMonth); }
    // Files live at data/log/<month>/<name>, where name is "system" or a user id as text.
    std::string logFile(const std::string& month, const std::string& name) const {
        return _root.product("data/log/" + month + "/" + name);
    }

    // Members are built in declaration order, so _root exists before _service and outlives it.
    servicetest::ServiceRoot _root;
    LogService _service;
    std::string _thisMonth;
    std::string _previousMonth;
};

// The expected list leaves out the level-20 row and the nine-day-old row, and puts both files'
// remaining rows in one newest-first order.
TEST_F(LogServiceTest, SystemHistoryReadsThisAndLastMonthNewestFirstAndCountsBoth) {
    SyncServiceHistory previous(logFile(_previousMonth, "system"));
    previous.write(0, 20, 30, "-2 days", "previous: two days ago");
    previous.write(0, 20, 20, "-1 days", "previous: level 20");
    previous.write(0, 20, 30, "-9 days", "previous: nine days ago");
    SyncServiceHistory current(logFile(_thisMonth, "system"));
    current.write(0, 20, 30, "-1 minutes", "current: a minute ago");
    current.write(4, 25, 30, "-1 days", "current: user 4 type 25");

    EXPECT_EQ((std::vector<std::string>{"current: a minute ago", "current: user 4 type 25", "previous: two days ago"}),
              messages(_service.listSystemLogs(0, 0)));
    // With the arguments 1, 1 only the second of the three rows comes back, which is the row at
    // offset 1.
    EXPECT_EQ((std::vector<std::string>{"current: user 4 type 25"}), messages(_service.listSystemLogs(1, 1)));
    {
        // The history pages count under the service's mutex.
        LogService::ScopedLock lock(_service.getMutex());
        // The count agrees with the three rows listed above, taken across both months.
        EXPECT_EQ(3, _service.getDAO(0).countSystemLogs());
    }
    // The user's history is in the user's own files: nothing of user 4 here.
    EXPECT_TRUE(_service.listUserLogs(4, 0, 0)->empty());
}

// Only user 4's rows other than type 25 are expected: user 5's row, the type-25 row and the same
// user's row in the system file are all absent.
TEST_F(LogServiceTest, UserHistoryReadsTheUsersOwnFilesOfBothMonths) {
    SyncServiceHistory(logFile(_previousMonth, "4")).write(4, 30, 30, "-2 days", "previous month");
    SyncServiceHistory current(logFile(_thisMonth, "4"));
    current.write(4, 30, 40, "-1 hours", "this month");
    current.write(4, 25, 40, "-1 hours", "type 25");
    current.write(5, 30, 40, "-1 hours", "someone else");
    SyncServiceHistory(logFile(_thisMonth, "system")).write(4, 30, 40, "-1 hours", "system file");

    EXPECT_EQ((std::vector<std::string>{"this month", "previous month"}), messages(_service.listUserLogs(4, 0, 0)));
    EXPECT_EQ(2, _service.getDAO(4).countUserLogs(4));
    // And back to the system history.
    EXPECT_EQ((std::vector<std::string>{"system file"}), messages(_service.listSystemLogs(0, 0)));
}

// User 9 has no files: listing makes this month's file with only the log table, and makes last
// month's directory but no file in it.
TEST_F(LogServiceTest, WithoutLastMonthsFileNothingIsAttachedAndNoFileIsMade) {
    EXPECT_TRUE(_service.listUserLogs(9, 10, 0)->empty());
    EXPECT_TRUE(_service.getDAO(9).getAttachedPaths().empty());
    EXPECT_EQ(std::vector<std::string>{"log"},
              storagetest::rows(logFile(_thisMonth, "9"), "SELECT name FROM sqlite_master WHERE type='table'"));
    EXPECT_TRUE(fs::is_directory(_root.product("data/log/" + _previousMonth)));
    EXPECT_FALSE(fs::exists(logFile(_previousMonth, "9")));
}

// Both of last month's paths are unusable, one a directory and one a text file; the listings still
// return this month's rows, and the text file is left as it was.
TEST_F(LogServiceTest, LastMonthsPathThatIsNoHistoryFileIsSkipped) {
    fs::create_directories(logFile(_previousMonth, "system"));  // a directory in its place
    testsupport::writeFile(logFile(_previousMonth, "3"), "this is not a database");
    SyncServiceHistory(logFile(_thisMonth, "system")).write(0, 20, 30, "-1 hours", "system");
    SyncServiceHistory(logFile(_thisMonth, "3")).write(3, 30, 30, "-1 hours", "user 3");
    EXPECT_EQ(std::vector<std::string>{"system"}, messages(_service.listSystemLogs(0, 0)));
    EXPECT_EQ(std::vector<std::string>{"user 3"}, messages(_service.listUserLogs(3, 0, 0)));
    EXPECT_EQ("this is not a database", testsupport::readFile(logFile(_previousMonth, "3")));
}

// Month-end days such as 31 March are included because a month with fewer days comes before them;
// 2024-03-31 must still give 202402.
TEST_F(LogServiceTest, PreviousMonthIsTheCalendarMonthBefore) {
    struct Case {
        int year, month, day;
        const char* thisMonth;
        const char* previousMonth;
    };
    const std::vector<Case> cases = {
        {2024, 1, 31, "202401", "202312"}, {2024, 3, 31, "202403", "202402"}, {2024, 3, 30, "202403", "202402"},
        {2024, 3, 29, "202403", "202402"}, {2024, 2, 29, "202402", "202401"}, {2023, 12, 1, "202312", "202311"},
        {2024, 5, 31, "202405", "202404"}, {2024, 10, 3, "202410", "202409"},
    };
    // Each case uses its own user id so that one case's files do not get in the way of the next.
    int usersId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thisMonth + std::string("-") + std::to_string(c.day));
        // The synchronisation service wrote last month's file of this user.
        ++usersId;
        SyncServiceHistory(logFile(c.previousMonth, std::to_string(usersId)))
            .write(usersId, 30, 30, "-1 hours", "last month");
        LogService service;
        // The lambda holds c by reference, which is fine because service is gone by the end of the
        // loop pass.
        service.setClock([&c] { return localNoon(c.year, c.month, c.day); });
        Norvane::DB::LogDAO& dao = service.getDAO(usersId);
        EXPECT_EQ(logFile(c.thisMonth, std::to_string(usersId)), dao.getDatabasePath());
        EXPECT_EQ(std::vector<std::string>{logFile(c.previousMonth, std::to_string(usersId))}, dao.getAttachedPaths());
        EXPECT_EQ(std::vector<std::string>{"last month"}, messages(dao.listUserLogs(usersId, 0, 0)));
    }
}

// The first getDAO opens the file and runs SQL; the second must return the same prepared DAO
// without running any statement, and with still only one attached file.
TEST_F(LogServiceTest, PreparingTheSameHistoryTwiceNeitherReopensNorAttachesAgain) {
    SyncServiceHistory(logFile(_previousMonth, "system")).write(0, 20, 30, "-1 hours", "previous");
    dbtest::SqlRecorder recorder;  // sees only connections opened after it
    _service.getDAO(0);
    EXPECT_FALSE(recorder.take().empty());
    Norvane::DB::LogDAO& dao = _service.getDAO(0);
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(1u, dao.getAttachedPaths().size());
    EXPECT_EQ(1, dao.countSystemLogs());
}

// The arguments go level, code, message, type, user id; user 0 writes to the system file, with
// user_id left NULL, and user 7 writes to file "7".
TEST_F(LogServiceTest, WriteStoresARowWithStatus10AndTheProcessName) {
    ServiceManager::instance().processName = "loomway.exe";
    _service.write(30, "1001", "system row", 20, 0);
    _service.write(40, "1002", "user row", 30, 7);
    // Clears the process name again so that later tests see it empty.
    ServiceManager::instance().processName.clear();
    const std::string columns =
        "SELECT status,user_id,type,level,code,message,process,line,file,function FROM log";
    EXPECT_EQ(std::vector<std::string>{"10|<null>|20|30|1001|system row|loomway.exe|<null>|<null>|<null>"},
              storagetest::rows(logFile(_thisMonth, "system"), columns));
    EXPECT_EQ(std::vector<std::string>{"10|7|30|40|1002|user row|loomway.exe|<null>|<null>|<null>"},
              storagetest::rows(logFile(_thisMonth, "7"), columns));
    EXPECT_EQ((std::vector<std::string>{"user row"}), messages(_service.listUserLogs(7, 0, 0)));
}

// A negative id must throw before anything is made on disk, which the missing data directory
// shows.
TEST_F(LogServiceTest, NegativeUsersIdIsRefusedBeforeAnyPathIsResolved) {
    EXPECT_THROW(_service.getDAO(-1), Norvane::DB::SelectException);
    EXPECT_THROW(_service.listUserLogs(-5, 10, 0), Norvane::DB::SelectException);
    EXPECT_THROW(_service.write(30, "c", "m", 30, -2), Norvane::DB::SelectException);
    EXPECT_FALSE(fs::exists(_root.product("data")));
}

}  // namespace
