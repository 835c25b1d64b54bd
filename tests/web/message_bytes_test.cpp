// The Japanese texts of the pages in Shift-JIS, checked against bytes written here from the
// code chart (not made by the program's own converter): a fault shared by the converter and
// a test that used it would go unseen.
#include <gtest/gtest.h>

#include <string>

#include "web/Messages.h"
#include "web/PageController.h"
#include "web/page/CalendarSettingBase.h"

namespace {

struct MessageBytes {
    const char* text;
    const std::string& (*message)();
    std::string bytes;
};

}  // namespace

TEST(MessageBytes, PageTextsAreTheShiftJisBytesOfTheirCharacters) {
    const MessageBytes cases[] = {
        {"カレンダー同期", Norvane::CGI::Message::pageTitle,
         "\x83\x4a\x83\x8c\x83\x93\x83\x5f\x81\x5b\x93\xaf\x8a\xfa"},
        {"認証に失敗しました", Norvane::CGI::Message::loginFailed,
         "\x94\x46\x8f\xd8\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd"},
        // 表 is 0x95 0x5C: its second byte is a backslash as a single byte.
        {"表示できるコンテンツがありません。", Norvane::CGI::Message::unknownPage,
         "\x95\x5c\x8e\xa6\x82\xc5\x82\xab\x82\xe9\x83\x52\x83\x93\x83\x65\x83\x93\x83\x63\x82\xaa\x82\xa0"
         "\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42"},
        {"管理者でなければ表示できません。", Norvane::CGI::Message::administratorOnly,
         "\x8a\xc7\x97\x9d\x8e\xd2\x82\xc5\x82\xc8\x82\xaf\x82\xea\x82\xce\x95\x5c\x8e\xa6\x82\xc5\x82\xab"
         "\x82\xdc\x82\xb9\x82\xf1\x81\x42"},
        {"システムエラーが発生しました。", Norvane::CGI::Message::systemError,
         "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc"
         "\x82\xb5\x82\xbd\x81\x42"},
        {"画面を表示できませんでした。", Norvane::CGI::Message::pageUnavailable,
         "\x89\xe6\x96\xca\x82\xf0\x95\x5c\x8e\xa6\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
         "\x82\xbd\x81\x42"},
        {"パスワードに NUL 文字を含めることはできません。", Norvane::CGI::Message::passwordHoldsNul,
         "\x83\x70\x83\x58\x83\x8f\x81\x5b\x83\x68\x82\xc9\x20\x4e\x55\x4c\x20\x95\xb6\x8e\x9a\x82\xf0\x8a\xdc"
         "\x82\xdf\x82\xe9\x82\xb1\x82\xc6\x82\xcd\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42"},
        {"カレンダーIDに改行やタブなどの制御文字を含めることはできません。",
         Norvane::CGI::Page::CalendarSettingText::calendarIdControl,
         "\x83\x4a\x83\x8c\x83\x93\x83\x5f\x81\x5b\x49\x44\x82\xc9\x89\xfc\x8d\x73\x82\xe2\x83\x5e\x83\x75"
         "\x82\xc8\x82\xc7\x82\xcc\x90\xa7\x8c\xe4\x95\xb6\x8e\x9a\x82\xf0\x8a\xdc\x82\xdf\x82\xe9\x82\xb1"
         "\x82\xc6\x82\xcd\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42"},
    };
    for (const MessageBytes& c : cases) {
        EXPECT_EQ(c.bytes, c.message()) << c.text;
    }
}

// The JSON error answer keeps the two bytes of 表 (0x95 0x5C) as they are.
TEST(MessageBytes, JsonErrorAnswerCarriesTheBytesUnchanged) {
    EXPECT_EQ(
        "{\"status\":\"error\",\"message\":\"\x95\x5c\x8e\xa6\x82\xc5\x82\xab\x82\xe9\x83\x52\x83\x93\x83\x65\x83\x93"
        "\x83\x63\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42\"}",
        Norvane::CGI::createJsonResult(Norvane::CGI::Message::unknownPage()));
}
