#pragma once
// The table "user_settings" of one user's file P/data/users/(id)/user_settings: the time zone.
#include <boost/shared_ptr.hpp>
#include <string>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/UserSettings.h"

namespace Norvane {
namespace DB {

class UserSettingsDAO : public AbstractBaseDAO {
public:
    static const char* const CREATE_TABLE_SQL;

    std::string createTableSql() const override;
    std::string tableName() const override;

    // The first row of the user, or an empty row (id 0, users_id 0, "Asia/Tokyo").
    boost::shared_ptr<UserSettings> findByUsersId(int usersId);
    void insert(const UserSettings& row);
    // Updates the row with the row object's id (no existence check).
    void update(const UserSettings& row);
};

}  // namespace DB
}  // namespace Norvane
