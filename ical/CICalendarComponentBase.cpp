/*
 * Reads typed values out of a component's properties, which are kept ordered by name, and writes,
 * adds and removes them. The single-value loaders look only at the first property of a name and
 * check its value's class with dynamic_cast. The recurrence loaders walk every property of the
 * name and fill the rule or date lists of a CICalendarRecurrenceSet.
 */
#include "ical/CICalendarComponentBase.h"

#include "ical/CICalendarRecurrenceSet.h"
#include "ical/CICalendarValue.h"

namespace iCal {

namespace {

// Copies the value of `property` into `value` when the property exists and holds a value of
// class TypedValue.
template <class TypedValue, class T>
bool loadTyped(const CICalendarProperty* property, T& value)
{
    // On false the target keeps its previous value: a component's SEQUENCE stays 0 when it has no
    // SEQUENCE property.
    if (!property)
        return false;
    auto* typed = dynamic_cast<const TypedValue*>(property->getValue());
    if (!typed)
        return false;
    value = typed->getValue();
    return true;
}

}  // namespace

CICalendarComponentBase::~CICalendarComponentBase() = default;

const CICalendarProperty* CICalendarComponentBase::findFirstProperty(
    const std::string& name) const
{
    // lower_bound finds the first entry of the name, or the next name when the name is absent,
    // hence the key check.
    auto it = _properties.lower_bound(name);
    if (it == _properties.end() || it->first != name)
        return nullptr;
    return &it->second;
}

bool CICalendarComponentBase::loadPeriod(const std::string& name, CICalendarPeriod& value) const
{
    return loadTyped<CICalendarPeriodValue>(findFirstProperty(name), value);
}

bool CICalendarComponentBase::loadDuration(const std::string& name,
                                           CICalendarDuration& value) const
{
    return loadTyped<CICalendarDurationValue>(findFirstProperty(name), value);
}

bool CICalendarComponentBase::loadDateTime(const std::string& name,
                                           CICalendarDateTime& value) const
{
    return loadTyped<CICalendarDateTimeValue>(findFirstProperty(name), value);
}

bool CICalendarComponentBase::loadText(const std::string& name, std::string& value) const
{
    return loadTyped<CICalendarPlainTextValue>(findFirstProperty(name), value);
}

bool CICalendarComponentBase::loadInteger(const std::string& name, int& value, int type) const
{
    if (type == eValueInteger)
        return loadTyped<CICalendarIntegerValue>(findFirstProperty(name), value);
    // Any other type answers false and leaves the value unchanged.
    if (type == eValueUTCOffset)
        return loadTyped<CICalendarUTCOffsetValue>(findFirstProperty(name), value);
    return false;
}

bool CICalendarComponentBase::loadRules(const std::string& name, CICalendarRecurrenceSet& set,
                                        bool include) const
{
    auto range = _properties.equal_range(name);
    // The answer is true whenever a property of the name exists, even when none holds a recurrence
    // value.
    if (range.first == range.second)
        return false;
    for (auto it = range.first; it != range.second; ++it) {
        auto* typed = dynamic_cast<const CICalendarRecurrenceValue*>(it->second.getValue());
        if (!typed)
            continue;
        if (include)
            set._rules.push_back(typed->getValue());
        else
            set._exrules.push_back(typed->getValue());
    }
    return true;
}

bool CICalendarComponentBase::loadDates(const std::string& name, CICalendarRecurrenceSet& set,
                                        bool include) const
{
    auto range = _properties.equal_range(name);
    if (range.first == range.second)
        return false;
    for (auto it = range.first; it != range.second; ++it) {
        const CICalendarProperty& property = it->second;
        auto* list = dynamic_cast<const CICalendarMultiValue*>(property.getValue());
        if (!list)
            continue;
        // The TZID parameter overrides the zone of every date-time in the list, while period
        // starts are added as they are.
        std::string zoneId = property.firstParameterValue("TZID");
        std::vector<CICalendarDateTime>& dates = include ? set._dates : set._exdates;
        for (const CICalendarValue* value : list->getValues()) {
            if (auto* dt = dynamic_cast<const CICalendarDateTimeValue*>(value)) {
                CICalendarDateTime date = dt->getValue();
                if (!zoneId.empty())
                    date.setTimezoneID(zoneId);
                dates.push_back(date);
            } else if (auto* period = dynamic_cast<const CICalendarPeriodValue*>(value)) {
                dates.push_back(period->getValue().getStart());
            }
        }
    }
    return true;
}

void CICalendarComponentBase::writeProperties(std::ostream& os)
{
    // Properties come out in name order, not in the order they were added.
    for (auto& entry : _properties)
        entry.second.generate(os);
}

bool CICalendarComponentBase::loadTextAndRemove(const std::string& name, std::string& value)
{
    if (!loadText(name, value))
        return false;
    // Every property of the name is erased, not only the first one that was read.
    _properties.erase(name);
    return true;
}

void CICalendarComponentBase::addProperty(const CICalendarProperty& property)
{
    // The property is filed under its own name; the setters elsewhere remove the old ones first.
    _properties.emplace(property.getName(), property);
}

void CICalendarComponentBase::removeProperties(const std::string& name)
{
    _properties.erase(name);
}

bool CICalendarComponentBase::hasProperty(const std::string& name) const
{
    return _properties.count(name) != 0;
}

std::size_t CICalendarComponentBase::countProperty(const std::string& name) const
{
    return _properties.count(name);
}

}  // namespace iCal
