// The user's time zone: table "user_settings" and its JSON column.
#include <gtest/gtest.h>

#include <picojson.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/db/UserSettings.h"
#include "foundation/db/UserSettingsDAO.h"
#include "tests/db/StorageTestSupport.h"

namespace {

using Norvane::DB::UserSettings;
using Norvane::DB::UserSettingsDAO;

// The zone that a stored setting text holds, read as the synchronisation service reads it.
std::string zoneOfJson(const std::string& json) {
    // An empty string from picojson::parse means no error. The value must be an object with
    // exactly one member, so any extra key written by toJson fails here.
    picojson::value value;
    EXPECT_EQ("", picojson::parse(value, json));
    EXPECT_TRUE(value.is<picojson::object>());
    EXPECT_EQ(1u, value.get<picojson::object>().size());
    return value.get("timezone").to_str();
}

// A new row has id 0, users_id 0 and Asia/Tokyo. The JSON must contain no space at all, and
// parsing it must give back the zone.
TEST(UserSettingsRow, NewRowHoldsTokyoAndWritesCompactJson) {
    UserSettings row;
    EXPECT_EQ(0, row.getId());
    EXPECT_EQ(0, row.getUsersId());
    EXPECT_EQ("Asia/Tokyo", row.getTimezone());
    const std::string json = row.toJson();
    EXPECT_EQ(std::string::npos, json.find(' '));
    EXPECT_EQ("Asia/Tokyo", zoneOfJson(json));
}

// Each case starts from Asia/Kuching, so a refused zone shows up as a fall back to Asia/Tokyo
// rather than as the earlier value being kept. Only the four exact names pass: a different case or
// a trailing blank is refused.
TEST(UserSettingsRow, SetTimezoneAcceptsOnlyTheOfferedZones) {
    struct Case {
        const char* zone;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Asia/Bangkok", "Asia/Bangkok"},     {"Asia/Kuching", "Asia/Kuching"},
        {"Asia/Kuala_Lumpur", "Asia/Kuala_Lumpur"}, {"Asia/Tokyo", "Asia/Tokyo"},
        {"Europe/Paris", "Asia/Tokyo"},       {"asia/bangkok", "Asia/Tokyo"},
        {"Asia/Bangkok ", "Asia/Tokyo"},      {"", "Asia/Tokyo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        UserSettings row;
        row.setTimezone("Asia/Kuching");
        row.setTimezone(c.zone);
        EXPECT_EQ(c.expected, row.getTimezone());
    }
}

// fromJson does not check the zone against the offered list, so Europe/Paris is accepted. The
// escaped slash is decoded and unknown keys are ignored. When "timezone" is absent, the earlier
// Asia/Kuching stays.
TEST(UserSettingsRow, FromJsonTakesTheZoneUncheckedAndKeepsItWhenAbsent) {
    struct Case {
        const char* json;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {R"({"timezone":"Asia/Bangkok"})", "Asia/Bangkok"},
        {R"({"timezone":"Europe\/Paris","other":5})", "Europe/Paris"},
        {R"({"other":"x"})", "Asia/Kuching"},
        {"{}", "Asia/Kuching"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        UserSettings row;
        row.setTimezone("Asia/Kuching");
        row.fromJson(c.json);
        EXPECT_EQ(c.expected, row.getTimezone());
    }
}

// The logger is configured at WARN with its file at bin/web.log in the temporary directory. Both
// texts that fail to parse, empty and truncated, leave the default zone in place and only write a
// warning line.
TEST(UserSettingsRow, FromJsonLogsUnparsableTextAndThrowsForWrongTypes) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "bin/loomsync.ini", "LOG_LEVEL=WARN\nFILE_PATH=web.log\n");
    Logger::resetForTesting();
    Logger::configure(dir / "bin/loomsync.ini", "loomway.exe");
    UserSettings row;
    row.fromJson("");
    row.fromJson("{\"timezone\":");
    EXPECT_EQ("Asia/Tokyo", row.getTimezone());
    const std::string log = testsupport::readFile(dir / "bin/web.log");
    // The reset runs before the assertions, so no later test logs into a directory that is about
    // to be removed.
    Logger::resetForTesting();
    EXPECT_NE(std::string::npos, log.find("[W]")) << log;
    EXPECT_NE(std::string::npos, log.find("json parse error: ")) << log;

    // These texts parse, but they are not an object, or their "timezone" is not a string. Each one
    // raises std::runtime_error instead of being logged.
    for (const char* json : {"[]", "\"Asia/Tokyo\"", R"({"timezone":5})", R"({"timezone":null})"}) {
        SCOPED_TRACE(json);
        UserSettings other;
        EXPECT_THROW(other.fromJson(json), std::runtime_error);
    }
}

// Unknown, empty and differently cased zones all get the label for Tokyo. The list holds the four
// offered zones in this order.
TEST(UserSettingsRow, LabelsAndListOfTheOfferedZones) {
    EXPECT_EQ(utf8ToMs932("タイ"), UserSettings::getTimezoneLabel("Asia/Bangkok"));
    EXPECT_EQ(utf8ToMs932("マレーシア"), UserSettings::getTimezoneLabel("Asia/Kuching"));
    EXPECT_EQ(utf8ToMs932("マレーシア"), UserSettings::getTimezoneLabel("Asia/Kuala_Lumpur"));
    for (const char* zone : {"Asia/Tokyo", "", "Europe/Paris", "asia/bangkok"}) {
        EXPECT_EQ(utf8ToMs932("日本"), UserSettings::getTimezoneLabel(zone)) << zone;
    }
    const std::vector<std::string> expected = {"Asia/Bangkok", "Asia/Kuching", "Asia/Kuala_Lumpur", "Asia/Tokyo"};
    EXPECT_EQ(expected, UserSettings::getTimezoneList());
}

// Each test gets its own "user_settings" file in a new temporary directory, and the DAO is bound
// to it before the test body runs.
class UserSettingsDaoTest : public ::testing::Test {
protected:
    void SetUp() override { dao.setDatabase(path()); }
    std::string path() const { return dir / "user_settings"; }

    testsupport::TempDir dir;
    UserSettingsDAO dao;
};

// A user with no row gets a default object whose users_id is 0, not 7. The object therefore does
// not say which user it was asked for.
TEST_F(UserSettingsDaoTest, AUserWithoutARowGetsTheDefaultRowWithUsersId0) {
    boost::shared_ptr<UserSettings> row = dao.findByUsersId(7);
    EXPECT_EQ(0, row->getId());
    EXPECT_EQ(0, row->getUsersId());
    EXPECT_EQ("Asia/Tokyo", row->getTimezone());
}

// The setting column holds the JSON text. The first four characters of the dump, "1|7|", are the
// id, the users_id and their separators, and the rest is the JSON. The later update must rewrite
// that same row, leaving one row in the table.
TEST_F(UserSettingsDaoTest, InsertAndUpdateStoreTheZoneAsJson) {
    UserSettings row;
    row.setUsersId(7);
    row.setTimezone("Asia/Bangkok");
    dao.insert(row);
    std::vector<std::string> stored = storagetest::rows(path(), "SELECT id, users_id, setting FROM user_settings");
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ("1|7|", stored[0].substr(0, 4));
    EXPECT_EQ("Asia/Bangkok", zoneOfJson(stored[0].substr(4)));

    boost::shared_ptr<UserSettings> found = dao.findByUsersId(7);
    EXPECT_EQ(1, found->getId());
    EXPECT_EQ(7, found->getUsersId());
    EXPECT_EQ("Asia/Bangkok", found->getTimezone());

    found->setTimezone("Asia/Kuala_Lumpur");
    dao.update(*found);
    EXPECT_EQ("Asia/Kuala_Lumpur", dao.findByUsersId(7)->getTimezone());
    EXPECT_EQ(1u, storagetest::rows(path(), "SELECT * FROM user_settings").size());
}

// The row is found (id 1), but its text does not parse, so the default zone is kept and no
// exception is thrown.
TEST_F(UserSettingsDaoTest, AStoredTextThatDoesNotParseReadsAsTheDefaultZone) {
    storagetest::exec(path(), "INSERT INTO user_settings(users_id, setting) VALUES(7, 'not json')");
    boost::shared_ptr<UserSettings> found = dao.findByUsersId(7);
    EXPECT_EQ(1, found->getId());
    EXPECT_EQ("Asia/Tokyo", found->getTimezone());
}

}  // namespace
