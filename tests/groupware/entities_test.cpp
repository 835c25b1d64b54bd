// The groupware user and organization entities: the organization's JSON form for the pages,
// and the account's status checks against the local users table.
#include <gtest/gtest.h>

#include "foundation/db/DBException.h"
#include "foundation/service/ServiceManager.h"
#include "groupware/VeltGroup.h"
#include "groupware/VeltUser.h"
#include "tests/groupware/GroupwareFixture.h"

using Norvane::Entity::VeltGroup;
using Norvane::Entity::VeltUser;
using groupwaretest::sjis;

namespace {

VeltGroup group(const std::string& id, const std::string& name) {
    VeltGroup g;
    g._id = id;
    g._name = name;
    return g;
}

}  // namespace

TEST(VeltGroupJson, EscapesAndConverts) {
    struct Case {
        std::string id, name, expected;
    } cases[] = {
        {"1", "plain", "{\"id\":\"1\",\"name\":\"plain\",\"children\":[]}"},
        {"2", "say \"hi\"", "{\"id\":\"2\",\"name\":\"say \\\"hi\\\"\",\"children\":[]}"},
        {"3", "a\\b", "{\"id\":\"3\",\"name\":\"a\\\\b\",\"children\":[]}"},
        {"4", "line\nbreak", "{\"id\":\"4\",\"name\":\"line\\u000abreak\",\"children\":[]}"},
        {"x\"y", "", "{\"id\":\"x\\\"y\",\"name\":\"\",\"children\":[]}"},
        // Characters whose second Shift-JIS byte is a backslash stay two bytes, unescaped
        // (表 95 5C, ソ 83 5C, 能 94 5C, 十 8F 5C).
        {"5", "表ソ能十", "{\"id\":\"5\",\"name\":\"\x95\x5c\x83\x5c\x94\x5c\x8f\x5c\",\"children\":[]}"},
        // DEL, a legal XML character, reads back as DEL (the program holds it as 0x1C); a CR in
        // an id stays a CR; markup characters are escaped for a JSON placed in a page.
        {"6", "del\x7f", "{\"id\":\"6\",\"name\":\"del\\u007f\",\"children\":[]}"},
        {"9\r9", "<b>&", "{\"id\":\"9\\u000d9\",\"name\":\"\\u003cb\\u003e\\u0026\",\"children\":[]}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, group(c.id, c.name).toJson()) << c.name;
    }
}

TEST(VeltGroupJson, NestsChildrenInListOrder) {
    VeltGroup root = group("1", "root");
    VeltGroup first = group("2", "first");
    first._children.push_back(group("4", "grandchild"));
    root._children.push_back(first);
    root._children.push_back(group("3", "second"));
    EXPECT_EQ(
        "{\"id\":\"1\",\"name\":\"root\",\"children\":["
        "{\"id\":\"2\",\"name\":\"first\",\"children\":[{\"id\":\"4\",\"name\":\"grandchild\",\"children\":[]}]},"
        "{\"id\":\"3\",\"name\":\"second\",\"children\":[]}]}",
        root.toJson());

    // A copy is deep: changing it leaves the original alone.
    VeltGroup copy = root;
    copy._children[0]._children[0]._name = "changed";
    EXPECT_EQ("grandchild", root._children[0]._children[0]._name);
}

TEST(VeltUserEntity, NewUserHasNoLocalRow) {
    VeltUser user;
    EXPECT_EQ(-1, user._usersId);
    EXPECT_FALSE(user._inOrganization);
    EXPECT_TRUE(user._id.empty() && user._name.empty() && user._administrator.empty());
}

class VeltUserStatus : public ::testing::Test {
protected:
    void SetUp() override { tree.writeSettings({}); }
    int addUsersRow(int velUserId, int status) {
        return Norvane::Service::ServiceManager::instance().userService.registerUsers(velUserId, status)->getId();
    }
    int statusOf(int usersId) {
        return Norvane::Service::ServiceManager::instance().userService.getUsers(usersId)->getStatus();
    }
    groupwaretest::InstallTree tree;
};

TEST_F(VeltUserStatus, WithoutLocalIdTheLookupIsRefused) {
    VeltUser user;  // users id -1
    try {
        user.hasStatus(0);
        FAIL() << "no exception";
    } catch (const Norvane::DB::SelectException& e) {
        EXPECT_EQ("ID IS NULL", std::string(e.getMessage()));
    }
    EXPECT_THROW(user.updateStatus(21), Norvane::DB::SelectException);
}

TEST_F(VeltUserStatus, ReadsAndWritesTheUsersRow) {
    VeltUser user;
    user._usersId = addUsersRow(101, 20);
    EXPECT_TRUE(user.hasStatus(20));
    EXPECT_FALSE(user.hasStatus(21));

    EXPECT_TRUE(user.updateStatus(21));
    EXPECT_EQ(21, statusOf(user._usersId));
    EXPECT_TRUE(user.hasStatus(21));

    // A status listed as one to keep is not overwritten.
    EXPECT_TRUE(user.updateStatus(20, {0, 21}));
    EXPECT_EQ(21, statusOf(user._usersId));
}

TEST_F(VeltUserStatus, MissingRowAnswersFalseAndLogs) {
    VeltUser user;
    user._usersId = 77;
    EXPECT_FALSE(user.hasStatus(0));
    EXPECT_FALSE(user.updateStatus(21));
    EXPECT_NE(std::string::npos, tree.logText().find(sjis("USERSID[77] ユーザアカウントの取得が失敗しました")));
    EXPECT_EQ(0, Norvane::Service::ServiceManager::instance().userService.getUsers(77)->getId());
}
