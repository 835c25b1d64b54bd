#pragma once
// Registration of one schedule event in the groupware's schedule service: "ScheduleAddEvents"
// for a new event (id "-1"), "ScheduleModifyRepeatEvents" for a repeating one (inside an
// `operation` element naming the occurrences it covers), "ScheduleModifyEvents" otherwise.
#include <memory>
#include <string>

#include "groupware/PalvexAPIBaseRequest.h"
#include "groupware/PalvexSchedule.h"

namespace Norvane {
namespace API {

namespace Const {
// Range codes of a change to a repeating event and the ranges they select.
constexpr const char RANGE_CODE_ALL[] = "3";
constexpr const char RANGE_CODE_AFTER[] = "2";
constexpr const char RANGE_CODE_THIS[] = "1";
constexpr const char RANGE_ALL[] = "all";
constexpr const char RANGE_AFTER[] = "after";
constexpr const char RANGE_THIS[] = "this";
// Actions of the schedule service.
constexpr const char ACTION_SCHEDULE_ADD[] = "ScheduleAddEvents";
constexpr const char ACTION_SCHEDULE_MODIFY[] = "ScheduleModifyEvents";
constexpr const char ACTION_SCHEDULE_MODIFY_REPEAT[] = "ScheduleModifyRepeatEvents";
}  // namespace Const

class PalvexAPIScheduleEntryRequest : public PalvexAPIBaseRequest {
public:
    // `rangeCode`: "3" all, "2" after, "1" this occurrence; anything else leaves the range
    // empty. `date`: the occurrence as YYYYMMDD (sent as YYYY-MM-DD), or empty.
    PalvexAPIScheduleEntryRequest(const Entity::VeltUser& user, std::shared_ptr<Entity::PalvexSchedule> schedule,
                                  const std::string& rangeCode, const std::string& date);
    ~PalvexAPIScheduleEntryRequest() override;

    int getService() const override;
    std::string getAction() const override;
    void setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const override;

    std::shared_ptr<Entity::PalvexSchedule> _schedule;
    std::string _range;
    std::string _date;
};

}  // namespace API
}  // namespace Norvane
