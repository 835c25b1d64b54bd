/*
 * Each message is built once, on the first call, into a function-local static and handed out by
 * reference, so a caller may keep the reference for the rest of the program.
 */
#include "foundation/db/UserTableTexts.h"

#include "foundation/StringUtil.h"

namespace Norvane {
namespace DB {
namespace Texts {

const std::string& invalidArgument() {
    // Converted to code page 932 on first use; the ASCII texts below are kept exactly as written.
    static const std::string text = utf8ToMs932("引数が不正です。");
    return text;
}

const std::string& moreThanOneRow() {
    static const std::string text = utf8ToMs932("2つ以上のデータを取得しました");
    return text;
}

const std::string& idIsNull() {
    static const std::string text = "ID IS NULL";
    return text;
}

const std::string& removeInvalidArgument() {
    static const std::string text = "Remove Invalid argment [id is null]";
    return text;
}

const std::string& removeInvalidArgumentLower() {
    static const std::string text = "remove invalid argment [id is null]";
    return text;
}

}  // namespace Texts
}  // namespace DB
}  // namespace Norvane
