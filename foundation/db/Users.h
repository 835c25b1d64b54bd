#pragma once
// A row of the users table (file P/data/users/users): one groupware user known to the
// product, with the synchronisation status and trigger that the synchronisation service obeys.
//
// status: below 10 switched off by an administrator, 10 to 19 stopped, 20 and above
// synchronising, 21 the groupware refused the stored password. trigger: 10 asks for an
// immediate synchronisation.
#include <string>

#include "foundation/db/AbstractBaseEntity.h"

namespace Norvane {
namespace DB {

class Users : public AbstractBaseEntity {
public:
    Users() = default;
    Users(const Users&) = default;
    Users& operator=(const Users&) = default;
    ~Users() override = default;

    int getId() const { return id; }
    void setId(int value) { id = value; }
    int getStatus() const { return status; }
    void setStatus(int value) { status = value; }
    int getTrigger() const { return trigger; }
    void setTrigger(int value) { trigger = value; }
    int getVelUserId() const { return vel_user_id; }
    void setVelUserId(int value) { vel_user_id = value; }
    // Not stored: filled by callers that know it.
    const std::string& getLoginId() const { return loginId; }
    void setLoginId(const std::string& value) { loginId = value; }
    // Not stored: the web front end fills it from the groupware.
    const std::string& getName() const { return name; }
    void setName(const std::string& value) { name = value; }
    // Local time "YYYY-MM-DD hh:mm:ss" as SQLite's datetime('now','localtime') writes it.
    const std::string& getRegisterDatetime() const { return register_datetime; }
    void setRegisterDatetime(const std::string& value) { register_datetime = value; }
    const std::string& getUpdateDatetime() const { return update_datetime; }
    void setUpdateDatetime(const std::string& value) { update_datetime = value; }
    // Never written by the web program.
    int getVersionNo() const { return version_no; }
    void setVersionNo(int value) { version_no = value; }

    int id = 0;
    int status = 0;
    int trigger = 0;
    int vel_user_id = 0;
    std::string loginId;
    std::string name;
    std::string register_datetime;
    std::string update_datetime;
    int version_no = 0;
};

}  // namespace DB
}  // namespace Norvane
