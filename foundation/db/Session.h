#pragma once
// A row of the session table (file P/data/users/session): one login session. The contents
// are the values that the web front end keeps between requests, stored as a JSON object of
// strings.
#include <map>
#include <string>

#include "foundation/db/AbstractBaseEntity.h"

namespace Norvane {
namespace DB {

class Session : public AbstractBaseEntity {
public:
    typedef std::map<std::string, std::string> Contents;

    Session() = default;
    Session(const Session&) = default;
    Session& operator=(const Session&) = default;
    ~Session() override = default;

    int getId() const { return id; }
    void setId(int value) { id = value; }
    int getUsersId() const { return users_id; }
    void setUsersId(int value) { users_id = value; }
    const std::string& getSessionId() const { return session_id; }
    void setSessionId(const std::string& value) { session_id = value; }
    const Contents& getContents() const { return contents; }
    void setContents(const Contents& value) { contents = value; }

    // Sets session_id to a new random UUID (version 4) in its 36-character lower-case form.
    void generateSessionId();

    bool hasContent(const std::string& key) const { return contents.find(key) != contents.end(); }
    // The value under key; an empty text when there is none.
    std::string getContent(const std::string& key) const;
    // Sets (or replaces) the value under key.
    void setContent(const std::string& key, const std::string& value) { contents[key] = value; }
    void removeContent(const std::string& key) { contents.erase(key); }

    int id = 0;
    int users_id = 0;
    std::string session_id;
    Contents contents;
};

}  // namespace DB
}  // namespace Norvane
