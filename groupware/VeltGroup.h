#pragma once
// A groupware organization, given to the pages as JSON. A value type: copying copies the
// whole child list.
#include <string>
#include <vector>

namespace Norvane {
namespace Entity {

class VeltGroup {
public:
    VeltGroup();
    VeltGroup(const VeltGroup&) = default;
    VeltGroup& operator=(const VeltGroup&) = default;
    virtual ~VeltGroup();

    // {"id":"..","name":"..","children":[..]} in Shift-JIS, without blanks: id and name are
    // converted to Shift-JIS and then escaped as JSON in a page (escapeJsonString, in-page
    // form: also '<', '>' and '&' as \u003c, \u003e, \u0026); children in list order.
    std::string toJson() const;

    std::vector<VeltGroup> _children;  // child organizations (empty as read from the groupware)
    std::string _id;
    std::string _name;         // UTF-8
    std::string _parent;       // parent organization id (empty as read)
    std::string _memberCount;  // number of member users in decimal
};

}  // namespace Entity
}  // namespace Norvane
