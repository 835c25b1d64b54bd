/*
 * Collects, from a versions answer, one attribute of every element that carries the configured
 * item name. It walks the whole SOAP body iteratively and appends each value to _ids.
 */
#include "groupware/PalvexAPIVersionsCommonResponse.h"

#include <Poco/DOM/Element.h>

namespace Norvane {
namespace API {

namespace {

// Depth first in document order, without recursion (the depth of the answer is not ours to choose).
void collect(Poco::XML::Node& root, const std::string& itemName, const std::string& attributeName,
             std::vector<std::string>& ids) {
    // The walk goes down to the first child when there is one; otherwise it climbs to the nearest
    // ancestor that has a next sibling. For example, body > A > B with C after A visits A, B, then
    // C, and the walk stops once the climb reaches root.
    Poco::XML::Node* node = root.firstChild();
    while (node != nullptr) {
        if (node->nodeType() == Poco::XML::Node::ELEMENT_NODE) {
            auto* element = static_cast<Poco::XML::Element*>(node);
            // An item nested inside another item is collected too, and an item's own children are
            // still searched.
            if (element->nodeName() == itemName) ids.push_back(element->getAttribute(attributeName));
            if (node->firstChild() != nullptr) {
                node = node->firstChild();
                continue;
            }
        }
        while (node != nullptr && node != &root && node->nextSibling() == nullptr) node = node->parentNode();
        if (node == nullptr || node == &root) break;
        node = node->nextSibling();
    }
}

}  // namespace

PalvexAPIVersionsCommonResponse::PalvexAPIVersionsCommonResponse(const std::string& itemName,
                                                                 const std::string& attributeName)
    : _itemName(itemName), _attributeName(attributeName) {}
PalvexAPIVersionsCommonResponse::~PalvexAPIVersionsCommonResponse() = default;

bool PalvexAPIVersionsCommonResponse::parseReturns(Poco::XML::Node& soapBody) {
    collect(soapBody, _itemName, _attributeName, _ids);
    return true;
}

}  // namespace API
}  // namespace Norvane
