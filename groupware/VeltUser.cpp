/*
 * Reads and changes the status of the local users row that belongs to a groupware user, through
 * the user service held by the process-wide service manager. Both methods look the row up by
 * _usersId. Each treats a null row, or a row whose id is 0, as missing and logs the same
 * lookup-failed text with the id.
 */
#include "groupware/VeltUser.h"

#include <algorithm>

#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/service/ServiceManager.h"
#include "groupware/PalvexAPITexts.h"

namespace Norvane {
namespace Entity {

namespace {

Service::UserService& userService() { return Service::ServiceManager::instance().userService; }

void logMissingRow(int usersId) {
    Logger::error(formatString(API::palvexTexts().accountLookupFailed, usersId));
}

}  // namespace

VeltUser::VeltUser() : _usersId(-1), _inOrganization(false) {}

VeltUser::~VeltUser() = default;

bool VeltUser::hasStatus(int status) const {
    boost::shared_ptr<DB::Users> row = userService().getUsers(_usersId);
    if (!row || row->getId() == 0) {
        logMissingRow(_usersId);
        return false;
    }
    return row->getStatus() == status;
}

bool VeltUser::updateStatus(int status, const std::vector<int>& unlessStatus) const {
    const int usersId = _usersId;
    boost::shared_ptr<DB::Users> row = userService().updateUsers(usersId, [&](DB::Users& current) {
        // Returning false here skips setStatus and the trace line, but the row still comes back,
        // so the method answers true.
        if (std::find(unlessStatus.begin(), unlessStatus.end(), current.getStatus()) != unlessStatus.end()) {
            return false;
        }
        current.setStatus(status);
        Logger::trace(formatString(API::palvexTexts().statusUpdatedTrace, usersId));
        return true;
    });
    if (!row || row->getId() == 0) {
        logMissingRow(usersId);
        return false;
    }
    return true;
}

}  // namespace Entity
}  // namespace Norvane
