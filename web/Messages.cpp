#include "web/Messages.h"

#include "foundation/StringUtil.h"

namespace Norvane {
namespace CGI {
namespace Message {

#define LOOMWAY_MESSAGE(name, utf8)                        \
    const std::string& name() {                            \
        static const std::string text = utf8ToMs932(utf8); \
        return text;                                       \
    }

LOOMWAY_MESSAGE(pageTitle, "カレンダー同期")
LOOMWAY_MESSAGE(loginFailed, "認証に失敗しました")
LOOMWAY_MESSAGE(unknownPage, "表示できるコンテンツがありません。")
LOOMWAY_MESSAGE(administratorOnly, "管理者でなければ表示できません。")
LOOMWAY_MESSAGE(systemError, "システムエラーが発生しました。")
LOOMWAY_MESSAGE(badRequest, "リクエストの内容が正しくありません。")
LOOMWAY_MESSAGE(pageUnavailable, "画面を表示できませんでした。")

#undef LOOMWAY_MESSAGE

}  // namespace Message
}  // namespace CGI
}  // namespace Norvane
