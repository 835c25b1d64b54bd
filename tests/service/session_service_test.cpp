// Login sessions through the session service.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <string>
#include <vector>

#include "foundation/service/SessionService.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/service/ServiceRoot.h"

namespace {

using Norvane::DB::Session;
using Norvane::Service::SessionService;

// Members are built in declaration order, so the service root exists before `_service` is made and
// outlives it.
class SessionServiceTest : public ::testing::Test {
protected:
    // Reads every session row in id order, each as its columns joined by "|"
    // (id|users_id|session_id|contents), so the tests can compare the whole table against exact
    // strings.
    std::vector<std::string> stored() {
        return storagetest::rows(_root.product("data/users/session"), "SELECT * FROM session ORDER BY id");
    }

    servicetest::ServiceRoot _root;
    SessionService _service;
};

// An unknown session id is answered with a row of id 0 and users id 0 that keeps the asked-for
// session id. Saving it inserts it as row 1, with its contents stored as a JSON object.
TEST_F(SessionServiceTest, UnknownSessionIdAnswersAnEmptyRowThatSavingInserts) {
    boost::shared_ptr<Session> session = _service.findBySessionId("cookie-value");
    EXPECT_EQ(0, session->getId());
    EXPECT_EQ(0, session->getUsersId());
    EXPECT_EQ("cookie-value", session->getSessionId());
    session->setUsersId(12);
    session->setContent("groupInfo", "[]");
    _service.save(*session);
    EXPECT_EQ(std::vector<std::string>{"1|12|cookie-value|{\"groupInfo\":\"[]\"}"}, stored());

    boost::shared_ptr<Session> again = _service.findBySessionId("cookie-value");
    EXPECT_EQ(1, again->getId());
    EXPECT_EQ("[]", again->getContent("groupInfo"));
}

// For a user without a session, the empty row carries the users id but no session id, so a session
// id is generated before the row is saved.
TEST_F(SessionServiceTest, UserWithoutSessionGetsAnEmptyRowWithItsUsersId) {
    boost::shared_ptr<Session> session = _service.findByUsersId(5);
    EXPECT_EQ(0, session->getId());
    EXPECT_EQ(5, session->getUsersId());
    EXPECT_EQ("", session->getSessionId());
    // The login: give it an id, insert, look it up again to learn its row id.
    session->generateSessionId();
    _service.save(*session);
    boost::shared_ptr<Session> stored = _service.findByUsersId(5);
    EXPECT_EQ(1, stored->getId());
    EXPECT_EQ(session->getSessionId(), stored->getSessionId());
    EXPECT_EQ(1, _service.findBySessionId(session->getSessionId())->getId());
}

// Saving with row id 0 inserts every time, so saving `first` twice gives rows 1 and 2, both with
// session id "a". The look-up then answers row 1, and saving that row updates it in place.
TEST_F(SessionServiceTest, SavingAStoredRowUpdatesItAndRemoveDeletesIt) {
    Session first;
    first.setUsersId(3);
    first.setSessionId("a");
    _service.save(first);
    _service.save(first);  // id 0 still: a second row
    boost::shared_ptr<Session> row = _service.findBySessionId("a");
    ASSERT_EQ(1, row->getId());
    row->setContent("k", "v");
    _service.save(*row);
    EXPECT_EQ((std::vector<std::string>{"1|3|a|{\"k\":\"v\"}", "2|3|a|{}"}), stored());
    _service.remove(1);
    EXPECT_EQ(std::vector<std::string>{"2|3|a|{}"}, stored());
    _service.remove(1);  // already gone: nothing happens
    EXPECT_EQ(std::vector<std::string>{"2|3|a|{}"}, stored());
}

// Every call here names a users id below 1, an empty session id, or row id 0 to remove. Each
// throws SqliteException before any storage is touched, which is checked by looking for the data
// directory afterwards. `remove(-1)` differs: it throws UpdateException with its own message.
TEST_F(SessionServiceTest, RefusalsComeBeforeAnyFileIsMade) {
    const std::vector<std::function<void()>> calls = {
        [&] { _service.findBySessionId(""); },
        [&] { _service.findByUsersId(0); },
        [&] { _service.findByUsersId(-7); },
        [&] { _service.remove(0); },
        [&] { _service.findOrCreateByUsersId(0); },
        [&] {
            // Row id 0 would take the insert path, but users id 0 is refused first.
            Session nobody;  // users id 0
            nobody.setSessionId("x");
            _service.save(nobody);
        },
        [&] {
            // Row id 4 would take the update path; the negative users id is refused before it.
            Session negative;
            negative.setUsersId(-1);
            negative.setId(4);
            _service.save(negative);
        },
    };
    for (const std::function<void()>& call : calls) {
        EXPECT_THROW(call(), sqlitepp::SqliteException);
    }
    EXPECT_FALSE(boost::filesystem::exists(_root.product("data")));
    try {
        _service.remove(-1);
        ADD_FAILURE() << "no exception";
    } catch (const Norvane::DB::UpdateException& e) {
        EXPECT_STREQ("Remove Invalid argment [id is null]", e.what());
    }
}

// Saving a row whose id has meanwhile been deleted raises UpdateException. It does not insert the
// row again, so the table stays empty.
TEST_F(SessionServiceTest, SavingASessionThatWasRemovedMeanwhileRaises) {
    Session mine;
    mine.setUsersId(3);
    mine.setSessionId("a");
    _service.save(mine);
    boost::shared_ptr<Session> row = _service.findBySessionId("a");
    ASSERT_EQ(1, row->getId());
    // A logout in another window removes the row; this request then keeps a nonce in it.
    _service.remove(1);
    row->setContent("oauth_nonce", "n-1");
    try {
        _service.save(*row);
        ADD_FAILURE() << "no exception";
    } catch (const Norvane::DB::UpdateException& e) {
        // "引数が不正です。" in Shift-JIS.
        EXPECT_EQ(std::string("\x88\xf8\x90\x94\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7\x81\x42"), e.what());
    }
    EXPECT_EQ(std::vector<std::string>{}, stored());
}

// The first call finds no row for users id 5, so it inserts one with a generated 36-character
// session id and answers it with row id 1. The second call finds that row, and users id 6 gets the
// next id, 2.
TEST_F(SessionServiceTest, FindOrCreateStoresOneSessionWithAnId) {
    boost::shared_ptr<Session> made = _service.findOrCreateByUsersId(5);
    EXPECT_EQ(1, made->getId());
    EXPECT_EQ(5, made->getUsersId());
    EXPECT_EQ(36u, made->getSessionId().size());
    boost::shared_ptr<Session> again = _service.findOrCreateByUsersId(5);
    EXPECT_EQ(1, again->getId());
    EXPECT_EQ(made->getSessionId(), again->getSessionId());
    EXPECT_EQ(1u, stored().size());
    EXPECT_EQ(2, _service.findOrCreateByUsersId(6)->getId());
}

}  // namespace
