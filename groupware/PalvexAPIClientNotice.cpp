// The notice for an account whose stored password the groupware refused: an alert mail to
// the alert address and a groupware message to the user, written by an administrator's
// stored account.
#include <memory>

#include "foundation/AlertMail.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "groupware/PalvexAPIClient.h"
#include "groupware/PalvexAPITexts.h"
#include "groupware/PalvexMessage.h"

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

// "%d": the refused users id.
const std::string& noAdministratorLine() {
    static const std::string text = utf8ToMs932("USERSID[%d] 有効な管理者アカウントの取得が失敗しました");
    return text;
}

// The groupware message, held in Shift-JIS like every text of the program and converted to
// UTF-8 when it is put into the message.
const std::string& messageSubject() {
    static const std::string text = utf8ToMs932("Palomine 設定画面にアクセスしてください");
    return text;
}

const std::string& messageBody() {
    static const std::string text = utf8ToMs932(
        "Palomine の同期処理で問題が発生しています。\n"
        "この問題は Palvex Office のアカウントのパスワードの有効期限切れ、"
        "またはパスワードの変更かログインIDの変更により起きた可能性があります。\n"
        "Palomine 設定画面にアクセスして、カレンダー同期設定の同期状態を「同期」に更新してください。");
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

    std::shared_ptr<Entity::VeltUser> administrator = findAdministrator(account._usersId);
    if (!administrator) {
        Logger::error(formatString(noAdministratorLine(), account._usersId));
        return false;
    }

    std::shared_ptr<Entity::PalvexMessage> message = std::make_shared<Entity::PalvexMessage>();
    message->subject = ms932ToUtf8(messageSubject());
    message->getContent()->body = ms932ToUtf8(messageBody());
    message->addAddressee(account);
    return createMessage(*administrator, message);
}

}  // namespace API
}  // namespace Norvane
