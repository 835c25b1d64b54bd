#include "groupware/VeltGroup.h"

#include "foundation/StringUtil.h"

namespace Norvane {
namespace Entity {

VeltGroup::VeltGroup() = default;
VeltGroup::~VeltGroup() = default;

std::string VeltGroup::toJson() const {
    std::string json = "{\"id\":\"" + utf8ToMs932(escapeJsonQuotes(_id)) + "\",";
    json += "\"name\":\"" + utf8ToMs932(escapeJsonQuotes(_name)) + "\",";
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
