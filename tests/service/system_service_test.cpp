// Settings by code: the system table first, then the settings file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/service/SystemService.h"
#include "tests/db/NotesDAO.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/service/ServiceRoot.h"

namespace {

using Norvane::Service::SystemService;

class SystemServiceTest : public ::testing::Test {
protected:
    std::string systemDb() const { return _root.product("data/system/system"); }
    // Stores a row the way the alert-mail page or the synchronisation service would.
    void storeRaw(const std::string& code, const char* value) {
        _service.getDAO();  // creates the file and table
        storagetest::exec(systemDb(), "INSERT INTO system(code,value) VALUES('" + code + "'," +
                                          (value ? "'" + std::string(value) + "'" : std::string("NULL")) + ")");
    }

    servicetest::ServiceRoot _root;
    SystemService _service;
};

TEST_F(SystemServiceTest, TableComesFirstThenTheSettingsFile) {
    _root.writeIni(
        "SMTP_HOST=top.example\n"
        "[MAIL]\nSMTP_HOST=ini.example\nSMTP_PORT=2525\nALERT_TO=ini@example.com\n"
        "[A]\nB=ab\n");
    storeRaw("MAIL.SMTP_HOST", "db.example");
    storeRaw("MAIL.SMTP_PORT", "");
    storeRaw("MAIL.ALERT_TO", nullptr);
    storeRaw("SMTP_AUTH", "plain");
    struct Case {
        const char* code;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"MAIL.SMTP_HOST", "db.example"},      // the table's value hides the file's
        {"MAIL.SMTP_PORT", "2525"},            // an empty stored value does not
        {"MAIL.ALERT_TO", "ini@example.com"},  // nor does a NULL one
        {"MAIL.ALERT_FROM", ""},               // neither has it
        {"MAIL.SMTP_USERNAME", ""},
        {"SMTP_AUTH", "plain"},                // no dot: the table only
        {"SMTP_HOST", ""},                     // no dot and no row: the file is not read
        {"A.B.C", "ab"},                       // further parts are ignored
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.expected, _service.getValue(c.code));
    }
    EXPECT_EQ("2525", _service.getIniValue("MAIL", "SMTP_PORT"));
    EXPECT_EQ("", _service.getIniValue("MAIL", "NOPE"));
}

TEST_F(SystemServiceTest, WithoutSettingsFileOnlyTheTableAnswers) {
    storeRaw("MAIL.SMTP_HOST", "db.example");
    EXPECT_EQ("db.example", _service.getValue("MAIL.SMTP_HOST"));
    EXPECT_EQ("", _service.getValue("MAIL.SMTP_PORT"));
}

TEST_F(SystemServiceTest, SetValueTwiceLeavesOneRowWithTheSecondValue) {
    _root.writeIni("[MAIL]\nSMTP_HOST=ini.example\n");
    _service.setValue("MAIL.SMTP_HOST", "first");
    _service.setValue("MAIL.SMTP_HOST", "second");
    EXPECT_EQ(std::vector<std::string>{"0|MAIL.SMTP_HOST|second"},
              storagetest::rows(systemDb(), "SELECT status,code,value FROM system"));
    EXPECT_EQ("second", _service.getValue("MAIL.SMTP_HOST"));
    // Storing an empty value lets the settings file answer again.
    _service.setValue("MAIL.SMTP_HOST", "");
    EXPECT_EQ("ini.example", _service.getValue("MAIL.SMTP_HOST"));
}

TEST_F(SystemServiceTest, SetValueLooksUpAndWritesInsideOneWriteTransaction) {
    dbtest::SqlRecorder recorder;  // sees only connections opened after it
    _service.getDAO();
    recorder.take();
    _service.setValue("MAIL.SMTP_TLS", "true");
    _service.setValue("MAIL.SMTP_TLS", "false");
    // The look-up that decides between insert and update runs under the write lock.
    const std::vector<std::string> expected = {
        "BEGIN IMMEDIATE TRANSACTION",
        "SELECT * FROM system WHERE code=?",
        "INSERT INTO system (status,code,value) VALUES(?,?,?)",
        "END TRANSACTION",
        "BEGIN IMMEDIATE TRANSACTION",
        "SELECT * FROM system WHERE code=?",
        "SELECT count(*) FROM system WHERE id=1",
        "UPDATE system SET status=?,code=?,value=? WHERE id=1",
        "END TRANSACTION",
    };
    EXPECT_EQ(expected, recorder.take());
}

}  // namespace
