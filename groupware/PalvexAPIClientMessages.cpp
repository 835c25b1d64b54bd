// Message threads: their creation and the choice of the administrator's account that the
// refused-password notice is sent as.
#include <Poco/Exception.h>

#include "foundation/Logger.h"
#include "foundation/SecretMask.h"
#include "foundation/StringUtil.h"
#include "foundation/service/ServiceManager.h"
#include "groupware/PalvexAPIClient.h"
#include "groupware/PalvexAPILogger.h"
#include "groupware/PalvexAPIMessageEntryRequest.h"
#include "groupware/PalvexAPIMessageEntryResponse.h"
#include "groupware/PalvexAPITexts.h"

namespace Norvane {
namespace API {

namespace {

// Builds the five log texts once, on the first call, converted to Shift-JIS; later calls return
// the same object.
const OperationTexts& messageTexts() {
    static const OperationTexts texts = [] {
        OperationTexts t;
        t.start = utf8ToMs932("▼伝言登録API問い合わせ開始");
        t.end = utf8ToMs932("▲伝言登録API問い合わせ終了");
        t.success = utf8ToMs932("伝言登録API問い合わせが成功");
        t.failure = utf8ToMs932("伝言登録API問い合わせが失敗\n%s");
        t.failureWithCode = utf8ToMs932("伝言登録API問い合わせが失敗\n%s(%d)");
        return t;
    }();
    return texts;
}

// The groupware-user record's mark of an administrator of this system.
constexpr int kAuthorityAdministrator = 2;
// A users status that never sends the notice: stopped by the synchronisation service.
constexpr int kStatusExcluded = 11;

}  // namespace

// Sends the message as `account`, so the thread is written by that user. Returns true only for an
// ok answer. A not-ok answer or a Poco::Exception is logged as an error with sent secrets masked,
// and the method returns false. Other exceptions leave the method. The logger's end line is
// written on every exit.
bool PalvexAPIClient::createMessage(const Entity::VeltUser& account, std::shared_ptr<Entity::PalvexMessage> message) {
    const OperationTexts& t = messageTexts();
    PalvexAPILogger logger(account, t.start, t.end);
    try {
        PalvexAPIMessageEntryRequest request(account, std::move(message));
        PalvexAPIMessageEntryResponse response;
        invoke(request, response, true);
        if (response.isOk()) {
            logger.debug(t.success);
            return true;
        }
        logger.error(formatString(t.failure, maskSentSecrets(response._errorMessage)), false);
    } catch (const Poco::Exception& e) {
        logger.error(formatString(t.failureWithCode, maskSentSecrets(e.displayText()), e.code()), false);
    }
    return false;
}

// Picks the user whose groupware record marks an administrator and whose status is highest,
// skipping id 0 and `refusedUsersId`. Status 11 never qualifies, and neither does status 0 or
// below, because bestStatus starts at 0. On a tie the first row is kept: for administrators with
// statuses 1, 4 and 4, the second row wins. Returns null when the list is null or no row
// qualifies.
std::shared_ptr<Entity::VeltUser> PalvexAPIClient::findAdministrator(int refusedUsersId) {
    Service::UserService& users = Service::ServiceManager::instance().userService;
    Service::UserService::UsersList rows = users.listUsers(0);

    int bestStatus = 0;
    std::shared_ptr<Entity::VeltUser> result;
    if (!rows) return result;
    for (const DB::Users& row : *rows) {
        if (row.getId() == 0 || row.getId() == refusedUsersId) continue;
        // Tested before the record lookup, so a row that cannot beat the current best costs no
        // query.
        if (row.getStatus() == kStatusExcluded || row.getStatus() <= bestStatus) continue;
        boost::shared_ptr<DB::QuilbysUser> record = users.getQuilbysUser(row.getId());
        if (!record || record->getId() == 0 || record->getAuthority() != kAuthorityAdministrator) continue;

        bestStatus = row.getStatus();
        result = std::make_shared<Entity::VeltUser>();
        result->_id = intToString(row.getVelUserId());
        result->_usersId = row.getId();
        result->_loginName = record->getLoginId();
        result->_password = record->getPassword();
        result->_rssId = record->getRssId();
        result->_stoken = record->getStoken();
        result->_administrator = "1";
    }
    return result;
}

}  // namespace API
}  // namespace Norvane
