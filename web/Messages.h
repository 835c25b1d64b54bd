#pragma once
// The Japanese texts of the web front end that the user sees, in Shift-JIS. Each is converted
// from its UTF-8 literal once, on first use, with the converter behind utf8ToMs932.
#include <string>

#include "foundation/StringUtil.h"

// Defines `const std::string& name()` returning the UTF-8 literal `utf8` in Shift-JIS,
// converted once on first use. Used by every page for its own fixed texts.
#define LOOMWAY_SJIS_TEXT(name, utf8)                      \
    const std::string& name() {                            \
        static const std::string text = utf8ToMs932(utf8); \
        return text;                                       \
    }

namespace Norvane {
namespace CGI {
namespace Message {

// "カレンダー同期": the title of every page.
const std::string& pageTitle();
// "認証に失敗しました": the login page after a failed login (no full stop).
const std::string& loginFailed();
// "表示できるコンテンツがありません。": a page code outside the page table.
const std::string& unknownPage();
// "管理者でなければ表示できません。": an administrator page for another user.
const std::string& administratorOnly();
// "システムエラーが発生しました。": any failure that is not the program's own exception.
const std::string& systemError();
// "リクエストの内容が正しくありません。": a request body that could not be taken.
const std::string& badRequest();
// "画面を表示できませんでした。": a page template that could not be expanded.
const std::string& pageUnavailable();
// "パスワードに NUL 文字を含めることはできません。": a settings form's password holding a
// zero byte.
const std::string& passwordHoldsNul();

}  // namespace Message
}  // namespace CGI
}  // namespace Norvane
