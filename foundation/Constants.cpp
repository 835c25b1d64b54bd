#include "foundation/Constants.h"

#include "foundation/StringUtil.h"

namespace Norvane {
namespace Const {

const std::vector<std::string>& timezoneList() {
    static const std::vector<std::string> zones = {TIMEZONE_BANGKOK, TIMEZONE_KUCHING,
                                                   TIMEZONE_KUALA_LUMPUR, TIMEZONE_TOKYO};
    return zones;
}

// Japanese texts: converted once to Shift-JIS with the same converter as every other text.
const std::string& countryNameThailand() {
    static const std::string name = utf8ToMs932("タイ");
    return name;
}

const std::string& countryNameMalaysia() {
    static const std::string name = utf8ToMs932("マレーシア");
    return name;
}

const std::string& countryNameJapan() {
    static const std::string name = utf8ToMs932("日本");
    return name;
}

}  // namespace Const
}  // namespace Norvane
