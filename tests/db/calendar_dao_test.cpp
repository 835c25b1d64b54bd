// The synchronisation service's calendar data: this program only removes a user's rows.
#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <string>
#include <vector>

#include "foundation/StringUtil.h"
#include "foundation/db/CalendarDAO.h"
#include "foundation/db/CalendarLinkDAO.h"
#include "foundation/db/DBException.h"
#include "tests/db/StorageTestSupport.h"

namespace {

using Norvane::DB::CalendarDAO;
using Norvane::DB::CalendarLinkDAO;
using Norvane::DB::UpdateException;

// Tests removal in the calendar and calendar_link DAOs, each on its own file in a temporary
// directory. Rows are written with raw SQL, and removeByUsersId must delete every row of the given
// user and no other. Ids of 0 or below must be refused with UpdateException carrying throw_line
// information, and each DAO has its own message text.
TEST(CalendarDaos, RemoveByUsersIdRemovesThatUsersRowsOnly) {
    testsupport::TempDir dir;
    CalendarDAO calendar;
    CalendarLinkDAO link;
    calendar.setDatabase(dir / "calendar");
    link.setDatabase(dir / "calendar_link");
    // The table already exists after setDatabase, and leaving out id lets SQLite number the rows.
    storagetest::exec(dir / "calendar",
                     "INSERT INTO calendar(users_id,data) VALUES(7,'a'),(8,'b'),(7,'c')");
    storagetest::exec(dir / "calendar_link",
                     "INSERT INTO calendar_link(users_id,link_id,link_type,pear_id,pear_type) "
                     "VALUES(7,'l','t','p','q'),(8,'l2','t','p','q')");
    // User 7 has two calendar rows, a and c; both must go, while b of user 8 stays.
    calendar.removeByUsersId(7);
    link.removeByUsersId(7);
    EXPECT_EQ(std::vector<std::string>{"8|b"}, storagetest::rows(dir / "calendar", "SELECT users_id, data FROM calendar"));
    EXPECT_EQ(std::vector<std::string>{"8|l2"},
              storagetest::rows(dir / "calendar_link", "SELECT users_id, link_id FROM calendar_link"));
}

TEST(CalendarDaos, IdsBelow1AreRefusedWithTheirOwnMessages) {
    testsupport::TempDir dir;
    CalendarDAO calendar;
    CalendarLinkDAO link;
    calendar.setDatabase(dir / "calendar");
    link.setDatabase(dir / "calendar_link");
    for (int id : {0, -4}) {
        try {
            calendar.removeByUsersId(id);
            ADD_FAILURE() << "calendar: no exception for " << id;
        } catch (const UpdateException& e) {
            // The two DAOs refuse bad ids with different texts, so each one is checked on its own.
            EXPECT_EQ(utf8ToMs932("引数が不正です。"), e.what());
            EXPECT_NE(nullptr, boost::get_error_info<boost::throw_line>(e));
        }
        try {
            link.removeByUsersId(id);
            ADD_FAILURE() << "calendar_link: no exception for " << id;
        } catch (const UpdateException& e) {
            EXPECT_STREQ("remove invalid argment [id is null]", e.what());
            EXPECT_NE(nullptr, boost::get_error_info<boost::throw_line>(e));
        }
    }
}

}  // namespace
