// The user and organization requests (action and parameters) and what their answers give.
#include <gtest/gtest.h>

#include "groupware/PalvexAPIGroupsInfoRequest.h"
#include "groupware/PalvexAPIGroupsInfoResponse.h"
#include "groupware/PalvexAPIUserInfoRequest.h"
#include "groupware/PalvexAPIUserInfoResponse.h"
#include "groupware/PalvexAPIUsersCountRequest.h"
#include "groupware/PalvexAPIUsersCountResponse.h"
#include "groupware/PalvexAPIUsersInfoRequest.h"
#include "groupware/PalvexAPIUsersInfoResponse.h"
#include "groupware/PalvexAPIVersionsCommonResponse.h"
#include "tests/groupware/GroupwareFixture.h"

using namespace Norvane::API;
using Norvane::Entity::VeltUser;
using groupwaretest::sjis;

namespace {

// Wraps a returns payload in a SOAP 1.2 envelope. The response element is named after the action
// plus "Response", in the base namespace the parsers expect. For example, action
// "BaseGetUsersById" yields base:BaseGetUsersByIdResponse.
std::string answer(const std::string& action, const std::string& returns) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">\r\n <soap:Body>\r\n  <base:" +
           action + "Response xmlns:base=\"http://wsdl.palvex.jp/base/2008\">\r\n   <returns>" + returns +
           "</returns>\r\n  </base:" + action + "Response>\r\n </soap:Body>\r\n</soap:Envelope>\r\n";
}

// The `parameters` element of a built request, as written.
std::string parametersOf(PalvexAPIBaseRequest& request) {
    // The body only exists once build has run, so build must come before getBody.
    request.build();
    const std::string& body = request.getBody();
    const std::size_t start = body.find("<parameters");
    const std::size_t end = body.find("</parameters>");
    // An empty parameters element is written self-closing, so without a closing tag the text is
    // cut at the end of its line. Otherwise the cut runs through "</parameters>", whose 13
    // characters are added to end.
    if (end == std::string::npos) return body.substr(start, body.find('\n', start) - start);
    return body.substr(start, end + 13 - start);
}

class Requests : public ::testing::Test {
protected:
    void SetUp() override { tree.writeSettings({}); }
    groupwaretest::InstallTree tree;
    VeltUser account;
};

}  // namespace

TEST_F(Requests, UsersCountActionByGroupId) {
    // An empty group id, "all" and "0" ask for every user's version with no parameters. Any other
    // value is sent as an organization id. That includes "ALL" in capitals, so the comparison with
    // "all" is case-sensitive.
    struct Case {
        std::string groupId, action, parameters;
    } cases[] = {
        {"", "BaseGetUserVersions", "<parameters xmlns=\"\"/>"},
        {"all", "BaseGetUserVersions", "<parameters xmlns=\"\"/>"},
        {"0", "BaseGetUserVersions", "<parameters xmlns=\"\"/>"},
        {"12", "BaseGetOrganizationsById",
         "<parameters xmlns=\"\">\n\t\t\t\t<organization_id>12</organization_id>\n\t\t\t</parameters>"},
        {"ALL", "BaseGetOrganizationsById",
         "<parameters xmlns=\"\">\n\t\t\t\t<organization_id>ALL</organization_id>\n\t\t\t</parameters>"},
    };
    for (const Case& c : cases) {
        PalvexAPIUsersCountRequest request(account, c.groupId);
        EXPECT_EQ(c.action, request.getAction()) << c.groupId;
        EXPECT_EQ(c.parameters, parametersOf(request)) << c.groupId;
        // The action stored under the "action" key must agree with getAction for every case.
        EXPECT_EQ(c.action, request.get("action"));
    }
}

TEST_F(Requests, IdListsAreSentInOrder) {
    // Ids are written as given, neither sorted nor checked: the order 3, 1 survives and the
    // non-numeric "x" is still sent.
    PalvexAPIUsersInfoRequest users(account, {"3", "1", "x"});
    EXPECT_EQ("BaseGetUsersById", users.getAction());
    EXPECT_EQ("<parameters xmlns=\"\">\n\t\t\t\t<user_id>3</user_id>\n\t\t\t\t<user_id>1</user_id>\n"
              "\t\t\t\t<user_id>x</user_id>\n\t\t\t</parameters>",
              parametersOf(users));
    // An empty id list gives the same self-closing form as the all-users count request.
    PalvexAPIUsersInfoRequest none(account, {});
    EXPECT_EQ("<parameters xmlns=\"\"/>", parametersOf(none));
    PalvexAPIGroupsInfoRequest groups(account, {"2", "1"});
    EXPECT_EQ("BaseGetOrganizationsById", groups.getAction());
    EXPECT_EQ("<parameters xmlns=\"\">\n\t\t\t\t<organization_id>2</organization_id>\n"
              "\t\t\t\t<organization_id>1</organization_id>\n\t\t\t</parameters>",
              parametersOf(groups));
    PalvexAPIUserInfoRequest one(account, "7");
    EXPECT_EQ("<parameters xmlns=\"\">\n\t\t\t\t<user_id>7</user_id>\n\t\t\t</parameters>", parametersOf(one));
}

TEST_F(Requests, UsersAnswerGivesEveryChild) {
    PalvexAPIUsersInfoResponse response;
    // The answer holds a user with an organization child, a user with an unrelated child and a
    // `person` element. All three are counted and read, so children are not filtered by element
    // name.
    response.parse(answer("BaseGetUsersById",
                          "<user key=\"1\" name=\"佐藤\"><organization id=\"1\"/></user>"
                          "<user key=\"2\" name=\"b\"><other/></user>"
                          "<person key=\"3\"/>"));
    ASSERT_EQ("ok", response._result);
    ASSERT_EQ(3, response._count);
    ASSERT_EQ(3u, response._users.size());
    EXPECT_EQ("1", response._users[0]._id);
    EXPECT_EQ("佐藤", response._users[0]._name);  // kept in UTF-8
    // _inOrganization is true only for a user with an organization child; the `other` child leaves
    // it false.
    EXPECT_TRUE(response._users[0]._inOrganization);
    EXPECT_FALSE(response._users[1]._inOrganization);
    EXPECT_EQ("3", response._users[2]._id);
    // A missing name attribute reads as an empty string, not as a failure.
    EXPECT_EQ("", response._users[2]._name);

    PalvexAPIUsersInfoResponse empty;
    // An empty returns element is still a successful answer, with a count of zero.
    empty.parse(answer("BaseGetUsersById", ""));
    EXPECT_EQ("ok", empty._result);
    EXPECT_EQ(0, empty._count);
}

TEST_F(Requests, OrganizationsAnswerCountsMembers) {
    PalvexAPIGroupsInfoResponse response;
    // Only user children are counted, across every members element of an organization. Three plus
    // one gives "4", and the group child is ignored.
    response.parse(answer("BaseGetOrganizationsById",
                          "<organization key=\"1\" version=\"1\" name=\"本社\">"
                          "<members><user id=\"1\"/><user id=\"2\"/><user id=\"3\"/><group id=\"9\"/></members>"
                          "<members><user id=\"4\"/></members></organization>"
                          "<organization key=\"2\" name=\"empty\"/>"));
    ASSERT_EQ("ok", response._result);
    ASSERT_EQ(2u, response._groups.size());
    EXPECT_EQ("1", response._groups[0]._id);
    EXPECT_EQ("本社", response._groups[0]._name);
    EXPECT_EQ("4", response._groups[0]._memberCount);
    EXPECT_EQ("", response._groups[0]._parent);
    EXPECT_TRUE(response._groups[0]._children.empty());
    // An organization without members reports "0", not an empty string.
    EXPECT_EQ("0", response._groups[1]._memberCount);
}

TEST_F(Requests, UsersCountAnswers) {
    PalvexAPIUsersCountResponse versions;
    // Each user_item's id is collected in document order, whether or not it has a version
    // attribute. The count is the number of ids.
    versions.parse(answer("BaseGetUserVersions", "<user_item id=\"5\" version=\"1\"/><user_item id=\"2\"/>"));
    EXPECT_EQ("ok", versions._result);
    EXPECT_EQ(2, versions._count);
    EXPECT_EQ((std::vector<std::string>{"5", "2"}), versions._ids);

    PalvexAPIUsersCountResponse none;
    none.parse(answer("BaseGetUserVersions", ""));
    EXPECT_EQ("ok", none._result);
    EXPECT_EQ(0, none._count);
    EXPECT_TRUE(none._ids.empty());

    // Only the first organization's members count.
    PalvexAPIUsersCountResponse organization;
    // Users 2 and 3 are taken from key 2, while user 9 under key 3 is left out.
    organization.parse(answer("BaseGetOrganizationsById",
                              "<organization key=\"2\"><members><user id=\"2\"/><user id=\"3\"/></members>"
                              "</organization><organization key=\"3\"><members><user id=\"9\"/></members>"
                              "</organization>"));
    EXPECT_EQ("ok", organization._result);
    EXPECT_EQ((std::vector<std::string>{"2", "3"}), organization._ids);

    PalvexAPIUsersCountResponse withoutMembers;
    // An organization without a members element is still ok, with a count of zero.
    withoutMembers.parse(answer("BaseGetOrganizationsById", "<organization key=\"2\"/>"));
    EXPECT_EQ("ok", withoutMembers._result);
    EXPECT_EQ(0, withoutMembers._count);

    PalvexAPIUsersCountResponse unknown;
    // For the organization action an empty returns is a failure. This differs from the versions
    // action, where empty returns is ok with zero.
    unknown.parse(answer("BaseGetOrganizationsById", ""));
    EXPECT_EQ("ng", unknown._result);
}

TEST_F(Requests, VersionsAnswerCollectsItemsAtAnyDepth) {
    PalvexAPIVersionsCommonResponse response("organization_item", "id");
    response.parse(answer("BaseGetOrganizationVersions",
                          "<organization_item id=\"1\"><organization_item id=\"1a\"/></organization_item>"
                          "<wrapper><organization_item id=\"2\"/></wrapper><user_item id=\"x\"/>"
                          "<organization_item/>"));
    EXPECT_EQ("ok", response._result);
    EXPECT_EQ((std::vector<std::string>{"1", "1a", "2", ""}), response._ids);
}

TEST_F(Requests, AdministratorRule) {
    // Two users are returned each time. Only the first one's name and login name decide the
    // answer. The "sato2" case shows this: it answers "0" although the second user's login is
    // "sato".
    struct Case {
        const char* administrators;  // nullptr: no setting
        std::string loginName;       // UTF-8 as the groupware sends it
        const char* expected;
    } cases[] = {
        {"sato,suzuki", "sato", "1"},
        {"sato,suzuki", "suzuki", "1"},
        {"sato, suzuki", "suzuki", "0"},  // entries are not trimmed
        {"sato,,suzuki", "suzuki", "1"},
        {"Sato", "sato", "0"},            // case-sensitive
        {"sato", "sato2", "0"},
        {"", "sato", "0"},
        {nullptr, "sato", "0"},
        {",", "", "0"},                    // empty entries name nobody
        {"高橋表ソ能,x", "高橋表ソ能", "1"},  // compared in Shift-JIS
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> settings;
        // The setting is stored Shift-JIS encoded while login names arrive in UTF-8. The last case
        // checks that a non-ASCII name still matches across the two encodings.
        if (c.administrators != nullptr) settings["ADMINISTRATORS"] = sjis(c.administrators);
        tree.writeSettings(settings);
        PalvexAPIUserInfoResponse response;
        response.parse(answer("BaseGetUsersById", "<user key=\"1\" name=\"n\" login_name=\"" + c.loginName +
                                                      "\"/><user key=\"2\" name=\"second\" login_name=\"sato\"/>"));
        ASSERT_EQ("ok", response._result);
        EXPECT_EQ("n", response._name);
        // _administrator is a string, "1" or "0", rather than a bool.
        EXPECT_EQ(c.expected, response._administrator)
            << (c.administrators ? c.administrators : "(none)") << " / " << c.loginName;
    }

    PalvexAPIUserInfoResponse missing;
    // An answer without any user fails with the fixed parse-failure message in Shift-JIS.
    missing.parse(answer("BaseGetUsersById", ""));
    EXPECT_EQ("ng", missing._result);
    EXPECT_EQ(sjis("レスポンスXMLの解析に失敗しました"), missing._errorMessage);
}
