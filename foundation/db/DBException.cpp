/*
 * Both exception types pass their message unchanged to sqlitepp::SqliteException and add nothing
 * else; their destructors are defaulted.
 */
#include "foundation/db/DBException.h"

namespace Norvane {
namespace DB {

SelectException::SelectException(const std::string& message) : sqlitepp::SqliteException(message) {}
SelectException::~SelectException() noexcept = default;

UpdateException::UpdateException(const std::string& message) : sqlitepp::SqliteException(message) {}
UpdateException::~UpdateException() noexcept = default;

}  // namespace DB
}  // namespace Norvane
