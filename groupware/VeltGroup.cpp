#include "groupware/VeltGroup.h"

#include "foundation/StringUtil.h"
#include "foundation/TextEscape.h"

namespace Norvane {
namespace Entity {

VeltGroup::VeltGroup() = default;
VeltGroup::~VeltGroup() = default;

std::string VeltGroup::toJson() const {
    std::string json;
    // Converted first, then escaped by the one escaper of JSON in a page, which walks the
    // Shift-JIS text as the browser decodes it and names control characters as the program's
    // code page holds them (DEL is 0x1C in it): the page reads back what the groupware sent.
    json += "{\"id\":\"" + CGI::escapeJsonString(utf8ToMs932(_id), true) + "\",";
    json += "\"name\":\"" + CGI::escapeJsonString(utf8ToMs932(_name), true) + "\",";
    json += "\"children\":[";
    for (std::size_t i = 0; i < _children.size(); ++i) {
        if (i > 0) json += ",";
        json += _children[i].toJson();
    }
    json += "]}";
    return json;
}

}  // namespace Entity
}  // namespace Norvane
