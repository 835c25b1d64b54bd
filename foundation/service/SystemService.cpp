/*
 * Answers settings by code from the system table, falling back to the settings file, and writes
 * them to the table only. getDAO points the one DAO at the system database on each call, and
 * nothing here takes the mutex.
 */
#include "foundation/service/SystemService.h"

#include <vector>

#include "foundation/IniFile.h"
#include "foundation/Path.h"
#include "foundation/StringUtil.h"

namespace Norvane {
namespace Service {

SystemService::SystemService() : AbstractBaseService(), _dao() {}

SystemService::~SystemService() = default;

DB::SystemDAO& SystemService::getDAO() {
    _dao.setDatabase(getPath(PathType::SYSTEM_DB));
    return _dao;
}

std::string SystemService::getValue(const std::string& code) {
    const std::string stored = getDAO().getValue(code);
    if (!stored.empty()) {
        return stored;
    }
    // Not in the table: the settings file, for a code of the form SECTION.KEY.
    std::vector<std::string> parts;
    // "MAIL.HOST" reads key HOST of section MAIL; a code without a dot answers empty.
    if (!split(code, ".", parts) || parts.size() < 2) {
        return std::string();
    }
    return ::getIniValue(parts[1], getPath(PathType::INI_FILE), parts[0], std::string());
}

std::string SystemService::getIniValue(const std::string& section, const std::string& key) {
    return ::getIniValue(key, getPath(PathType::INI_FILE), section, std::string());
}

// Only the table is written; the settings file is never changed.
void SystemService::setValue(const std::string& code, const std::string& value) {
    DB::SystemDAO& dao = getDAO();
    DB::ScopedTransaction transaction(dao);
    dao.setValue(code, value);
    transaction.commit();
}

}  // namespace Service
}  // namespace Norvane
