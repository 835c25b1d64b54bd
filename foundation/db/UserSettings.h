#pragma once
// A user's settings (table "user_settings" in P/data/users/(id)/user_settings), stored in the
// column setting as the JSON object {"timezone":"<zone>"}.
#include <string>
#include <vector>

#include "foundation/db/AbstractBaseEntity.h"

namespace Norvane {
namespace DB {

class UserSettings : public AbstractBaseEntity {
public:
    // A new row holds the default zone "Asia/Tokyo".
    UserSettings();
    ~UserSettings() override;

    int getId() const { return _id; }
    void setId(int id) { _id = id; }
    int getUsersId() const { return _usersId; }
    void setUsersId(int usersId) { _usersId = usersId; }
    const std::string& getTimezone() const { return _timezone; }
    // The zone when it is one of the offered zones (exact comparison), else "Asia/Tokyo".
    void setTimezone(const std::string& zone);

    // {"timezone":"<zone>"}, compact, as the JSON library writes it.
    std::string toJson() const;
    // Reads the zone from the stored JSON text. A text that does not parse logs a warning and
    // leaves the zone as it is; a parsed value that is not an object, or whose "timezone" is
    // not a string, throws std::runtime_error; a present "timezone" is taken unchecked.
    void fromJson(const std::string& json);

    // The country of a zone for the pages (Shift-JIS): "タイ", "マレーシア" or "日本" (any other
    // text).
    static std::string getTimezoneLabel(const std::string& zone);
    // "Asia/Bangkok", "Asia/Kuching", "Asia/Kuala_Lumpur", "Asia/Tokyo", in this order.
    static std::vector<std::string> getTimezoneList();

private:
    int _id;
    int _usersId;
    std::string _timezone;
};

}  // namespace DB
}  // namespace Norvane
