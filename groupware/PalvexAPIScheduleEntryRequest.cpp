/*
 * Builds the schedule service request for one event. A new id chooses the add action, even for a
 * repeating event, because that test comes first. Otherwise a repeating event chooses the repeat
 * modification and any other event the plain one. Only the repeat modification wraps the event in
 * an "operation" element carrying the range and date fixed at construction.
 */
#include "groupware/PalvexAPIScheduleEntryRequest.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <stdexcept>

#include "groupware/PalvexAPIConstants.h"

namespace Norvane {
namespace API {

namespace {

std::string rangeOf(const std::string& code) {
    if (code == Const::RANGE_CODE_ALL) return Const::RANGE_ALL;
    if (code == Const::RANGE_CODE_AFTER) return Const::RANGE_AFTER;
    if (code == Const::RANGE_CODE_THIS) return Const::RANGE_THIS;
    // An unknown code gives an empty range, which is sent as an empty type attribute.
    return std::string();
}

// YYYYMMDD as YYYY-MM-DD; a text too short to hold a whole date is sent as given.
std::string extendedDate(const std::string& date) {
    if (date.size() < 8) return date;
    // Characters 0-3, 4-5 and 6-7 are joined with dashes; anything past the eighth character is
    // dropped.
    return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
}

}  // namespace

PalvexAPIScheduleEntryRequest::PalvexAPIScheduleEntryRequest(const Entity::VeltUser& user,
                                                             std::shared_ptr<Entity::PalvexSchedule> schedule,
                                                             const std::string& rangeCode, const std::string& date)
    : PalvexAPIBaseRequest(user), _schedule(std::move(schedule)), _range(rangeOf(rangeCode)), _date(extendedDate(date)) {
    if (!_schedule) throw std::invalid_argument("PalvexAPIScheduleEntryRequest: no schedule");
}

PalvexAPIScheduleEntryRequest::~PalvexAPIScheduleEntryRequest() = default;

int PalvexAPIScheduleEntryRequest::getService() const { return Const::SERVICE_SCHEDULE; }

std::string PalvexAPIScheduleEntryRequest::getAction() const {
    if (_schedule->id == Entity::ScheduleConst::NEW_ID) return Const::ACTION_SCHEDULE_ADD;
    if (_schedule->eventType == Entity::ScheduleConst::EVENT_TYPE_REPEAT) return Const::ACTION_SCHEDULE_MODIFY_REPEAT;
    return Const::ACTION_SCHEDULE_MODIFY;
}

void PalvexAPIScheduleEntryRequest::setParameters(Poco::XML::Document& document,
                                                  Poco::XML::Element& parameters) const {
    Poco::XML::AutoPtr<Poco::XML::Element> event = _schedule->toElement(document);
    // Decided by getAction itself, so the event is wrapped exactly when the repeat modification is
    // chosen.
    if (getAction() != Const::ACTION_SCHEDULE_MODIFY_REPEAT) {
        parameters.appendChild(event);
        return;
    }
    Poco::XML::AutoPtr<Poco::XML::Element> operation = document.createElement("operation");
    operation->setAttribute("type", _range);
    operation->setAttribute("date", _date);
    operation->appendChild(event);
    parameters.appendChild(operation);
}

}  // namespace API
}  // namespace Norvane
