#pragma once
// The Japanese texts of the groupware client (log lines and exception messages), converted
// to Shift-JIS once, on first use.
#include <string>

namespace Norvane {
namespace API {

// The five log texts of one operation.
struct OperationTexts {
    std::string start;
    std::string end;
    std::string success;
    std::string failure;          // "...\n%s": the answer's error message
    std::string failureWithCode;  // "...\n%s(%d)": a library exception's message and code
};

struct PalvexAPITexts {
    OperationTexts authenticate;
    OperationTexts usersCount;
    OperationTexts userList;
    OperationTexts userInfo;
    OperationTexts groups;

    std::string accessFailedLine;       // "USERSID[%d] アクセスできません status: %s, reason: %s"
    std::string errorResponse;          // "USERSID[%d] APIアクセス時にエラーレスポンスが返却されました。"
    std::string statusUpdateFailed;     // "USERSID[%d] ユーザのステータスの更新処理が失敗しました"
    std::string noticeFailed;           // "USERSID[%d] 通知処理が失敗しました"
    std::string accountLookupFailed;    // "USERSID[%d] ユーザアカウントの取得が失敗しました"
    std::string statusUpdatedTrace;     // "USERSID[%d] DB の users の status を更新"
    std::string parseFailed;            // "レスポンスXMLの解析に失敗しました"
    std::string noticeBeforeInit;       // "USERSID[-1] ユーザ情報初期化前のため通知を送信できません"

    // Messages of the program's exception for settings that cannot be used.
    std::string badHostUri;
    std::string badProxy;
    std::string badPeriodSetting;       // "%s": the setting code
    std::string noSession;
    std::string localUnavailable;
    // Messages of the program's exception for an answer that is refused before it is parsed.
    std::string answerTooLarge;
    std::string answerTooDeep;
    std::string answerHasDoctype;  // a document type declaration, which SOAP forbids
    std::string answerTooMany;     // more nodes than any real answer holds
    std::string answerValueTooLong;  // one tag or value longer than any real answer's
    // A request text that XML cannot carry (not UTF-8, or a control character): nothing is sent.
    std::string unsendableRequest;
};

const PalvexAPITexts& palvexTexts();

}  // namespace API
}  // namespace Norvane
