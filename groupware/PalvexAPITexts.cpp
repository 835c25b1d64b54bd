/*
 * Builds, once, the table of log lines and exception messages that the groupware client uses, each
 * assembled in UTF-8 and converted by utf8ToMs932. makeTexts fills the table, operationTexts
 * supplies the five lines each API operation shares, and palvexTexts hands out the single instance
 * built on its first call.
 */
#include "groupware/PalvexAPITexts.h"

#include "foundation/StringUtil.h"

namespace Norvane {
namespace API {

namespace {

// Each text is assembled in UTF-8 before it is converted. For example, the name "組織情報取得API" with
// the prefix "問い合せ" gives the start line "▼組織情報取得API問い合せ開始". The failure texts keep their printf
// placeholders, so callers must pass a string, and for failureWithCode also an int.
OperationTexts operationTexts(const std::string& startPrefix, const std::string& name) {
    OperationTexts t;
    t.start = utf8ToMs932("▼" + name + startPrefix + "開始");
    t.end = utf8ToMs932("▲" + name + startPrefix + "終了");
    t.success = utf8ToMs932(name + "問い合わせが成功");
    t.failure = utf8ToMs932(name + "問い合わせが失敗\n%s");
    t.failureWithCode = utf8ToMs932(name + "問い合わせが失敗\n%s(%d)");
    return t;
}

PalvexAPITexts makeTexts() {
    PalvexAPITexts t;
    // The start and end lines of these operations say "問い合せ" (without わ).
    t.authenticate = operationTexts("問い合せ", "ユーザ認証API");
    t.usersCount = operationTexts("問い合せ", "ユーザ件数取得API");
    // Replaces the generic success line that operationTexts made, adding a %d that takes the user
    // count.
    t.usersCount.success = utf8ToMs932("ユーザ件数取得API問い合わせが成功 件数：%d");
    t.userList = operationTexts("問い合せ", "ユーザ一覧情報取得API");
    t.userInfo = operationTexts("問い合せ", "ユーザ情報取得API");
    t.groups = operationTexts("問い合せ", "組織情報取得API");

    // Each USERSID[%d] line takes the user's id as an int first; accessFailedLine then takes two
    // strings.
    t.accessFailedLine = utf8ToMs932("USERSID[%d] アクセスできません status: %s, reason: %s");
    t.errorResponse = utf8ToMs932("USERSID[%d] APIアクセス時にエラーレスポンスが返却されました。");
    t.statusUpdateFailed = utf8ToMs932("USERSID[%d] ユーザのステータスの更新処理が失敗しました");
    t.noticeFailed = utf8ToMs932("USERSID[%d] 通知処理が失敗しました");
    t.accountLookupFailed = utf8ToMs932("USERSID[%d] ユーザアカウントの取得が失敗しました");
    t.statusUpdatedTrace = utf8ToMs932("USERSID[%d] DB の users の status を更新");
    t.parseFailed = utf8ToMs932("レスポンスXMLの解析に失敗しました");
    t.noticeBeforeInit = utf8ToMs932("USERSID[-1] ユーザ情報初期化前のため通知を送信できません");

    t.badHostUri = utf8ToMs932(
        "グループウェアの接続先 (loomsync.ini [SETTINGS]HOST_URI) の設定が正しくありません。"
        "http または https の URL を設定してください。");
    t.badProxy = utf8ToMs932(
        "プロキシ (loomsync.ini [SETTINGS]VEL_PROXY_URI / VEL_PROXY_HOST / VEL_PROXY_PORT) の設定が正しくありません。");
    t.badPeriodSetting = utf8ToMs932(
        "同期期間の設定 (%s) が正しくありません。月数を整数で設定してください。");
    t.noSession = utf8ToMs932("グループウェアへの接続が準備できていません。");
    t.localUnavailable = utf8ToMs932(
        "グループウェアへの接続方法 (loomsync.ini [SETTINGS]ACCESS_METHOD=local) はこの環境では使用できません。");
    t.answerTooLarge = utf8ToMs932("グループウェアの応答が大きすぎるため読み込めません (上限 16 MiB)。");
    t.answerTooDeep = utf8ToMs932("グループウェアの応答の入れ子が深すぎるため読み込めません (上限 200 階層)。");
    t.answerHasDoctype = utf8ToMs932("グループウェアの応答に文書型宣言 (DOCTYPE) が含まれているため読み込めません。");
    t.answerTooMany = utf8ToMs932("グループウェアの応答の要素が多すぎるため読み込めません (上限 100 万個)。");
    t.unsendableRequest = utf8ToMs932(
        "グループウェアへの要求に送信できない文字 (UTF-8 でない文字または制御文字) が含まれているため送信しません。");
    t.answerValueTooLong = utf8ToMs932("グループウェアの応答に長すぎる値が含まれているため読み込めません (上限 1 MiB)。");
    return t;
}

}  // namespace

const PalvexAPITexts& palvexTexts() {
    // A function-local static is initialized on the first call only, and C++ makes that
    // initialization thread-safe. Later calls return the same object, so callers may keep the
    // reference.
    static const PalvexAPITexts texts = makeTexts();
    return texts;
}

}  // namespace API
}  // namespace Norvane
