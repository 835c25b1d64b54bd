#pragma once
// The contents of a new user's database files, made in memory by the DAOs themselves (their
// CREATE TABLE texts and, for the user file, their INSERT), so that the import can write many
// users' files at once without a journal and flush them together.
//
// A new user's files are those that the per-operation import leaves: calendar, calendar_link
// and palvex_user with their empty tables, and user with its table and the one row of status
// 10 and the user's users id. The three empty files are the same for every user and are made
// once; the user file is made per user from one in-memory database whose row gets the users
// id. Each image is a whole SQLite database file, as SQLite itself would write it to disk.
#include <string>

#include "foundation/db/UserDAO.h"

namespace Norvane {
namespace DB {

class NewUserFileImages {
public:
    // Makes the images. Failures: the sqlitepp exceptions.
    NewUserFileImages();
    NewUserFileImages(const NewUserFileImages&) = delete;
    NewUserFileImages& operator=(const NewUserFileImages&) = delete;

    const std::string& calendar() const { return _calendar; }
    const std::string& calendarLink() const { return _calendarLink; }
    const std::string& palvexUser() const { return _palvexUser; }
    // The user file of `usersId`: the table user with the row (status 10, users_id usersId,
    // the other columns as a new row object leaves them).
    std::string user(int usersId);

private:
    std::string _calendar;
    std::string _calendarLink;
    std::string _palvexUser;
    UserDAO _user;  // on an in-memory database holding the one row
    std::unique_ptr<sqlitepp::SqliteStatement> _setUsersId;
};

}  // namespace DB
}  // namespace Norvane
