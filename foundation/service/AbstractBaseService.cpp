/*
 * Builds each service's process-local mutex and lets it go with the service.
 */
#include "foundation/service/AbstractBaseService.h"

namespace Norvane {
namespace Service {

AbstractBaseService::AbstractBaseService() : _mutex() {}

AbstractBaseService::~AbstractBaseService() = default;

}  // namespace Service
}  // namespace Norvane
