// The system table: settings stored by code.
#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <string>
#include <vector>

#include "foundation/StringUtil.h"
#include "foundation/db/SystemDAO.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using Norvane::DB::SelectException;
using Norvane::DB::System;
using Norvane::DB::SystemDAO;
using Norvane::DB::UpdateException;

// SetUp only sets the path. Each test calls setDatabase itself, so ASecondRowWithTheCodeIsAnError
// can first create the table with its own schema.
class SystemDAOTest : public ::testing::Test {
protected:
    void SetUp() override { _path = _dir / "system"; }
    std::vector<std::string> all() { return storagetest::rows(_path, "SELECT id,status,code,value FROM system ORDER BY id"); }

    testsupport::TempDir _dir;
    std::string _path;
    SystemDAO _dao;
};

// A new code is inserted with status 0, and the same code later updates its row in place, keeping
// id 1. An unknown code reads as an empty string.
TEST_F(SystemDAOTest, SetValueInsertsWithStatusZeroThenUpdatesTheSameRow) {
    _dao.setDatabase(_path);
    _dao.setValue("MAIL.SMTP_HOST", "first.example");
    // Status 0, not the column's default 1.
    EXPECT_EQ(std::vector<std::string>{"1|0|MAIL.SMTP_HOST|first.example"}, all());
    _dao.setValue("MAIL.SMTP_HOST", "second.example");
    _dao.setValue("MAIL.SMTP_PORT", "25");
    EXPECT_EQ((std::vector<std::string>{"1|0|MAIL.SMTP_HOST|second.example", "2|0|MAIL.SMTP_PORT|25"}), all());
    EXPECT_EQ("second.example", _dao.getValue("MAIL.SMTP_HOST"));
    EXPECT_EQ("", _dao.getValue("MAIL.SMTP_USER"));
}

// The planted row takes the column default, status 1. setValue must change only the value and keep
// that status.
TEST_F(SystemDAOTest, SetValueKeepsTheStatusThatAnotherProgramStored) {
    _dao.setDatabase(_path);
    storagetest::exec(_path, "INSERT INTO system(code,value) VALUES('MAIL.ALERT_TO','a@example.com')");
    _dao.setValue("MAIL.ALERT_TO", "b@example.com");
    EXPECT_EQ(std::vector<std::string>{"1|1|MAIL.ALERT_TO|b@example.com"}, all());
}

// Ids 0 and -1 and id 2, which has no row, must all throw UpdateException with an empty message
// and leave the stored row as it was.
TEST_F(SystemDAOTest, UpdateOfAMissingRowThrowsWithAnEmptyMessageAndItsLocation) {
    _dao.setDatabase(_path);
    _dao.setValue("X.Y", "kept");
    for (int id : {0, 2, -1}) {
        SCOPED_TRACE(id);
        System row;
        row.setId(id);
        row.setCode("X.Y");
        row.setValue("lost");
        try {
            _dao.update(row);
            ADD_FAILURE() << "no exception";
        } catch (const UpdateException& e) {
            EXPECT_STREQ("", e.what());
            // The exception carries boost throw_file and throw_function info, and the file must
            // name SystemDAO.
            const char* const* file = boost::get_error_info<boost::throw_file>(e);
            ASSERT_NE(nullptr, file);
            EXPECT_NE(std::string::npos, std::string(*file).find("SystemDAO"));
            EXPECT_NE(nullptr, boost::get_error_info<boost::throw_function>(e));
        }
    }
    EXPECT_EQ(std::vector<std::string>{"1|0|X.Y|kept"}, all());
}

// The table has no UNIQUE constraint, so a code can appear twice. A code with one row still reads,
// but both findByCode and getValue must throw this fixed Shift_JIS message for a code with two
// rows.
TEST_F(SystemDAOTest, ASecondRowWithTheCodeIsAnError) {
    // A table made by another program without the UNIQUE constraint is used as it is.
    storagetest::exec(_path,
                      "CREATE TABLE system(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 1, code TEXT, "
                      "value TEXT, version_no INTEGER);"
                      "INSERT INTO system(code,value) VALUES('A.B','1'),('A.B','2'),('C.D','3');");
    _dao.setDatabase(_path);
    EXPECT_EQ("3", _dao.getValue("C.D"));
    // Both lookups, findByCode on the first pass and getValue on the second, must throw the same
    // SelectException for the duplicated code.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0) {
                _dao.findByCode("A.B");
            } else {
                _dao.getValue("A.B");
            }
            ADD_FAILURE() << "no exception";
        } catch (const SelectException& e) {
            EXPECT_EQ(utf8ToMs932("2つ以上のデータを取得しました"), e.what());
        }
    }
}

// Every column is read back, including status and version_no, which setValue never sets.
TEST_F(SystemDAOTest, FindByCodeReadsEveryColumnAndAnswersAnEmptyRowForAnUnknownCode) {
    _dao.setDatabase(_path);
    storagetest::exec(_path, "INSERT INTO system(id,status,code,value,version_no) VALUES(5,7,'S.K','v',3)");
    boost::shared_ptr<System> row = _dao.findByCode("S.K");
    EXPECT_EQ(5, row->getId());
    EXPECT_EQ(7, row->getStatus());
    EXPECT_EQ("S.K", row->getCode());
    EXPECT_EQ("v", row->getValue());
    EXPECT_EQ(3, row->getVersionNo());
    // The code match is case-sensitive, so "S.k" finds nothing and gives a non-null row with id 0
    // and an empty code.
    boost::shared_ptr<System> none = _dao.findByCode("S.k");
    ASSERT_TRUE(none);
    EXPECT_EQ(0, none->getId());
    EXPECT_EQ("", none->getCode());
    // Only id 5 exists, so exists() with the condition id=6 on table system must be false.
    EXPECT_FALSE(_dao.exists("id=6", "system"));
}

}  // namespace
