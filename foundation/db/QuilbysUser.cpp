/*
 * Defines the groupware account row object's constructor, which sets every number to zero and
 * leaves every text empty.
 */
#include "foundation/db/QuilbysUser.h"

namespace Norvane {
namespace DB {

QuilbysUser::QuilbysUser()
    : _id(0),
      _usersId(0),
      _pvUserId(0),
      _loginId(),
      _password(),
      _name(),
      _mailAddress(),
      _rssId(),
      _stoken(),
      _authority(0) {}

QuilbysUser::~QuilbysUser() {}

}  // namespace DB
}  // namespace Norvane
