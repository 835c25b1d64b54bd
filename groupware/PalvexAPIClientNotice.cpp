// The notice for an account whose stored password the groupware refused.
#include "foundation/Logger.h"
#include "groupware/PalvexAPIClient.h"
#include "groupware/PalvexAPITexts.h"

namespace Norvane {
namespace API {

bool PalvexAPIClient::notifySyncProblem(const Entity::VeltUser& account) {
    if (account._usersId == -1) {
        Logger::error(palvexTexts().noticeBeforeInit);
        return false;
    }
    // The alert mail and the groupware message to the user are not sent by this build; the
    // users status 21 that invoke has written is what the pages and the synchronisation
    // service act on.
    return false;
}

}  // namespace API
}  // namespace Norvane
