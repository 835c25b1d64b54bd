/*
 * Builds an empty token row: ids 0 and every token text empty.
 */
#include "foundation/db/Auth.h"

namespace Norvane {
namespace DB {

Auth::Auth() : _id(0), _usersId(0), _accessToken(), _expiresIn(), _refreshToken(), _tokenType() {}

Auth::~Auth() {}

}  // namespace DB
}  // namespace Norvane
