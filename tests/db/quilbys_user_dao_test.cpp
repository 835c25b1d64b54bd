// The groupware account: table "palvex_user" with the password enciphered in the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Cipher.h"
#include "foundation/Exception.h"
#include "foundation/db/DBException.h"
#include "foundation/db/QuilbysUser.h"
#include "foundation/db/QuilbysUserDAO.h"
#include "tests/db/StorageTestSupport.h"

namespace {

using Norvane::DB::QuilbysUser;
using Norvane::DB::QuilbysUserDAO;
using Norvane::DB::SelectException;

// Each test constructs its own fixture, so its InstallTree and DAO are new, and the palvex_user
// file under that tree holds only the rows the test itself inserts.
class QuilbysUserDaoTest : public ::testing::Test {
protected:
    // The key is not taken from the settings here: AMissingOrShortKeyRefusesToStoreAPassword
    // rewrites the ini only after this call and still expects the insert to throw.
    void SetUp() override { dao.setDatabase(path()); }
    std::string path() const { return tree.root() + "/palvex_user"; }
    // Reads the column with plain SQL, so the test sees the text as it lies in the file, not the
    // value the DAO deciphers; at(0) throws std::out_of_range if the table has no row.
    std::string storedPassword() const {
        return storagetest::rows(path(), "SELECT password FROM palvex_user ORDER BY id LIMIT 1").at(0);
    }

    // Every column is filled, so the round trip checks each getter. Tests change only the password
    // (and once the login id), and users_id stays 7 so findByUsersId(7) finds the row.
    static QuilbysUser account(const std::string& password) {
        QuilbysUser row;
        row.setUsersId(7);
        row.setPvUserId(1234);
        row.setLoginId("sato");
        row.setPassword(password);
        row.setName("Sato");
        row.setMailAddress("sato@example.test");
        row.setRssId("rss");
        row.setStoken("tok");
        row.setAuthority(QuilbysUser::AUTHORITY_ADMINISTRATOR);
        return row;
    }

    // The counter-mode key stream of the test key: plain text equal to it enciphers to zeros.
    static std::string keyStream(std::size_t length) {
        // The false flag gives the raw cipher bytes, while the true flag used in the first test
        // gives the escaped form that lands in the file.
        return encryptString(storagetest::kCipherKey, std::string(length, '\0'), false);
    }

    storagetest::InstallTree tree;
    QuilbysUserDAO dao;
};

// The stored text must equal the escaped cipher of the password, and a find must give back the
// plain password and every other column as it was set.
TEST_F(QuilbysUserDaoTest, PasswordIsEncipheredInTheFileAndPlainInTheRow) {
    dao.insert(account("s3cret!"));
    // The file holds the escaped cipher form that the synchronisation service reads.
    EXPECT_EQ(encryptString(storagetest::kCipherKey, "s3cret!", true), storedPassword());
    EXPECT_NE("s3cret!", storedPassword());

    boost::shared_ptr<QuilbysUser> found = dao.findByUsersId(7);
    EXPECT_EQ(1, found->getId());
    EXPECT_EQ(7, found->getUsersId());
    EXPECT_EQ(1234, found->getPvUserId());
    EXPECT_EQ("sato", found->getLoginId());
    EXPECT_EQ("s3cret!", found->getPassword());
    EXPECT_EQ("Sato", found->getName());
    EXPECT_EQ("sato@example.test", found->getMailAddress());
    EXPECT_EQ("rss", found->getRssId());
    EXPECT_EQ("tok", found->getStoken());
    EXPECT_EQ(2, found->getAuthority());
}

TEST_F(QuilbysUserDaoTest, UpdateEnciphersAgainAndEmptyPasswordStaysEmpty) {
    dao.insert(account("first"));
    // The copy keeps the id that find returned, which update uses to pick the row. An empty
    // password must be stored as empty text, and the name change shows that the same update call
    // writes the other columns too.
    QuilbysUser row = *dao.findByUsersId(7);
    row.setPassword("");
    row.setName("Renamed");
    dao.update(row);
    EXPECT_EQ("", storedPassword());
    EXPECT_EQ("", dao.findByUsersId(7)->getPassword());
    EXPECT_EQ("Renamed", dao.findByUsersId(7)->getName());
}

// In counter mode each cipher byte is plain byte XOR key-stream byte, so setting byte 2 to the
// key-stream byte k gives k ^ k = 0 there.
TEST_F(QuilbysUserDaoTest, AZeroByteOfTheCipherIsStoredEscapedAndReadsBack) {
    // The third byte of this password enciphers to a zero byte.
    std::string password = "pw#xyz";
    password[2] = keyStream(6)[2];
    const std::string cipher = encryptString(storagetest::kCipherKey, password, false);
    ASSERT_EQ('\0', cipher[2]);
    // This cipher must count as escape-safe; otherwise the insert would be refused, as in the next
    // test.
    ASSERT_TRUE(isEscapeSafe(cipher));

    dao.insert(account(password));
    const std::string stored = storedPassword();
    // No raw NUL may reach the file: the zero byte is written as the two characters backslash and
    // '0' at offsets 2 and 3, and a find turns them back into the original password.
    EXPECT_EQ(std::string::npos, stored.find('\0'));
    EXPECT_EQ("\\0", stored.substr(2, 2));
    EXPECT_EQ(password, dao.findByUsersId(7)->getPassword());
}

TEST_F(QuilbysUserDaoTest, APasswordThatWouldReadBackWrongIsRefusedAndNothingIsStored) {
    // Cipher bytes 1 and 2 become backslash and digit zero: the stored form cannot carry them.
    const std::string stream = keyStream(4);
    std::string password = "abcd";
    // The cipher byte is stream[1] ^ password[1] = stream[1] ^ stream[1] ^ '\\' = '\\', and the
    // same step gives '0' at index 2. The raw cipher then already holds backslash-zero, which
    // reading would turn into a single zero byte.
    password[1] = static_cast<char>(stream[1] ^ '\\');
    password[2] = static_cast<char>(stream[2] ^ '0');
    ASSERT_FALSE(isEscapeSafe(encryptString(storagetest::kCipherKey, password, false)));

    EXPECT_THROW(dao.insert(account(password)), Norvane::Exception);
    // The refused insert must leave no row behind.
    EXPECT_TRUE(storagetest::rows(path(), "SELECT * FROM palvex_user").empty());
}

TEST_F(QuilbysUserDaoTest, AMissingOrShortKeyRefusesToStoreAPassword) {
    // One ini has a key that is too short and the other has no key at all; each must make the
    // insert throw.
    for (const char* ini : {"[SETTINGS]\nPASSWORD_CIPHER_KEY=short\n", "[SETTINGS]\n"}) {
        SCOPED_TRACE(ini);
        tree.writeIni(ini);
        EXPECT_THROW(dao.insert(account("secret")), Norvane::Exception);
    }
    EXPECT_TRUE(storagetest::rows(path(), "SELECT * FROM palvex_user").empty());
    // Besides leaving no row, the refused inserts must leave the file passing writeLockFree.
    EXPECT_TRUE(storagetest::writeLockFree(path()));
}

// Both rows carry users_id 7, and the first one inserted ("sato") must win. An unknown users_id
// gives a non-null row whose id, users_id and password are all empty or zero.
TEST_F(QuilbysUserDaoTest, FindAnswersTheOldestRowOrAnEmptyOneAndRefusesIdsBelow1) {
    dao.insert(account("one"));
    QuilbysUser second = account("two");
    second.setLoginId("second");
    dao.insert(second);
    EXPECT_EQ("sato", dao.findByUsersId(7)->getLoginId());

    boost::shared_ptr<QuilbysUser> none = dao.findByUsersId(8);
    EXPECT_EQ(0, none->getId());
    EXPECT_EQ(0, none->getUsersId());
    EXPECT_EQ("", none->getPassword());

    // Any id below 1 must throw SelectException with exactly this text.
    for (int id : {0, -1}) {
        try {
            dao.findByUsersId(id);
            ADD_FAILURE() << "no exception for " << id;
        } catch (const SelectException& e) {
            EXPECT_STREQ("ID IS NULL", e.what());
        }
    }
}

}  // namespace
