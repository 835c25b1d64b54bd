#pragma once
// One iCalendar content line: a name, its parameters and one typed value.
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include "ical/CICalendarAttribute.h"
#include "ical/CICalendarDateTime.h"
#include "ical/CICalendarValue.h"

namespace iCal {

class CICalendarProperty {
public:
    // Parameters by name, ordered by the name's bytes; parameters of one name keep their
    // insertion order.
    using Parameters = std::multimap<std::string, CICalendarAttribute>;

    // The value is a new value of the type number; a text-like value takes `text` unchanged
    // (no unescaping), other values keep their defaults.
    CICalendarProperty(const std::string& name, const std::string& text, int type);
    // A DATE or DATE-TIME value; a date-time that is neither date-only nor UTC and has a zone
    // id also gives the property one TZID parameter with that id.
    CICalendarProperty(const std::string& name, const CICalendarDateTime& dateTime);
    // An INTEGER value.
    CICalendarProperty(const std::string& name, int value);
    // A copy of any value (tests and readers that parsed the value themselves).
    CICalendarProperty(const std::string& name, const CICalendarValue& value);
    CICalendarProperty(const CICalendarProperty& other);
    CICalendarProperty& operator=(const CICalendarProperty& other);
    virtual ~CICalendarProperty();

    const std::string& getName() const { return _name; }
    const Parameters& getParameters() const { return _parameters; }
    const CICalendarValue* getValue() const { return _value.get(); }
    CICalendarValue* getValue() { return _value.get(); }

    void addParameter(const CICalendarAttribute& parameter);
    // Removes every parameter of the name.
    void removeParameters(const std::string& name);
    bool hasParameter(const std::string& name) const;
    // The first value of the first parameter of the name; an empty text when there is none.
    std::string firstParameterValue(const std::string& name) const;

    // Drops every VALUE parameter and, when the property's name has a default value type that
    // differs from its value's type, adds VALUE=<type name>.
    void setValueParameter();

    // Writes the content line, folded at 74 bytes, ending with CR LF.
    void generate(std::ostream& os);
    std::string getText();

private:
    std::string _name;
    Parameters _parameters;
    std::unique_ptr<CICalendarValue> _value;
};

// The built-in tables. The default value type of a property name (-1 when the name has none).
int defaultValueType(const std::string& propertyName);
// The VALUE parameter name of a type number; an empty text when the number has none.
std::string valueTypeName(int type);
// The type number of a VALUE parameter name; -1 when unknown.
int valueTypeFromName(const std::string& name);
// Whether the property's values are comma-separated lists.
bool isMultiValueProperty(const std::string& propertyName);

// Folds a content line (without its CR LF) into pieces of at most 74 bytes joined by CR LF
// and one space, never cutting inside a UTF-8 character, and ends it with CR LF.
std::string foldLine(const std::string& line);

}  // namespace iCal
