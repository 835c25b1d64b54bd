/*
 * Defines the Shift-JIS texts declared in Messages.h through LOOMWAY_SJIS_TEXT, so each function
 * converts its UTF-8 literal on its first call and returns that same stored text afterwards.
 */
#include "web/Messages.h"

#include "foundation/StringUtil.h"

namespace Norvane {
namespace CGI {
namespace Message {

LOOMWAY_SJIS_TEXT(pageTitle, "カレンダー同期")
LOOMWAY_SJIS_TEXT(loginFailed, "認証に失敗しました")
LOOMWAY_SJIS_TEXT(unknownPage, "表示できるコンテンツがありません。")
LOOMWAY_SJIS_TEXT(administratorOnly, "管理者でなければ表示できません。")
LOOMWAY_SJIS_TEXT(systemError, "システムエラーが発生しました。")
LOOMWAY_SJIS_TEXT(badRequest, "リクエストの内容が正しくありません。")
LOOMWAY_SJIS_TEXT(pageUnavailable, "画面を表示できませんでした。")
LOOMWAY_SJIS_TEXT(passwordHoldsNul, "パスワードに NUL 文字を含めることはできません。")

}  // namespace Message
}  // namespace CGI
}  // namespace Norvane
