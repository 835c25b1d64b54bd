#pragma once
// The DAO of the system table: settings stored by code. The settings service points it at
// P/data/system/system and supplies the transactions.
#include <boost/shared_ptr.hpp>
#include <string>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/DBException.h"
#include "foundation/db/System.h"

namespace Norvane {
namespace DB {

class SystemDAO : public AbstractBaseDAO {
public:
    static const char* const kCreateTableSql;
    static const char* const kTableName;

    std::string createTableSql() const override;
    std::string tableName() const override;

    // Inserts status, code and value as the row object holds them.
    void insert(const System& row);
    // Writes status, code and value of the row with row.id. An id without a row (0
    // included) throws UpdateException with an empty message, carrying the location.
    void update(const System& row);
    // The row with that code, or an empty row; a second row throws SelectException
    // "2つ以上のデータを取得しました" (Shift-JIS).
    boost::shared_ptr<System> findByCode(const std::string& code);
    // The value of the row with that code; empty without a row.
    std::string getValue(const std::string& code);
    // Stores value under code: updates the row with that code, or inserts one with status 0.
    // Callers put it inside a transaction so the look-up and the write are one step.
    void setValue(const std::string& code, const std::string& value);
};

}  // namespace DB
}  // namespace Norvane
