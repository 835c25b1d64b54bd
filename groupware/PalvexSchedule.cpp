/*
 * Converts schedule events between the entity PalvexSchedule and the groupware's schedule_event
 * XML, and reformats the groupware's date texts. toElement writes an event as a detached element
 * and leaves out empty texts. fromElement reads one back, building members, customer, repeat
 * rules, dates and follows from child elements. Both throw std::logic_error when a member cannot
 * be mapped. Reading traces each part only when trace logging is on.
 */
#include "groupware/PalvexSchedule.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>

#include <ctime>
#include <stdexcept>

#include "foundation/Logger.h"
#include "foundation/SecretMask.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeUtil.h"

namespace Norvane {
namespace Entity {

using Poco::XML::AutoPtr;
using Poco::XML::Document;
using Poco::XML::Element;
using Poco::XML::Node;

namespace {

struct ScheduleTexts {
    std::string badMemberType;
    std::string badMemberNode;
};

// Converts both exception messages on the first call only and returns the same object afterwards.
const ScheduleTexts& scheduleTexts() {
    static const ScheduleTexts texts{utf8ToMs932("'Member::type'に不正な値が設定されています"),
                                     utf8ToMs932("不正なノードが渡されました")};
    return texts;
}

// Trace lines are made in UTF-8 (the groupware's texts are UTF-8) and logged in Shift-JIS like
// every other line of the log. They carry values of the groupware's answer, which are logged
// without what was sent to it.
void trace(const std::string& utf8Line) {
    // The caller has already built the UTF-8 line; only the masking and conversion are skipped
    // when trace logging is off.
    if (Logger::enabled(Logger::LEVEL_TRACE)) Logger::trace(maskedShiftJis(utf8Line));
}

// For example, arrow("09:00", "10:30") gives "09:00 → 10:30"; two empty ends give " → ", so a
// missing value stays visible in the trace.
std::string arrow(const std::string& from, const std::string& to) { return from + " → " + to; }

// ---- writing ----

void setIfNotEmpty(Element& element, const std::string& name, const std::string& value) {
    // Empty values are left out rather than written as empty attributes, so a text that was
    // missing when read stays missing when written back.
    if (!value.empty()) element.setAttribute(name, value);
}

// The child is attached to parent before it is returned; the returned pointer is only for filling
// it.
AutoPtr<Element> appendChild(Document& document, Element& parent, const std::string& name) {
    AutoPtr<Element> child = document.createElement(name);
    parent.appendChild(child);
    return child;
}

// Maps the member type constants to inner element names. Any other value throws, which stops
// toElement before that member's elements are created.
const char* memberElementName(int type) {
    switch (type) {
        case ScheduleConst::MEMBER_USER:
            return "user";
        case ScheduleConst::MEMBER_ORGANIZATION:
            return "organization";
        case ScheduleConst::MEMBER_FACILITY:
            return "facility";
        default:
            throw std::logic_error(scheduleTexts().badMemberType);
    }
}

// ---- reading ----

Element* firstChild(const Element& parent, const std::string& name) {
    // Only direct children are searched, and the first element with that name wins; later ones
    // with the same name are ignored.
    for (Node* node = parent.firstChild(); node != nullptr; node = node->nextSibling()) {
        if (node->nodeType() == Node::ELEMENT_NODE && node->nodeName() == name) return static_cast<Element*>(node);
    }
    return nullptr;
}

// Text and other non-element nodes are dropped, and the order is document order.
std::vector<Element*> childElements(const Element& parent) {
    std::vector<Element*> out;
    for (Node* node = parent.firstChild(); node != nullptr; node = node->nextSibling()) {
        if (node->nodeType() == Node::ELEMENT_NODE) out.push_back(static_cast<Element*>(node));
    }
    return out;
}

std::shared_ptr<PalvexSchedule::Member> readMember(const Element& memberElement) {
    // The kinds are tried in this order, so a member holding both a facility and a user child is
    // read as a user member.
    static const struct {
        const char* name;
        int type;
    } kinds[] = {{"user", ScheduleConst::MEMBER_USER},
                 {"organization", ScheduleConst::MEMBER_ORGANIZATION},
                 {"facility", ScheduleConst::MEMBER_FACILITY}};
    for (const auto& kind : kinds) {
        const Element* inner = firstChild(memberElement, kind.name);
        if (inner == nullptr) continue;
        // Only the first inner element of the chosen kind is read; its id and order attributes
        // become the member's values, empty when absent.
        trace(std::string("parse schedule_event > members > member(") + kind.name + ":" + inner->getAttribute("id") +
              ")");
        auto member = std::make_shared<PalvexSchedule::Member>();
        member->type = kind.type;
        member->id = inner->getAttribute("id");
        member->order = inner->getAttribute("order");
        return member;
    }
    // Reached when the member has none of the three children, for example a member holding only
    // text; fromElement lets this pass to its caller.
    throw std::logic_error(scheduleTexts().badMemberNode);
}

// ---- date helpers ----

// The current local time with the fields of `text` read by `pattern`, written by `output`.
std::string convert(const std::string& text, const char* pattern, const char* output, int addedSeconds) {
    // An empty input gives an empty result without parsing, so absent dates stay absent.
    if (text.empty()) return std::string();
    struct tm tm = parseTime(text, pattern);
    if (addedSeconds != 0) addSeconds(tm, addedSeconds);
    return formatTime(tm, output);
}

}  // namespace

std::string toBasicDateTime(const std::string& text) {
    using namespace ScheduleConst;
    // The format is chosen by a marker anywhere in the text. A 'Z' reads it as UTC and adds
    // JST_OFFSET_SECONDS, "+09:00" reads it as JST with no shift, and anything else uses the local
    // pattern. The 'Z' test comes first, so a text holding both is read as UTC.
    if (text.find('Z') != std::string::npos) return convert(text, DATETIME_UTC, DATETIME_BASIC, JST_OFFSET_SECONDS);
    if (text.find("+09:00") != std::string::npos) return convert(text, DATETIME_JST, DATETIME_BASIC, 0);
    return convert(text, DATETIME_LOCAL, DATETIME_BASIC, 0);
}

std::string toBasicDate(const std::string& text) {
    // Reads with DATE_EXTENDED and writes with DATE_BASIC; empty stays empty.
    return convert(text, ScheduleConst::DATE_EXTENDED, ScheduleConst::DATE_BASIC, 0);
}

std::string toExtendedDate(const std::string& text) {
    // The reverse of toBasicDate, reading with DATE_BASIC_FIXED.
    return convert(text, ScheduleConst::DATE_BASIC_FIXED, ScheduleConst::DATE_EXTENDED, 0);
}

// A new event starts with NEW_ID and NEW_VERSION and with both flags false.
PalvexSchedule::PalvexSchedule()
    : id(ScheduleConst::NEW_ID), version(ScheduleConst::NEW_VERSION), allday(false), startOnly(false) {}

// The attributes come first, then the members, customer, repeat_info and when children in that
// order, each only when it has content. The event is not attached to document.
AutoPtr<Element> PalvexSchedule::toElement(Document& document) const {
    AutoPtr<Element> event = document.createElement("schedule_event");
    setIfNotEmpty(*event, "id", id);
    setIfNotEmpty(*event, "event_type", eventType);
    setIfNotEmpty(*event, "version", version);
    setIfNotEmpty(*event, "public_type", publicType);
    setIfNotEmpty(*event, "plan", plan);
    setIfNotEmpty(*event, "detail", detail);
    setIfNotEmpty(*event, "description", description);
    setIfNotEmpty(*event, "timezone", timezone);
    // The two flags are always written, as "true" or "false", unlike the texts above.
    event->setAttribute("allday", allday ? "true" : "false");
    event->setAttribute("start_only", startOnly ? "true" : "false");

    // An event without members gets no members element at all, rather than an empty one.
    if (!members.empty()) {
        AutoPtr<Element> membersElement = appendChild(document, *event, "members");
        for (const auto& member : members) {
            // The type is checked before anything of the member is attached.
            const char* name = memberElementName(member->type);
            AutoPtr<Element> memberElement = appendChild(document, *membersElement, "member");
            AutoPtr<Element> inner = appendChild(document, *memberElement, name);
            setIfNotEmpty(*inner, "id", member->id);
            setIfNotEmpty(*inner, "order", member->order);
        }
    }

    if (customer) {
        AutoPtr<Element> element = appendChild(document, *event, "customer");
        setIfNotEmpty(*element, "name", customer->name);
        setIfNotEmpty(*element, "zipcode", customer->zipcode);
        setIfNotEmpty(*element, "address", customer->address);
        setIfNotEmpty(*element, "map", customer->map);
        setIfNotEmpty(*element, "route", customer->route);
        setIfNotEmpty(*element, "route_time", customer->routeTime);
        setIfNotEmpty(*element, "route_fare", customer->routeFare);
        setIfNotEmpty(*element, "phone", customer->phone);
    }

    if (repeatInfo) {
        AutoPtr<Element> repeatElement = appendChild(document, *event, "repeat_info");
        // A repeat_info element is written even when the condition is null and no dates are
        // excluded, and it is then left empty.
        if (const auto& condition = repeatInfo->condition) {
            AutoPtr<Element> element = appendChild(document, *repeatElement, "condition");
            setIfNotEmpty(*element, "type", condition->type);
            setIfNotEmpty(*element, "start_date", condition->startDate);
            setIfNotEmpty(*element, "end_date", condition->endDate);
            setIfNotEmpty(*element, "start_time", condition->startTime);
            setIfNotEmpty(*element, "end_time", condition->endTime);
            setIfNotEmpty(*element, "day", condition->day);
            setIfNotEmpty(*element, "week", condition->week);
        }
        if (!repeatInfo->exclusiveDatetimes.empty()) {
            AutoPtr<Element> list = appendChild(document, *repeatElement, "exclusive_datetimes");
            for (const auto& excluded : repeatInfo->exclusiveDatetimes) {
                AutoPtr<Element> element = appendChild(document, *list, "exclusive_datetime");
                setIfNotEmpty(*element, "start", excluded->start);
                setIfNotEmpty(*element, "end", excluded->end);
            }
        }
    }

    // All datetime children come before all date children, whatever order the event was read in.
    if (!dateTimes.empty() || !dates.empty()) {
        AutoPtr<Element> when = appendChild(document, *event, "when");
        for (const auto& dateTime : dateTimes) {
            AutoPtr<Element> element = appendChild(document, *when, "datetime");
            setIfNotEmpty(*element, "start", dateTime->start);
            setIfNotEmpty(*element, "end", dateTime->end);
            setIfNotEmpty(*element, "facility_id", dateTime->facilityId);
        }
        for (const auto& date : dates) {
            AutoPtr<Element> element = appendChild(document, *when, "date");
            setIfNotEmpty(*element, "start", date->start);
            setIfNotEmpty(*element, "end", date->end);
        }
    }
    // Follows are the groupware's own comments: never sent back.
    return event;
}

std::shared_ptr<PalvexSchedule> PalvexSchedule::fromElement(const Element& element) {
    auto schedule = std::make_shared<PalvexSchedule>();
    // Poco's getAttribute returns an empty string for a missing attribute, so each absent value
    // below becomes an empty text rather than an error.
    trace("parse schedule_event(" + element.getAttribute("id") + ")");

    schedule->id = element.getAttribute("id");
    schedule->eventType = element.getAttribute("event_type");
    schedule->version = element.getAttribute("version");
    schedule->publicType = element.getAttribute("public_type");
    schedule->plan = element.getAttribute("plan");
    schedule->detail = element.getAttribute("detail");
    schedule->description = element.getAttribute("description");
    schedule->timezone = element.getAttribute("timezone");
    // Only the exact text "true" sets a flag; "TRUE", "1" or a missing attribute gives false.
    schedule->allday = element.getAttribute("allday") == "true";
    schedule->startOnly = element.getAttribute("start_only") == "true";

    // Every child element of members is read as a member whatever its name. The first one that
    // cannot be read throws, and the schedule built so far is discarded.
    if (const Element* membersElement = firstChild(element, "members")) {
        trace("parse schedule_event > members");
        for (const Element* memberElement : childElements(*membersElement)) {
            schedule->members.push_back(readMember(*memberElement));
        }
    }

    if (const Element* customerElement = firstChild(element, "customer")) {
        trace("parse schedule_event > customer");
        auto customer = std::make_shared<Customer>();
        customer->name = customerElement->getAttribute("name");
        customer->zipcode = customerElement->getAttribute("zipcode");
        customer->address = customerElement->getAttribute("address");
        customer->map = customerElement->getAttribute("map");
        customer->route = customerElement->getAttribute("route");
        customer->routeTime = customerElement->getAttribute("route_time");
        customer->routeFare = customerElement->getAttribute("route_fare");
        customer->phone = customerElement->getAttribute("phone");
        schedule->customer = customer;
    }

    if (const Element* repeatElement = firstChild(element, "repeat_info")) {
        trace("parse schedule_event > repeat_info");
        auto repeat = std::make_shared<RepeatInfo>();
        // A repeat_info without condition keeps a null condition, and one without
        // exclusive_datetimes keeps an empty list.
        if (const Element* c = firstChild(*repeatElement, "condition")) {
            trace("parse schedule_event > repeat_info > condition(type:" + c->getAttribute("type") +
                  ", day:" + c->getAttribute("day") + ", week:" + c->getAttribute("week") + ", " +
                  arrow(c->getAttribute("start_date"), c->getAttribute("end_date")) + "[" +
                  arrow(c->getAttribute("start_time"), c->getAttribute("end_time")) + "])");
            auto condition = std::make_shared<RepeatInfo::Condition>();
            condition->type = c->getAttribute("type");
            condition->startDate = c->getAttribute("start_date");
            condition->endDate = c->getAttribute("end_date");
            condition->startTime = c->getAttribute("start_time");
            condition->endTime = c->getAttribute("end_time");
            condition->day = c->getAttribute("day");
            condition->week = c->getAttribute("week");
            repeat->condition = condition;
        }
        if (const Element* list = firstChild(*repeatElement, "exclusive_datetimes")) {
            trace("parse schedule_event > repeat_info > exclusive_datetimes");
            for (const Element* e : childElements(*list)) {
                // Children with other names are skipped silently.
                if (e->nodeName() != "exclusive_datetime") continue;
                trace("parse schedule_event > repeat_info > exclusive_datetimes > exclusive_datetime(" +
                      arrow(e->getAttribute("start"), e->getAttribute("end")) + ")");
                auto excluded = std::make_shared<RepeatInfo::ExclusiveDatetime>();
                excluded->start = e->getAttribute("start");
                excluded->end = e->getAttribute("end");
                repeat->exclusiveDatetimes.push_back(excluded);
            }
        }
        // The repeat info is attached even when neither child was present, so an empty repeat_info
        // element becomes an empty object.
        schedule->repeatInfo = repeat;
    }

    if (const Element* when = firstChild(element, "when")) {
        trace("parse schedule_event > when");
        // Datetime and date children are kept in document order within their own lists; children
        // of any other name are ignored.
        for (const Element* e : childElements(*when)) {
            if (e->nodeName() == "datetime") {
                trace("parse schedule_event > when > datetime(" + arrow(e->getAttribute("start"), e->getAttribute("end")) +
                      ")");
                auto dateTime = std::make_shared<DateTime>();
                dateTime->start = e->getAttribute("start");
                dateTime->end = e->getAttribute("end");
                dateTime->facilityId = e->getAttribute("facility_id");
                schedule->dateTimes.push_back(dateTime);
            } else if (e->nodeName() == "date") {
                trace("parse schedule_event > when > date(" + arrow(e->getAttribute("start"), e->getAttribute("end")) +
                      ")");
                auto date = std::make_shared<Date>();
                date->start = e->getAttribute("start");
                date->end = e->getAttribute("end");
                schedule->dates.push_back(date);
            }
        }
    }

    if (const Element* followsElement = firstChild(element, "follows")) {
        trace("parse schedule_event > follows");
        // Only follow children are taken, in document order, and each reads its creator values
        // from its first creator child.
        for (const Element* e : childElements(*followsElement)) {
            if (e->nodeName() != "follow") continue;
            trace("parse schedule_event > follow(" + e->getAttribute("id") + ")");
            auto follow = std::make_shared<Follow>();
            follow->id = e->getAttribute("id");
            follow->version = e->getAttribute("version");
            follow->text = e->getAttribute("text");
            // A follow without a creator keeps empty creator texts.
            if (const Element* creator = firstChild(*e, "creator")) {
                follow->userId = creator->getAttribute("user_id");
                follow->name = creator->getAttribute("name");
                follow->date = creator->getAttribute("date");
            }
            schedule->follows.push_back(follow);
        }
    }
    return schedule;
}

}  // namespace Entity
}  // namespace Norvane
