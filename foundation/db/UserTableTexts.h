#pragma once
// Messages of the per-user DAOs and the user service, in Shift-JIS (converted once, on first
// use, by the program's one UTF-8 to code page 932 converter).
#include <string>

namespace Norvane {
namespace DB {
namespace Texts {

// "引数が不正です。"
const std::string& invalidArgument();
// "2つ以上のデータを取得しました"
const std::string& moreThanOneRow();
// "ID IS NULL"
const std::string& idIsNull();
// "Remove Invalid argment [id is null]"
const std::string& removeInvalidArgument();
// "remove invalid argment [id is null]"
const std::string& removeInvalidArgumentLower();

}  // namespace Texts
}  // namespace DB
}  // namespace Norvane
