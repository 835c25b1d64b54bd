#pragma once
// The exceptions of the data-access layer. Both belong to the SQLite wrapper's family, so a
// handler for sqlitepp::SqliteException catches them too.
//
// Where a DAO reports the location of a refused write, it throws with
// BOOST_THROW_EXCEPTION(Norvane::DB::UpdateException(...)): the operation's signature, source
// file and line travel as Boost error information; handlers still catch UpdateException and
// read only the message.
#include <boost/throw_exception.hpp>
#include <string>

#include "foundation/sqlitepp/SqliteException.h"

namespace Norvane {
namespace DB {

// A read refused its argument or found a second row where one was expected.
class SelectException : public sqlitepp::SqliteException {
public:
    explicit SelectException(const std::string& message);
    ~SelectException() noexcept override;
};

// A write refused its id, or the row to update does not exist.
class UpdateException : public sqlitepp::SqliteException {
public:
    explicit UpdateException(const std::string& message);
    ~UpdateException() noexcept override;
};

}  // namespace DB
}  // namespace Norvane
