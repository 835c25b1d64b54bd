// The synchronisation window: whole days from some months before to some months after today
// (UTC), from the system table first and the settings file second. Run under TZ=Asia/Tokyo
// and TZ=UTC: local time must play no part.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/Exception.h"
#include "foundation/service/ServiceManager.h"
#include "groupware/PalvexAPIClient.h"
#include "ical/CICalendarDateTime.h"
#include "tests/groupware/GroupwareFixture.h"

using Norvane::API::PalvexAPIClient;
using groupwaretest::sjis;

namespace {

struct Now {
    int year, month, day, hours;
};

struct WindowCase {
    const char* name;
    Now now;
    std::map<std::string, std::string> ini;
    std::map<std::string, std::string> table;  // system table rows
    int begin;
    int end;
};

class SyncWindow : public ::testing::Test {
protected:
    void store(const std::map<std::string, std::string>& rows) {
        for (const auto& row : rows) Norvane::Service::ServiceManager::instance().systemService.setValue(row.first, row.second);
    }
};

}  // namespace

TEST_F(SyncWindow, MonthsFromTodayInUtc) {
    const WindowCase cases[] = {
        {"defaults, 31 March", {2023, 3, 31, 12}, {}, {}, 20230303, 20230701},
        {"defaults, 31 March of a leap year", {2024, 3, 31, 0}, {}, {}, 20240302, 20240701},
        {"defaults, 15 January", {2024, 1, 15, 23}, {}, {}, 20231215, 20240415},
        // 20:00 UTC is already the next day in Japan; the window still counts from the UTC day.
        {"evening of 31 January", {2024, 1, 31, 20}, {}, {}, 20231231, 20240501},
        {"second spelling, last key", {2024, 5, 10, 0}, {{"SYNCRONIZE_PERIOD_BEGIN", "2"}}, {}, 20240310, 20240810},
        {"earlier key wins", {2024, 5, 10, 0},
         {{"SYNCHRONIZE_PERIOD_DAY_BEGIN", "4"}, {"SYNCRONIZE_PERIOD_BEGIN", "2"}, {"SYNCHRONIZE_PERIOD_END", "12"}},
         {}, 20240110, 20250510},
        {"negative begin", {2024, 5, 10, 0}, {{"SYNCHRONIZE_PERIOD_BEGIN", "-1"}}, {}, 20240610, 20240810},
        {"table wins over the file", {2024, 5, 10, 0}, {{"SYNCHRONIZE_PERIOD_END", "2"}},
         {{"SETTINGS.SYNCHRONIZE_PERIOD_END", "6"}}, 20240410, 20241110},
        {"empty table value falls back to the file", {2024, 5, 10, 0}, {{"SYNCRONIZE_PERIOD_DAY_END", "1"}},
         {{"SETTINGS.SYNCRONIZE_PERIOD_DAY_END", ""}}, 20240410, 20240610},
        {"table key of a later spelling loses to the file's earlier key", {2024, 5, 10, 0},
         {{"SYNCHRONIZE_PERIOD_DAY_BEGIN", "3"}}, {{"SETTINGS.SYNCRONIZE_PERIOD_BEGIN", "5"}}, 20240210, 20240810},
        {"zero months", {2024, 2, 29, 0}, {{"SYNCHRONIZE_PERIOD_BEGIN", "0"}, {"SYNCHRONIZE_PERIOD_END", "+0"}}, {},
         20240229, 20240229},
    };
    for (const WindowCase& c : cases) {
        groupwaretest::InstallTree fresh;  // a new system table for each case
        fresh.writeSettings(c.ini);
        store(c.table);
        iCal::ScopedFixedNow now(c.now.year, c.now.month, c.now.day, c.now.hours, 34, 56);
        PalvexAPIClient client;
        EXPECT_EQ(c.begin, client.getPeriodBeginDate()) << c.name;
        EXPECT_EQ(c.end, client.getPeriodEndDate()) << c.name;
        for (const iCal::CICalendarDateTime* day : {&client.getPeriodBegin(), &client.getPeriodEnd()}) {
            EXPECT_TRUE(day->isDateOnly()) << c.name;
            EXPECT_EQ(0, day->_hours + day->_minutes + day->_seconds) << c.name;
        }
        const std::string log = fresh.logText();
        EXPECT_NE(std::string::npos,
                  log.find("loomsync.ini [SETTINGS]SYNCHRONIZE_PERIOD_DAY_BEGIN: " + std::to_string(c.begin)));
        EXPECT_NE(std::string::npos,
                  log.find("loomsync.ini [SETTINGS]SYNCHRONIZE_PERIOD_DAY_END: " + std::to_string(c.end)));
    }
}

TEST_F(SyncWindow, UnusableValueIsTheProgramsException) {
    struct Case {
        std::map<std::string, std::string> ini;
        std::map<std::string, std::string> table;
        std::string code;
    } cases[] = {
        {{{"SYNCHRONIZE_PERIOD_BEGIN", "1a"}}, {}, "SETTINGS.SYNCHRONIZE_PERIOD_BEGIN"},
        {{{"SYNCRONIZE_PERIOD_END", "three"}}, {}, "SETTINGS.SYNCRONIZE_PERIOD_END"},
        {{}, {{"SETTINGS.SYNCHRONIZE_PERIOD_DAY_END", " 2"}}, "SETTINGS.SYNCHRONIZE_PERIOD_DAY_END"},
        {{{"SYNCHRONIZE_PERIOD_BEGIN", "99999999999"}}, {}, "SETTINGS.SYNCHRONIZE_PERIOD_BEGIN"},
        {{{"SYNCHRONIZE_PERIOD_END", "1201"}}, {}, "SETTINGS.SYNCHRONIZE_PERIOD_END"},
        {{{"SYNCHRONIZE_PERIOD_END", "2.5"}}, {}, "SETTINGS.SYNCHRONIZE_PERIOD_END"},
    };
    iCal::ScopedFixedNow now(2024, 5, 10, 0, 0, 0);
    for (const Case& c : cases) {
        groupwaretest::InstallTree fresh;
        fresh.writeSettings(c.ini);
        store(c.table);
        try {
            PalvexAPIClient client;
            ADD_FAILURE() << c.code << ": no exception";
        } catch (const Norvane::Exception& e) {
            EXPECT_EQ(formatString(sjis("同期期間の設定 (%s) が正しくありません。月数を整数で設定してください。"), c.code),
                      e._message);
        }
    }
}
