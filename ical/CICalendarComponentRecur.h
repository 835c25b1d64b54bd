#pragma once
// The kind of component that may recur. A master carries the rule of the series; an instance
// carries a RECURRENCE-ID and overrides one occurrence of its master (the component of the
// same UID). Stores file masters under "u:" + UID and instances under "r:" + UID + the text
// of the recurrence id, and link each instance to its master.
#include <string>

#include "ical/CICalendarComponent.h"
#include "ical/CICalendarDateTime.h"

namespace iCal {

class CICalendarComponentRecur : public CICalendarComponent {
public:
    explicit CICalendarComponentRecur(int calendarNumber = 0);
    CICalendarComponentRecur(const CICalendarComponentRecur& other);
    ~CICalendarComponentRecur() override;

    // The component's fields, then start (DTSTART), end (DTEND, or start + DURATION, or the
    // start) and the recurrence id (RECURRENCE-ID, which makes the component an instance).
    bool finalise() override;
    std::string getMapKey() const override;

    bool isRecurrenceInstance() const { return _hasRecurrenceId; }
    const CICalendarDateTime& getRecurrenceID() const { return _recurrenceId; }
    const CICalendarDateTime& getStart() const { return _start; }
    const CICalendarDateTime& getEnd() const { return _end; }
    void setStart(const CICalendarDateTime& start) { _start = start; }
    void setEnd(const CICalendarDateTime& end) { _end = end; }

    // The master of an instance (not owned); none until a store links it.
    CICalendarComponentRecur* getMaster() const { return _master; }
    void setMaster(CICalendarComponentRecur* master) { _master = master; }

    // For an instance linked to a master other than itself: finalises it, then takes its
    // start from the recurrence id when it has no DTSTART and its end from the master's
    // length when it has neither DTEND nor DURATION.
    void initFromMaster();

    static std::string mapKeyMaster(const std::string& uid);
    static std::string mapKeyInstance(const std::string& uid, const CICalendarDateTime& rid);

protected:
    CICalendarComponentRecur* _master;
    bool _hasRecurrenceId;
    CICalendarDateTime _recurrenceId;
    CICalendarDateTime _start;
    CICalendarDateTime _end;
};

// VEVENT, kind 0.
class CICalendarVEvent : public CICalendarComponentRecur {
public:
    explicit CICalendarVEvent(int calendarNumber = 0) : CICalendarComponentRecur(calendarNumber)
    {
    }
    CICalendarVEvent(const CICalendarVEvent&) = default;
    CICalendarComponent* clone() const override { return new CICalendarVEvent(*this); }
    int getType() const override { return eVEVENT; }
    std::string getBeginDelimiter() const override { return cICalComponent_BEGINVEVENT; }
    std::string getEndDelimiter() const override { return cICalComponent_ENDVEVENT; }
    std::string getMimeComponentName() const override { return "vevent"; }
};

// VTODO, kind 1.
class CICalendarVToDo : public CICalendarComponentRecur {
public:
    explicit CICalendarVToDo(int calendarNumber = 0) : CICalendarComponentRecur(calendarNumber) {}
    CICalendarVToDo(const CICalendarVToDo&) = default;
    CICalendarComponent* clone() const override { return new CICalendarVToDo(*this); }
    int getType() const override { return eVTODO; }
    std::string getBeginDelimiter() const override { return cICalComponent_BEGINVTODO; }
    std::string getEndDelimiter() const override { return cICalComponent_ENDVTODO; }
    std::string getMimeComponentName() const override { return "vtodo"; }
};

}  // namespace iCal
