#pragma once
// The base of calendars and components: the properties, filed by name, with the typed
// readers that take values out of them.
#include <iosfwd>
#include <map>
#include <string>

#include "ical/CICalendarDateTime.h"
#include "ical/CICalendarDuration.h"
#include "ical/CICalendarPeriod.h"
#include "ical/CICalendarProperty.h"

namespace iCal {

class CICalendarRecurrenceSet;

class CICalendarComponentBase {
public:
    // Properties by name, ordered by the name's bytes; properties of one name keep their
    // insertion order.
    using Properties = std::multimap<std::string, CICalendarProperty>;

    CICalendarComponentBase() = default;
    CICalendarComponentBase(const CICalendarComponentBase&) = default;
    CICalendarComponentBase& operator=(const CICalendarComponentBase&) = default;
    virtual ~CICalendarComponentBase();

    // Reads the object's own fields from its properties after they were set.
    virtual bool finalise() = 0;
    // Writes the object as iCalendar text; `forCache` adds the private properties that the
    // local cache keeps.
    virtual void generate(std::ostream& os, bool forCache) = 0;

    // Typed readers: the first property of the name, when its value is of the expected class,
    // is copied out; false when there is none or its value is of another class.
    virtual bool loadPeriod(const std::string& name, CICalendarPeriod& value) const;
    virtual bool loadDuration(const std::string& name, CICalendarDuration& value) const;
    virtual bool loadDateTime(const std::string& name, CICalendarDateTime& value) const;
    // TEXT, CAL-ADDRESS or URI, the text as held.
    virtual bool loadText(const std::string& name, std::string& value) const;
    // INTEGER when type is 8, UTC-OFFSET when type is 14; any other type answers false.
    virtual bool loadInteger(const std::string& name, int& value, int type = 8) const;
    // Every RECUR value of the name goes into the set's rules (include) or exclusion rules.
    virtual bool loadRules(const std::string& name, CICalendarRecurrenceSet& set,
                           bool include) const;
    // Every list value of the name: its DATE and DATE-TIME values (taking the property's
    // TZID) and the starts of its PERIOD values go into the set's dates or exclusion dates.
    virtual bool loadDates(const std::string& name, CICalendarRecurrenceSet& set,
                           bool include) const;

    // Every property's content line in order.
    void writeProperties(std::ostream& os);
    // loadText, and on success every property of the name is removed.
    bool loadTextAndRemove(const std::string& name, std::string& value);

    // A copy of the property is filed under its name.
    void addProperty(const CICalendarProperty& property);
    void removeProperties(const std::string& name);
    bool hasProperty(const std::string& name) const;
    std::size_t countProperty(const std::string& name) const;
    // The first property of the name, or none.
    const CICalendarProperty* findFirstProperty(const std::string& name) const;
    const Properties& getProperties() const { return _properties; }

protected:
    Properties _properties;
};

}  // namespace iCal
