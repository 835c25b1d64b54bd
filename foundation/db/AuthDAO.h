#pragma once
// The table "auth" of one user's file P/data/users/(id)/auth: the OAuth tokens.
#include <boost/shared_ptr.hpp>
#include <string>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/Auth.h"

namespace Norvane {
namespace DB {

class AuthDAO : public AbstractBaseDAO {
public:
    static const char* const CREATE_TABLE_SQL;

    std::string createTableSql() const override;
    std::string tableName() const override;

    void insert(const Auth& row);
    // Id 0 or no such row: UpdateException "引数が不正です。" (with location).
    void update(const Auth& row);
    // Id below 1: UpdateException "Remove Invalid argment [id is null]" (with location).
    void remove(int id);
    // The user's row, or an empty row. Users id below 1: SelectException "引数が不正です。";
    // a second row: SelectException "2つ以上のデータを取得しました".
    boost::shared_ptr<Auth> findByUsersId(int usersId);
};

}  // namespace DB
}  // namespace Norvane
