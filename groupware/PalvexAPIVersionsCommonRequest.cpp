/*
 * A request whose service and action are fixed by the constructor, for version lists that take no
 * parameters.
 */
#include "groupware/PalvexAPIVersionsCommonRequest.h"

namespace Norvane {
namespace API {

PalvexAPIVersionsCommonRequest::PalvexAPIVersionsCommonRequest(const Entity::VeltUser& user, int service,
                                                               const std::string& action)
    : PalvexAPIBaseRequest(user), _service(service), _action(action) {}
PalvexAPIVersionsCommonRequest::~PalvexAPIVersionsCommonRequest() = default;

int PalvexAPIVersionsCommonRequest::getService() const { return _service; }

std::string PalvexAPIVersionsCommonRequest::getAction() const { return _action; }

void PalvexAPIVersionsCommonRequest::setParameters(Poco::XML::Document&, Poco::XML::Element&) const {}

}  // namespace API
}  // namespace Norvane
