#pragma once
// The table "calendar" of one user's file P/data/users/(id)/calendar. The synchronisation
// service fills it; this program only removes a user's rows (when the calendar target
// changes), so there is no row class.
#include <string>

#include "foundation/db/AbstractBaseDAO.h"

namespace Norvane {
namespace DB {

class CalendarDAO : public AbstractBaseDAO {
public:
    static const char* const CREATE_TABLE_SQL;

    std::string createTableSql() const override;
    std::string tableName() const override;

    // Removes every row of the user. Below 1: UpdateException "引数が不正です。" (with location).
    void removeByUsersId(int usersId);
};

}  // namespace DB
}  // namespace Norvane
