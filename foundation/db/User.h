#pragma once
// A user's calendar target (table "user" in P/data/users/(id)/user): the CalDAV address (for
// Google, the Google CalDAV address that holds the calendar id), the CalDAV account and
// password, and how the calendar is reached and authorised. The row with status 10 is the one
// this program reads and creates.
#include <string>

#include "foundation/db/AbstractBaseEntity.h"

namespace Norvane {
namespace DB {

class User : public AbstractBaseEntity {
public:
    // The status of the row that this program reads and creates.
    static constexpr int STATUS_ACTIVE = 10;

    User();
    ~User() override;

    int getId() const { return _id; }
    void setId(int id) { _id = id; }
    int getStatus() const { return _status; }
    void setStatus(int status) { _status = status; }
    int getUsersId() const { return _usersId; }
    void setUsersId(int usersId) { _usersId = usersId; }
    const std::string& getCalendarUrl() const { return _calendarUrl; }
    void setCalendarUrl(const std::string& url) { _calendarUrl = url; }
    int getCalendarAuthType() const { return _calendarAuthType; }
    void setCalendarAuthType(int type) { _calendarAuthType = type; }
    int getVersionNo() const { return _versionNo; }
    void setVersionNo(int versionNo) { _versionNo = versionNo; }
    const std::string& getCalendarId() const { return _calendarId; }
    void setCalendarId(const std::string& calendarId) { _calendarId = calendarId; }
    const std::string& getCalendarPassword() const { return _calendarPassword; }
    void setCalendarPassword(const std::string& password) { _calendarPassword = password; }

    // The Google calendar id held in calendar_url (the whole address must be a Google CalDAV
    // address, old form or version 2), or an empty text.
    std::string getGoogleCalendarId() const;
    // The version 2 address of getGoogleCalendarId(), or an empty text when that is empty.
    std::string getGoogleCalendarUrl() const;
    // calendar_url becomes the version 2 address of the calendar `id` (not escaped).
    void setGoogleCalendarId(const std::string& id);

private:
    int _id;
    int _status;
    int _usersId;
    std::string _calendarUrl;
    int _calendarAuthType;
    int _versionNo;
    std::string _calendarId;
    std::string _calendarPassword;
};

}  // namespace DB
}  // namespace Norvane
