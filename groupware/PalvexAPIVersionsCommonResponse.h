#pragma once
// Answer of a versions list: the given attribute of every element with the given name in the
// SOAP body, depth first in document order.
#include <vector>

#include "groupware/PalvexAPIBaseResponse.h"

namespace Norvane {
namespace API {

class PalvexAPIVersionsCommonResponse : public PalvexAPIBaseResponse {
public:
    PalvexAPIVersionsCommonResponse(const std::string& itemName, const std::string& attributeName);
    ~PalvexAPIVersionsCommonResponse() override;
    // Always true, also when no item is found.
    bool parseReturns(Poco::XML::Node& soapBody) override;

    std::vector<std::string> _ids;
    std::string _itemName;
    std::string _attributeName;
};

}  // namespace API
}  // namespace Norvane
