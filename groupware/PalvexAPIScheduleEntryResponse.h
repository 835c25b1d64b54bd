#pragma once
// Answer of a schedule registration: the event as the groupware stored it (with the
// groupware's id and version).
#include <memory>

#include "groupware/PalvexAPIBaseResponse.h"
#include "groupware/PalvexSchedule.h"

namespace Norvane {
namespace API {

class PalvexAPIScheduleEntryResponse : public PalvexAPIBaseResponse {
public:
    PalvexAPIScheduleEntryResponse();
    ~PalvexAPIScheduleEntryResponse() override;
    // "schedule:ScheduleAddEventsResponse/returns/schedule_event",
    // "schedule:ScheduleModifyEventsResponse/returns/schedule_event", or the `modified` child of
    // "schedule:ScheduleModifyRepeatEventsResponse/returns/result" (which must also hold
    // `original`). Lets the std::logic_error of PalvexSchedule::fromElement through.
    bool parseReturns(Poco::XML::Node& soapBody) override;

    std::shared_ptr<Entity::PalvexSchedule> _schedule;  // empty until an answer was read
};

}  // namespace API
}  // namespace Norvane
