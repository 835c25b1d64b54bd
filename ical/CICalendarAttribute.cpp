/*
 * Holds one iCalendar property parameter as a name with an ordered list of values, and writes it
 * back as parameter text.
 */
#include "ical/CICalendarAttribute.h"

namespace iCal {

CICalendarAttribute::CICalendarAttribute(const std::string& name, const std::string& value)
    : _name(name), _values{value}
{
}

CICalendarAttribute::~CICalendarAttribute() = default;

std::string CICalendarAttribute::getFirstValue() const
{
    return _values.empty() ? std::string() : _values.front();
}

std::string CICalendarAttribute::getText() const
{
    std::string text = _name;
    text += '=';
    for (std::size_t i = 0; i < _values.size(); ++i) {
        if (i > 0)
            text += ',';
        const std::string& value = _values[i];
        // Example: name X with values a and b;c gives X=a,"b;c".
        if (value.find_first_of(":;,") != std::string::npos) {
            text += '"';
            text += value;
            text += '"';
        } else {
            text += value;
        }
    }
    return text;
}

}  // namespace iCal
