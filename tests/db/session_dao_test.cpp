// The session table: login sessions with their contents kept as a JSON object of strings.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/StringUtil.h"
#include "foundation/db/SessionDAO.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using Norvane::DB::SelectException;
using Norvane::DB::Session;
using Norvane::DB::SessionDAO;
using Norvane::DB::UpdateException;

// setDatabase in SetUp opens or creates the session file. storedContents and insertRaw go around
// the DAO with plain SQL, so tests can read and plant contents text exactly.
class SessionDAOTest : public ::testing::Test {
protected:
    void SetUp() override {
        _path = _dir / "session";
        _dao.setDatabase(_path);
    }
    std::string storedContents(int id) {
        return storagetest::value(_path, "SELECT contents FROM session WHERE id=" + std::to_string(id));
    }
    // Values are pasted straight into the SQL text, so callers pass only strings without quote
    // marks.
    void insertRaw(int id, int usersId, const std::string& sessionId, const std::string& contents) {
        storagetest::exec(_path, "INSERT INTO session(id,users_id,session_id,contents) VALUES(" + std::to_string(id) +
                                     "," + std::to_string(usersId) + ",'" + sessionId + "','" + contents + "')");
    }

    testsupport::TempDir _dir;
    std::string _path;
    SessionDAO _dao;
};

// This DAO was never given a file, so the expected messages show that these argument checks throw
// before any connection is tried. Ids 0 and -2 are both refused by findByUsersId and by remove.
TEST(SessionDAORefusal, BadArgumentsAreRefusedBeforeAnyDatabaseWork) {
    SessionDAO dao;  // no file: database work would raise a ConnectionException
    try {
        dao.findBySessionId("");
        ADD_FAILURE();
    } catch (const SelectException& e) {
        EXPECT_STREQ("session_id is empty.", e.what());
    }
    for (int id : {0, -2}) {
        try {
            dao.findByUsersId(id);
            ADD_FAILURE();
        } catch (const SelectException& e) {
            EXPECT_STREQ("users_id is NULL.", e.what());
        }
        try {
            dao.remove(id);
            ADD_FAILURE();
        } catch (const UpdateException& e) {
            EXPECT_STREQ("Remove Invalid argment [id is null]", e.what());
        }
    }
}

// Contents are written as compact JSON with keys in ascending order and with quotes and
// backslashes escaped; an empty map gives "{}".
TEST_F(SessionDAOTest, ContentsAreStoredAsACompactJsonObjectOfStrings) {
    struct Case {
        Session::Contents contents;
        const char* json;
    };
    const std::vector<Case> cases = {
        {{}, "{}"},
        {{{"a", "b"}}, "{\"a\":\"b\"}"},
        // Ascending key order, quotes and reverse solidus escaped.
        {{{"z", "1"}, {"b", "say \"hi\"\\"}}, "{\"b\":\"say \\\"hi\\\"\\\\\",\"z\":\"1\"}"},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Session row;
        row.setUsersId(3);
        row.setSessionId("s" + std::to_string(id));
        row.setContents(c.contents);
        _dao.insert(row);
        // insert does not copy the new id back into the row. The loop counter predicts it instead:
        // 1, 2 and 3 for the three cases, since the table starts empty.
        EXPECT_EQ(0, row.getId());
        ++id;
        EXPECT_EQ(c.json, storedContents(id));
    }
}

// Each of these characters has a 0x5C trail byte in Shift_JIS, and the contents must still come
// back byte for byte. So must a value that is itself JSON text, a key in Shift_JIS, and newline,
// tab and slash characters.
TEST_F(SessionDAOTest, ContentsComeBackUnchangedIncludingShiftJisWithBackslashTrailBytes) {
    // ソ 表 能 十: the second byte of each is 0x5C, the JSON escape character.
    const std::string japanese = utf8ToMs932("ソ表能十");
    Session row;
    row.setUsersId(8);
    row.setSessionId("abc");
    row.setContent("groupInfo", "[{\"id\":1,\"name\":\"" + japanese + "\"}]");
    row.setContent(japanese, "line\nbreak\ttab/slash");
    _dao.insert(row);
    boost::shared_ptr<Session> found = _dao.findBySessionId("abc");
    EXPECT_EQ(1, found->getId());
    EXPECT_EQ(8, found->getUsersId());
    EXPECT_EQ(row.getContents(), found->getContents());
}

// On read only string members are kept. Number, object, boolean and null members are silently
// dropped, and both finds do the same.
TEST_F(SessionDAOTest, MembersThatAreNotStringsAreDroppedOnRead) {
    insertRaw(1, 4, "x", "{\"a\":\"b\",\"n\":5,\"o\":{\"k\":\"v\"},\"t\":true,\"z\":null}");
    const Session::Contents expected = {{"a", "b"}};
    EXPECT_EQ(expected, _dao.findBySessionId("x")->getContents());
    EXPECT_EQ(expected, _dao.findByUsersId(4)->getContents());
}

// A root that is an array or a string throws with "root is not object.", while truncated JSON
// throws with the parser's own non-empty text. Neither find may change the stored row.
TEST_F(SessionDAOTest, ContentsThatAreNotAJsonObjectMakeBothFindsThrow) {
    struct Case {
        const char* contents;
        const char* message;  // empty: the parser's own text, whatever it says
    };
    // Case n gets id n, users_id 100 + n and session_id "sid" + n, so each case's finds match only
    // its own row.
    const std::vector<Case> cases = {{"[]", "root is not object."}, {"\"text\"", "root is not object."}, {"{\"a\":", ""}};
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        ++id;
        insertRaw(id, 100 + id, "sid" + std::to_string(id), c.contents);
        // The lambdas capture id by reference and run in the same iteration, so they use the
        // current case's id.
        const std::vector<std::function<void()>> finds = {
            [&] { _dao.findBySessionId("sid" + std::to_string(id)); },
            [&] { _dao.findByUsersId(100 + id); },
        };
        for (const std::function<void()>& find : finds) {
            try {
                find();
                ADD_FAILURE() << "no exception";
            } catch (const Norvane::Exception& e) {
                if (*c.message != '\0') {
                    EXPECT_EQ(c.message, e._message);
                } else {
                    EXPECT_FALSE(e._message.empty());
                }
            }
        }
        // The row stays as it was.
        EXPECT_EQ(c.contents, storedContents(id));
    }
}

// "Oldest" means lowest id, not first inserted: id 3 beats id 7 for users_id 5, and id 4 beats id
// 9 for "dup".
TEST_F(SessionDAOTest, FindsAnswerTheOldestMatchingRowOrAnEmptyRow) {
    insertRaw(7, 5, "newer", "{}");
    insertRaw(3, 5, "older", "{}");
    insertRaw(4, 6, "dup", "{\"n\":\"first\"}");
    insertRaw(9, 6, "dup", "{\"n\":\"second\"}");
    EXPECT_EQ("older", _dao.findByUsersId(5)->getSessionId());
    EXPECT_EQ("first", _dao.findBySessionId("dup")->getContent("n"));

    boost::shared_ptr<Session> none = _dao.findBySessionId("nothing");
    // A find with no match returns a real object with zero or empty fields, never a null pointer.
    ASSERT_TRUE(none);
    EXPECT_EQ(0, none->getId());
    EXPECT_EQ(0, none->getUsersId());
    EXPECT_EQ("", none->getSessionId());
    EXPECT_EQ(0, _dao.findByUsersId(99)->getId());
}

// update rewrites users_id, session_id and contents of the row with that id and leaves row 2
// alone. The rows helper joins columns with '|', and remove(1) deletes only id 1.
TEST_F(SessionDAOTest, UpdateRewritesTheRowAndRemoveDeletesIt) {
    insertRaw(1, 5, "one", "{}");
    insertRaw(2, 6, "two", "{}");
    boost::shared_ptr<Session> row = _dao.findBySessionId("one");
    row->setUsersId(9);
    row->setSessionId("renamed");
    row->setContent("k", "v");
    _dao.update(*row);
    EXPECT_EQ((std::vector<std::string>{"1|9|renamed|{\"k\":\"v\"}", "2|6|two|{}"}),
              storagetest::rows(_path, "SELECT * FROM session ORDER BY id"));
    _dao.remove(1);
    EXPECT_EQ(std::vector<std::string>{"2|6|two|{}"}, storagetest::rows(_path, "SELECT * FROM session"));
}

// The 200 ids must all be distinct and each must be 36 characters: hyphens at 8, 13, 18 and 23,
// lower-case hex everywhere else.
TEST(SessionId, IsARandomVersion4UuidInLowerCaseText) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        Session session;
        session.generateSessionId();
        const std::string& id = session.getSessionId();
        ASSERT_EQ(36u, id.size()) << id;
        for (std::size_t p = 0; p < id.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                ASSERT_EQ('-', id[p]) << id;
            } else {
                ASSERT_TRUE((id[p] >= '0' && id[p] <= '9') || (id[p] >= 'a' && id[p] <= 'f')) << id;
            }
        }
        // The '4' at index 14 is the version nibble. Index 19 must be 8, 9, a or b, the variant
        // nibble whose top two bits are 10.
        EXPECT_EQ('4', id[14]) << id;
        EXPECT_NE(std::string::npos, std::string("89ab").find(id[19])) << id;
        seen.insert(id);
    }
    EXPECT_EQ(200u, seen.size());
}

}  // namespace
