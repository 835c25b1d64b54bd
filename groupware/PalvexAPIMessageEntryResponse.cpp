/*
 * Reads nothing from the thread-creation answer; parseReturns succeeds for any body handed to it.
 */
#include "groupware/PalvexAPIMessageEntryResponse.h"

namespace Norvane {
namespace API {

PalvexAPIMessageEntryResponse::PalvexAPIMessageEntryResponse() = default;
PalvexAPIMessageEntryResponse::~PalvexAPIMessageEntryResponse() = default;

bool PalvexAPIMessageEntryResponse::parseReturns(Poco::XML::Node&) { return true; }

}  // namespace API
}  // namespace Norvane
