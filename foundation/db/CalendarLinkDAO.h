#pragma once
// The table "calendar_link" of one user's file P/data/users/(id)/calendar_link. The
// synchronisation service fills it; this program only removes a user's rows.
#include <string>

#include "foundation/db/AbstractBaseDAO.h"

namespace Norvane {
namespace DB {

class CalendarLinkDAO : public AbstractBaseDAO {
public:
    static const char* const CREATE_TABLE_SQL;

    std::string createTableSql() const override;
    std::string tableName() const override;

    // Removes every row of the user. Below 1: UpdateException
    // "remove invalid argment [id is null]" (with location).
    void removeByUsersId(int usersId);
};

}  // namespace DB
}  // namespace Norvane
