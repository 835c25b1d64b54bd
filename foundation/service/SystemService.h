#pragma once
// The settings service: settings by code ("SECTION.KEY") from the system table first and from
// the settings file loomsync.ini when the table has no row or an empty value for the code.
#include <string>

#include "foundation/db/SystemDAO.h"
#include "foundation/service/AbstractBaseService.h"

namespace Norvane {
namespace Service {

class SystemService : public AbstractBaseService {
public:
    SystemService();
    ~SystemService() override;

    // The table's value for code when it is not empty; otherwise, for a code with a dot, the
    // settings file's value of the key (second part) in the section (first part); otherwise
    // an empty text. Takes no mutex.
    std::string getValue(const std::string& code);
    // The settings file's value of key in section, empty when missing.
    std::string getIniValue(const std::string& section, const std::string& key);
    // Stores value under code in the system table, in one transaction. Takes no mutex.
    void setValue(const std::string& code, const std::string& value);

    // The DAO pointed at the system database.
    DB::SystemDAO& getDAO();

private:
    DB::SystemDAO _dao;
};

}  // namespace Service
}  // namespace Norvane
