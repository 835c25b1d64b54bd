#pragma once
// A property parameter (TZID, VALUE, ...): a name and its values in order.
#include <string>
#include <vector>

namespace iCal {

class CICalendarAttribute {
public:
    // A parameter with one value.
    CICalendarAttribute(const std::string& name, const std::string& value);
    CICalendarAttribute(const CICalendarAttribute&) = default;
    CICalendarAttribute& operator=(const CICalendarAttribute&) = default;
    virtual ~CICalendarAttribute();

    const std::string& getName() const { return _name; }
    const std::vector<std::string>& getValues() const { return _values; }
    // The first value; an empty text when there is none.
    std::string getFirstValue() const;
    void addValue(const std::string& value) { _values.push_back(value); }

    // NAME=v1,v2 with a value written between double quotes when it holds ":", ";" or ",".
    std::string getText() const;

private:
    std::string _name;
    std::vector<std::string> _values;
};

}  // namespace iCal
