// The history table: rows that the synchronisation service writes, read for the history pages
// from this month's file together with the previous month's.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "foundation/db/LogDAO.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using Norvane::DB::Log;
using Norvane::DB::LogDAO;
using storagetest::messages;

// Plays the synchronisation service: writes history rows straight into a file.
class HistoryWriter {
public:
    // Tests LogDAO reading history files that another writer fills. HistoryWriter plays that
    // writer: it creates the log table and inserts rows with raw SQL, using times relative to now
    // so the DAO's seven-day window can be tested. The fixture only names a current and a previous
    // month's file in a temporary directory. The DAO is pointed at the current file with
    // setDatabase and may attach the previous one; lists then merge both files and drop rows that
    // are equal in every column, while counts add up per file. The tests cover insert's NULL
    // handling, the filters, ordering, paging, unusable previous files and attachment lifetime.
    explicit HistoryWriter(const std::string& path) : _path(path) {
        storagetest::createLogTable(_path);
    }
    // `age` is an SQLite modifier relative to now (UTC), e.g. "-2 days".
    void add(int id, int userId, int type, int level, const std::string& age, const std::string& message) {
        // A user id of 0 or less is written as NULL, the form of a system row. Both times get the
        // same offset from UTC now, and status, code and process are fixed.
        storagetest::exec(_path, "INSERT INTO log(id,status,user_id,type,level,code,message,register_datetime,"
                                 "update_datetime,process) VALUES(" +
                                     std::to_string(id) + ",10," + (userId > 0 ? std::to_string(userId) : "NULL") +
                                     "," + std::to_string(type) + "," + std::to_string(level) + ",'0101','" + message +
                                     "',datetime('now','" + age + "'),datetime('now','" + age + "'),'sync')");
    }
    // The same update time for several rows.
    void addAt(int id, int type, int level, const std::string& time, const std::string& message) {
        // An exact time string lets two files hold rows equal in every column; status, code and
        // process are left unset.
        storagetest::exec(_path, "INSERT INTO log(id,user_id,type,level,message,register_datetime,update_datetime) "
                                 "VALUES(" + std::to_string(id) + ",NULL," + std::to_string(type) + "," +
                                     std::to_string(level) + ",'" + message + "','" + time + "','" + time + "')");
    }

private:
    std::string _path;
};

class LogDAOTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the paths are set here; each test decides which of these files exist.
        _current = _dir / "202405_system";
        _previous = _dir / "202404_system";
    }

    testsupport::TempDir _dir;
    std::string _current;
    std::string _previous;
    LogDAO _dao;
};

TEST_F(LogDAOTest, InsertStoresNullForMissingUserAndWriterPositionButKeepsEmptyTexts) {
    _dao.setDatabase(_current);
    Log bare;
    bare.setStatus(10);
    bare.setType(20);
    bare.setLevel(30);
    _dao.insert(bare);
    Log full;
    full.setStatus(10);
    full.setUserId(7);
    full.setType(30);
    full.setLevel(40);
    full.setCode("1001");
    full.setMessage("msg");
    full.setProcess("loomway.exe");
    full.setLine(12);
    full.setFile("a.cpp");
    full.setFunction("f");
    _dao.insert(full);
    // The bare row shows the split: user id, process, line, file and function become NULL, while
    // code and message become empty strings. version_no starts at 1, and the two times are equal.
    EXPECT_EQ((std::vector<std::string>{
                  "10|<null>|20|30|||<null>|<null>|<null>|<null>|1|1",
                  "10|7|30|40|1001|msg|loomway.exe|12|a.cpp|f|1|1",
              }),
              storagetest::rows(_current, "SELECT status,user_id,type,level,code,message,process,line,file,function,"
                                          "version_no,register_datetime=update_datetime FROM log ORDER BY id"));
    // Both times are local time.
    EXPECT_EQ("1", storagetest::value(_current, "SELECT count(*) FROM log WHERE id=1 AND update_datetime BETWEEN "
                                                "datetime('now','localtime','-60 seconds') AND datetime('now','localtime')"));
}

TEST_F(LogDAOTest, ListsAndCountsFilterByTypeLevelUserAndSevenDays) {
    _dao.setDatabase(_current);
    HistoryWriter w(_current);
    struct Row {
        int userId, type, level;
        const char* age;
        const char* message;
    };
    const std::vector<Row> rows = {
        {0, 20, 30, "-1 days", "system type 20"},
        {5, 25, 30, "-2 days", "type 25 of user 5"},
        {5, 30, 30, "-3 days", "type 30 of user 5"},
        {5, 30, 29, "-1 hours", "level 29"},
        {5, 19, 40, "-1 hours", "type 19"},
        {6, 30, 30, "-1 hours", "user 6"},
        {5, 30, 30, "-6 days", "six days"},
        {5, 30, 30, "-8 days", "eight days"},
    };
    int id = 0;
    for (const Row& r : rows) {
        w.add(++id, r.userId, r.type, r.level, r.age, r.message);
    }
    // Expected, newest first.
    const std::vector<std::string> expectedSystem = {"user 6", "system type 20", "type 25 of user 5",
                                                     "type 30 of user 5", "six days"};
    const std::vector<std::string> expectedUser5 = {"type 30 of user 5", "six days"};
    // Traced: the system list keeps rows of type 20 and up with level 30 and up from the last
    // seven days, of any user, so level 29, type 19 and eight days drop out. The list for user 5
    // also loses type 25, so its type threshold is higher. Both lists run newest first, which puts
    // user 6 (an hour old) first.
    EXPECT_EQ(expectedSystem, messages(_dao.listSystemLogs(0, 0)));
    EXPECT_EQ(expectedUser5, messages(_dao.listUserLogs(5, 0, 0)));
    EXPECT_EQ(5, _dao.countSystemLogs());
    EXPECT_EQ(2, _dao.countUserLogs(5));
    // A user with no rows counts 0 and gets an empty list rather than a null one, whatever the
    // limit.
    EXPECT_EQ(0, _dao.countUserLogs(7));
    EXPECT_TRUE(_dao.listUserLogs(7, 10, 0)->empty());
}

TEST_F(LogDAOTest, EqualUpdateTimesComeLargerIdFirstAndEveryColumnIsRead) {
    _dao.setDatabase(_current);
    // Row 1 fills every column by position. Rows 1 and 2 share one update time, so the larger id,
    // m2, comes first. Dates in 2099 still pass the seven-day filter, which only limits how old a
    // row may be.
    storagetest::exec(_current,
                      "INSERT INTO log VALUES(1,10,5,30,40,'c1','m1','2099-01-01 00:00:00','2099-01-02 00:00:00','p',"
                      "9,'f.cpp','fn',4);"
                      "INSERT INTO log(id,type,level,message,register_datetime,update_datetime) "
                      "VALUES(2,30,40,'m2','x','2099-01-02 00:00:00'),(3,30,40,'m3','x','2099-01-03 00:00:00');");
    boost::shared_ptr<boost::ptr_vector<Log>> list = _dao.listSystemLogs(0, 0);
    EXPECT_EQ((std::vector<std::string>{"m3", "m2", "m1"}), messages(list));
    const Log& r = (*list)[2];
    EXPECT_EQ(1, r.getId());
    EXPECT_EQ(10, r.getStatus());
    EXPECT_EQ(5, r.getUserId());
    EXPECT_EQ(30, r.getType());
    EXPECT_EQ(40, r.getLevel());
    EXPECT_EQ("c1", r.getCode());
    EXPECT_EQ("2099-01-01 00:00:00", r.getRegisterDatetime());
    EXPECT_EQ("2099-01-02 00:00:00", r.getUpdateDatetime());
    EXPECT_EQ("p", r.getProcess());
    EXPECT_EQ(9, r.getLine());
    EXPECT_EQ("f.cpp", r.getFile());
    EXPECT_EQ("fn", r.getFunction());
    EXPECT_EQ(4, r.getVersionNo());
    EXPECT_EQ(0, (*list)[1].getUserId());  // NULL reads as 0
}

TEST_F(LogDAOTest, LimitAndOffsetPageThroughTheRows) {
    _dao.setDatabase(_current);
    HistoryWriter w(_current);
    for (int i = 1; i <= 25; ++i) {
        // Row i is i minutes old: newest first gives 1, 2, 3, ...
        w.add(i, 0, 20, 30, "-" + std::to_string(i) + " minutes", std::to_string(i));
    }
    struct Case {
        std::int64_t limit, offset;
        std::size_t size;
        const char* first;
    };
    // Traced: a limit of 0 or below means all 25 rows, and the offset is then ignored ({-1,5}
    // still starts at 1); {10,20} leaves rows 21 to 25, and {10,30} is past the end.
    const std::vector<Case> cases = {
        {0, 0, 25, "1"}, {-1, 5, 25, "1"}, {10, 0, 10, "1"}, {10, 10, 10, "11"}, {10, 20, 5, "21"}, {10, 30, 0, ""},
        // Offsets beyond 32 bits (a huge page number) are an empty page, not an overflow.
        {10, 10000000000LL, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.offset));
        const std::vector<std::string> page = messages(_dao.listSystemLogs(c.limit, c.offset));
        ASSERT_EQ(c.size, page.size());
        // An empty page has no first message to compare.
        if (c.size > 0) {
            EXPECT_EQ(c.first, page.front());
        }
    }
}

TEST_F(LogDAOTest, PreviousMonthsFileIsReadTogetherWithThisMonthsNewestFirst) {
    HistoryWriter previous(_previous);
    // Taking the time from SQLite gives it the stored format; the same string goes into both
    // files, so the two id-2 rows match exactly.
    const std::string tenMinutesAgo = storagetest::value(_previous, "SELECT datetime('now','-10 minutes')");
    previous.add(1, 0, 20, 30, "-2 days", "last month, two days ago");
    previous.addAt(2, 20, 30, tenMinutesAgo, "last month, identical");
    previous.add(3, 0, 20, 30, "-3 days", "last month, three days ago");
    HistoryWriter current(_current);
    current.add(1, 0, 20, 30, "-1 days", "this month, yesterday");
    current.addAt(2, 20, 30, tenMinutesAgo, "last month, identical");
    current.add(3, 0, 20, 30, "-1 hours", "this month, an hour ago");

    _dao.setDatabase(_current);
    _dao.attach(_previous);
    EXPECT_EQ(std::vector<std::string>{_previous}, _dao.getAttachedPaths());
    // A row equal in every column in both files is listed once; the counts add per file.
    EXPECT_EQ((std::vector<std::string>{"last month, identical", "this month, an hour ago", "this month, yesterday",
                                        "last month, two days ago", "last month, three days ago"}),
              messages(_dao.listSystemLogs(0, 0)));
    // Six is three rows per file, with the duplicate counted twice, while the list above shows it
    // only once among its five entries.
    EXPECT_EQ(6, _dao.countSystemLogs());
    // Paging runs on the merged list: skipping two drops the identical row and the hour-old one.
    EXPECT_EQ((std::vector<std::string>{"this month, yesterday", "last month, two days ago"}),
              messages(_dao.listSystemLogs(2, 2)));
}

TEST_F(LogDAOTest, BothFilesWithThreeMatchingRowsCountSix) {
    for (const std::string& path : {_previous, _current}) {
        HistoryWriter w(path);
        for (int i = 1; i <= 3; ++i) {
            // The messages carry the path, so no row is identical across files, and all six are
            // listed as well as counted.
            w.add(i, 4, 30, 30, "-" + std::to_string(i) + " hours", path + std::to_string(i));
        }
    }
    _dao.setDatabase(_current);
    _dao.attach(_previous);
    EXPECT_EQ(6, _dao.countSystemLogs());
    EXPECT_EQ(6, _dao.countUserLogs(4));
    EXPECT_EQ(6u, _dao.listUserLogs(4, 0, 0)->size());
}

TEST_F(LogDAOTest, APreviousMonthPathThatIsNoHistoryFileIsSkipped) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // Each case leaves the previous path unusable in its own way: missing, a directory, empty, not
    // SQLite, or SQLite without a log table.
    const std::vector<Case> cases = {
        {"nothing", [](const std::string&) {}},
        {"a directory", [](const std::string& p) { boost::filesystem::create_directories(p); }},
        {"an empty file", [](const std::string& p) { testsupport::writeFile(p, ""); }},
        {"a text file", [](const std::string& p) { testsupport::writeFile(p, std::string(4096, 'x')); }},
        {"a database without the log table",
         [](const std::string& p) { storagetest::exec(p, "CREATE TABLE other(id INTEGER)"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string current = dir / "current";
        const std::string previous = dir / "previous";
        // Used as a temporary, the writer creates the table and writes one row an hour old.
        HistoryWriter(current).add(1, 0, 20, 30, "-1 hours", "here");
        c.make(previous);
        const bool existed = boost::filesystem::exists(previous);
        // Contents are captured only for regular files, so they can be compared after attach.
        const std::string before = existed && boost::filesystem::is_regular_file(previous)
                                       ? testsupport::readFile(previous) : std::string();
        LogDAO dao;
        dao.setDatabase(current);
        // attach must neither throw nor record the path, and reads then fall back to the current
        // file alone.
        ASSERT_NO_THROW(dao.attach(previous));
        EXPECT_TRUE(dao.getAttachedPaths().empty());
        EXPECT_EQ(std::vector<std::string>{"here"}, messages(dao.listSystemLogs(0, 0)));
        EXPECT_EQ(1, dao.countSystemLogs());
        // Nothing is created or changed there.
        EXPECT_EQ(existed, boost::filesystem::exists(previous));
        if (existed && boost::filesystem::is_regular_file(previous)) {
            EXPECT_EQ(before, testsupport::readFile(previous));
        }
    }
}

TEST_F(LogDAOTest, SwitchingFilesDropsTheAttachmentAndTheSameFileIsAttachedOnce) {
    HistoryWriter(_previous).add(1, 0, 20, 30, "-1 hours", "previous");
    HistoryWriter(_current).add(1, 0, 20, 30, "-2 hours", "current");
    _dao.setDatabase(_current);
    _dao.attach(_previous);
    // A second attach of the same path adds nothing: one path is listed, and 2 counts one row from
    // each file.
    _dao.attach(_previous);
    EXPECT_EQ(1u, _dao.getAttachedPaths().size());
    EXPECT_EQ(2, _dao.countSystemLogs());
    // The same file again keeps the connection and its attachment.
    _dao.setDatabase(_current);
    EXPECT_EQ(2, _dao.countSystemLogs());

    const std::string other = _dir / "other";
    HistoryWriter(other).add(1, 0, 20, 30, "-3 hours", "other");
    // A different file drops the attachment, so only that file's row is listed.
    _dao.setDatabase(other);
    EXPECT_TRUE(_dao.getAttachedPaths().empty());
    EXPECT_EQ(std::vector<std::string>{"other"}, messages(_dao.listSystemLogs(0, 0)));
}

}  // namespace
