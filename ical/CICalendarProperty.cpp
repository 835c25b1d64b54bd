/*
 * Holds a named iCalendar property with its parameters and one owned value, and writes it as a
 * folded content line. Static tables, built on first use, map property names to default value
 * types, value types to names and back, and list the properties that take several values.
 * setValueParameter uses these tables to keep a VALUE parameter only when the value's type differs
 * from the property's default. Both the constructors and generate call it, so the written line
 * matches the current value.
 */
#include "ical/CICalendarProperty.h"

#include <ostream>
#include <set>
#include <sstream>
#include <utility>

namespace iCal {

namespace {

const std::map<std::string, int>& defaultTypes()
{
    // Built once by the lambda on first use; property names missing from it answer -1 from
    // defaultValueType.
    static const std::map<std::string, int> table = [] {
        std::map<std::string, int> t;
        for (const char* name : {"ATTENDEE", "ORGANIZER"})
            t[name] = eValueCalAddress;
        for (const char* name : {"COMPLETED", "DTEND", "DUE", "DTSTART", "RECURRENCE-ID",
                                 "EXDATE", "RDATE", "CREATED", "DTSTAMP", "LAST-MODIFIED",
                                 "X-TAVRELLO-LAST-TRIGGER"})
            t[name] = eValueDateTime;
        for (const char* name : {"DURATION", "TRIGGER"})
            t[name] = eValueDuration;
        t["GEO"] = eValueGeo;
        for (const char* name : {"PERCENT-COMPLETE", "PRIORITY", "REPEAT", "SEQUENCE"})
            t[name] = eValueInteger;
        t["FREEBUSY"] = eValuePeriod;
        for (const char* name : {"EXRULE", "RRULE"})
            t[name] = eValueRecur;
        for (const char* name :
             {"CATEGORIES", "CLASS", "COMMENT", "DESCRIPTION", "LOCATION", "RESOURCES",
              "STATUS", "SUMMARY", "TRANSP", "TZID", "TZNAME", "CONTACT", "RELATED-TO", "UID",
              "ACTION", "X-WR-CALNAME", "X-WR-CALDESC", "X-TAVRELLO-PRIVATE-RURL",
              "X-TAVRELLO-PRIVATE-ETAG", "X-TAVRELLO-SPEAK-TEXT", "X-TAVRELLO-ALARM-STATUS"})
            t[name] = eValueText;
        for (const char* name : {"ATTACH", "TZURL", "URL"})
            t[name] = eValueURI;
        for (const char* name : {"TZOFFSETFROM", "TZOFFSETTO"})
            t[name] = eValueUTCOffset;
        return t;
    }();
    return table;
}

const std::map<int, std::string>& typeNames()
{
    // eValueGeo and eValueFloat both write as FLOAT.
    static const std::map<int, std::string> table = {
        {eValueBinary, "BINARY"},     {eValueBoolean, "BOOLEAN"},
        {eValueCalAddress, "CAL-ADDRESS"}, {eValueDate, "DATE"},
        {eValueDateTime, "DATE-TIME"}, {eValueDuration, "DURATION"},
        {eValueFloat, "FLOAT"},       {eValueGeo, "FLOAT"},
        {eValueInteger, "INTEGER"},   {eValuePeriod, "PERIOD"},
        {eValueRecur, "RECUR"},       {eValueText, "TEXT"},
        {eValueTime, "TIME"},         {eValueURI, "URI"},
        {eValueUTCOffset, "UTC-OFFSET"}};
    return table;
}

const std::map<std::string, int>& typesByName()
{
    static const std::map<std::string, int> table = [] {
        std::map<std::string, int> t;
        // eValueGeo is skipped so that the reverse lookup of FLOAT gives eValueFloat; otherwise
        // one of the two entries would overwrite the other.
        for (const auto& entry : typeNames())
            if (entry.first != eValueGeo)
                t[entry.second] = entry.first;
        return t;
    }();
    return table;
}

const std::set<std::string>& multiValueProperties()
{
    static const std::set<std::string> table = {"CATEGORIES", "RESOURCES", "FREEBUSY",
                                                "EXDATE", "RDATE"};
    return table;
}

// Builds every table, so that they are all in place once the first property exists.
void buildTables()
{
    defaultTypes();
    typeNames();
    typesByName();
    multiValueProperties();
}

// Each output line carries at most 74 bytes of the content, and every continuation line also
// begins with one space.
const std::size_t kFoldWidth = 74;

bool isContinuationByte(char c)
{
    unsigned char b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0xBF;
}

}  // namespace

int defaultValueType(const std::string& propertyName)
{
    const auto& table = defaultTypes();
    auto it = table.find(propertyName);
    return it == table.end() ? -1 : it->second;
}

std::string valueTypeName(int type)
{
    const auto& table = typeNames();
    auto it = table.find(type);
    return it == table.end() ? std::string() : it->second;
}

int valueTypeFromName(const std::string& name)
{
    const auto& table = typesByName();
    auto it = table.find(name);
    return it == table.end() ? -1 : it->second;
}

bool isMultiValueProperty(const std::string& propertyName)
{
    return multiValueProperties().count(propertyName) != 0;
}

std::string foldLine(const std::string& line)
{
    std::string out;
    // Each fold adds three bytes ("\r\n" and a space), and the end of the line adds two.
    out.reserve(line.size() + line.size() / kFoldWidth * 3 + 2);
    std::size_t begin = 0;
    // For example, a 100-byte ASCII line becomes 74 bytes, "\r\n ", the remaining 26 bytes, then
    // "\r\n".
    while (line.size() - begin > kFoldWidth) {
        std::size_t cut = begin + kFoldWidth;
        // Index cut always lies inside the line because more than 74 bytes remain. Moving back
        // past UTF-8 continuation bytes lands the cut just before a lead byte, so no multi-byte
        // character is split across lines.
        while (cut > begin && isContinuationByte(line[cut]))
            --cut;
        if (cut == begin)
            cut = begin + kFoldWidth;  // nothing but continuation bytes: cut anyway
        out.append(line, begin, cut - begin);
        out += "\r\n ";
        begin = cut;
    }
    out.append(line, begin, std::string::npos);
    out += "\r\n";
    return out;
}

CICalendarProperty::CICalendarProperty(const std::string& name, const std::string& text,
                                       int type)
    : _name(name), _value(createValue(type))
{
    buildTables();
    // The text is stored only when createValue gives a plain-text value; for any other kind of
    // value the text is not applied.
    if (auto* plain = dynamic_cast<CICalendarPlainTextValue*>(_value.get()))
        plain->setValue(text);
    setValueParameter();
}

CICalendarProperty::CICalendarProperty(const std::string& name,
                                       const CICalendarDateTime& dateTime)
    : _name(name), _value(new CICalendarDateTimeValue(dateTime))
{
    buildTables();
    setValueParameter();
    // Only a zoned local date-time gets a TZID parameter. Dates, UTC values and floating values
    // (empty zone id) get none.
    if (!dateTime.isDateOnly() && !dateTime.isUTC() && !dateTime.getTimezoneID().empty()) {
        removeParameters("TZID");
        addParameter(CICalendarAttribute("TZID", dateTime.getTimezoneID()));
    }
}

CICalendarProperty::CICalendarProperty(const std::string& name, int value)
    : _name(name), _value(new CICalendarIntegerValue(value))
{
    buildTables();
    setValueParameter();
}

CICalendarProperty::CICalendarProperty(const std::string& name, const CICalendarValue& value)
    : _name(name), _value(value.clone())
{
    buildTables();
    setValueParameter();
}

// The value is cloned so that each property owns its own value; a source without a value gives a
// copy without one.
CICalendarProperty::CICalendarProperty(const CICalendarProperty& other)
    : _name(other._name),
      _parameters(other._parameters),
      _value(other._value ? other._value->clone() : nullptr)
{
}

CICalendarProperty& CICalendarProperty::operator=(const CICalendarProperty& other)
{
    if (this != &other) {
        _name = other._name;
        _parameters = other._parameters;
        // The old value is released before the clone, so a source without a value leaves this
        // property with none.
        _value.reset();
        if (other._value)
            _value.reset(other._value->clone());
    }
    return *this;
}

CICalendarProperty::~CICalendarProperty() = default;

void CICalendarProperty::addParameter(const CICalendarAttribute& parameter)
{
    _parameters.emplace(parameter.getName(), parameter);
}

void CICalendarProperty::removeParameters(const std::string& name) { _parameters.erase(name); }

bool CICalendarProperty::hasParameter(const std::string& name) const
{
    return _parameters.count(name) != 0;
}

std::string CICalendarProperty::firstParameterValue(const std::string& name) const
{
    // lower_bound gives the first entry under the key; a name that is not present gives an empty
    // string.
    auto it = _parameters.lower_bound(name);
    return it == _parameters.end() || it->first != name ? std::string()
                                                        : it->second.getFirstValue();
}

void CICalendarProperty::setValueParameter()
{
    removeParameters("VALUE");
    if (!_value)
        return;
    int defaultType = defaultValueType(_name);
    if (defaultType < 0)
        return;
    int type = _value->getType();
    // For example, a DTSTART holding a value of type eValueDate gets VALUE=DATE, while one holding
    // eValueDateTime gets none. Names with no default type (-1) never get a VALUE parameter.
    if (type == defaultType)
        return;
    std::string typeName = valueTypeName(type);
    if (!typeName.empty())
        addParameter(CICalendarAttribute("VALUE", typeName));
}

void CICalendarProperty::generate(std::ostream& os)
{
    // Recomputed before writing so that the VALUE parameter matches the value as it is now; this
    // is why generate is not const.
    setValueParameter();
    std::ostringstream line;
    line << _name;
    for (const auto& entry : _parameters)
        line << ';' << entry.second.getText();
    line << ':';
    if (_value)
        _value->generate(line);
    // The whole line (name, parameters and value) is built first and folded as one, so a fold may
    // fall anywhere in it, including inside a parameter.
    os << foldLine(line.str());
}

std::string CICalendarProperty::getText()
{
    std::ostringstream os;
    generate(os);
    return os.str();
}

}  // namespace iCal
