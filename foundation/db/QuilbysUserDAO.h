#pragma once
// The table "palvex_user" of one user's file P/data/users/(id)/palvex_user: the groupware
// account. The password column holds the escaped cipher form (encryptString with the key text
// PASSWORD_CIPHER_KEY of section SETTINGS of the settings file, zero bytes escaped); the
// synchronisation service reads it with the same key.
#include <boost/shared_ptr.hpp>
#include <string>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/QuilbysUser.h"

namespace Norvane {
namespace DB {

class QuilbysUserDAO : public AbstractBaseDAO {
public:
    // Settings key of the password cipher (section SETTINGS).
    static const char* const KEY_PASSWORD_CIPHER_KEY;

    std::string createTableSql() const override;
    std::string tableName() const override;

    // Insert and update encipher the password; a key text shorter than 16 bytes, or a
    // password whose stored form would not read back the same, throws Norvane::Exception
    // before anything is written.
    void insert(const QuilbysUser& row);
    // Updates the row with the row object's id (no existence check).
    void update(const QuilbysUser& row);
    // The user's first row with the password deciphered, or an empty row.
    // Users id below 1: SelectException "ID IS NULL".
    boost::shared_ptr<QuilbysUser> findByUsersId(int usersId);

    // The key text from the settings file (empty when missing).
    static std::string cipherKey();
};

}  // namespace DB
}  // namespace Norvane
