#pragma once
// Answer of the thread creation. Any answer that is not a SOAP fault counts as success.
#include "groupware/PalvexAPIBaseResponse.h"

namespace Norvane {
namespace API {

class PalvexAPIMessageEntryResponse : public PalvexAPIBaseResponse {
public:
    PalvexAPIMessageEntryResponse();
    ~PalvexAPIMessageEntryResponse() override;
    // True whatever the body holds.
    bool parseReturns(Poco::XML::Node& soapBody) override;
};

}  // namespace API
}  // namespace Norvane
