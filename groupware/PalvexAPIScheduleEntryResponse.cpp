#include "groupware/PalvexAPIScheduleEntryResponse.h"

#include <Poco/DOM/Element.h>

namespace Norvane {
namespace API {

PalvexAPIScheduleEntryResponse::PalvexAPIScheduleEntryResponse() = default;
PalvexAPIScheduleEntryResponse::~PalvexAPIScheduleEntryResponse() = default;

bool PalvexAPIScheduleEntryResponse::parseReturns(Poco::XML::Node& soapBody) {
    for (const char* path : {"schedule:ScheduleAddEventsResponse/returns/schedule_event",
                             "schedule:ScheduleModifyEventsResponse/returns/schedule_event"}) {
        if (Poco::XML::Element* event = elementAt(soapBody, path)) {
            _schedule = Entity::PalvexSchedule::fromElement(*event);
            return true;
        }
    }
    Poco::XML::Element* result = elementAt(soapBody, "schedule:ScheduleModifyRepeatEventsResponse/returns/result");
    if (result == nullptr) return false;
    Poco::XML::Element* original = elementAt(*result, "original");
    Poco::XML::Element* modified = elementAt(*result, "modified");
    // An answer that lacks either half is not the answer of a change.
    if (original == nullptr || modified == nullptr) return false;
    // The event before the change is read only for its trace lines.
    Entity::PalvexSchedule::fromElement(*original);
    _schedule = Entity::PalvexSchedule::fromElement(*modified);
    return true;
}

}  // namespace API
}  // namespace Norvane
