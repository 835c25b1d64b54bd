// The notice for an account whose stored password the groupware refused.
#include "foundation/AlertMail.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "groupware/PalvexAPIClient.h"
#include "groupware/PalvexAPITexts.h"

namespace Norvane {
namespace API {

namespace {

const std::string& noticeSubject() {
    static const std::string text = utf8ToMs932("Palomine の同期処理で問題が発生しています");
    return text;
}

// "%d" and "%s" take the users id and the name of the refused account.
const std::string& noticeBody() {
    static const std::string text = utf8ToMs932(
        "以下のユーザーの同期処理で問題が発生しています。"
        "\r\nログファイルを参照して詳細を確認してください。"
        "\r\n"
        "\r\n対象ユーザー: [%d] %s");
    return text;
}

}  // namespace

bool PalvexAPIClient::notifySyncProblem(const Entity::VeltUser& account) {
    if (account._usersId == -1) {
        Logger::error(palvexTexts().noticeBeforeInit);
        return false;
    }
    // The alert mail to the alert address; sent only when alerts are switched on, its own
    // failures are logged by the alert mail and do not change what follows. The entity holds
    // the name in UTF-8; the mail body is built in Shift-JIS like every text of the program.
    const MailSetting setting;
    sendAlertMail(noticeSubject(), formatString(noticeBody(), account._usersId, utf8ToMs932(account._name)), setting,
                  setting.getAlertTo());
    // The groupware message to the user is not sent by this build; the users status 21 that
    // invoke has written is what the pages and the synchronisation service act on.
    return false;
}

}  // namespace API
}  // namespace Norvane
