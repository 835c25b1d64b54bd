/*
 * Implements the property value types: each parses its text, generates it again and clones itself,
 * and getText routes through generate. createValue maps a value kind to a new object, and kinds
 * without a class of their own get a dummy value that keeps the raw text. The multi-value splits a
 * comma list into values of its one kind, owns them, and deep-copies them when copied or assigned.
 * Text escaping and unescaping for TEXT values live here too.
 */
#include "ical/CICalendarValue.h"

#include <ostream>
#include <sstream>

#include "ical/CICalendarUTCOffset.h"

namespace iCal {

CICalendarValue::~CICalendarValue() = default;

// A value's text is always exactly what its generate writes.
std::string CICalendarValue::getText() const
{
    std::ostringstream os;
    generate(os);
    return os.str();
}

// ---- text-like values

void CICalendarPlainTextValue::parse(const std::string& text) { _value = text; }

// Plain text is stored and written as is, without escaping.
void CICalendarPlainTextValue::generate(std::ostream& os) const { os << _value; }

CICalendarValue* CICalendarTextValue::clone() const { return new CICalendarTextValue(*this); }

// parse removes the backslash escapes and generate adds them back, so the five escaped characters
// survive a read and write.
void CICalendarTextValue::parse(const std::string& text) { _value = unescapeText(text); }

void CICalendarTextValue::generate(std::ostream& os) const { os << escapeText(_value); }

CICalendarValue* CICalendarCalAddressValue::clone() const
{
    return new CICalendarCalAddressValue(*this);
}

CICalendarValue* CICalendarURIValue::clone() const { return new CICalendarURIValue(*this); }

// ---- dummy

CICalendarValue* CICalendarDummyValue::clone() const { return new CICalendarDummyValue(*this); }

// The text is kept unchanged both ways, so an unknown kind is written back exactly as read.
void CICalendarDummyValue::parse(const std::string& text) { _value = text; }

void CICalendarDummyValue::generate(std::ostream& os) const { os << _value; }

// ---- date-time

CICalendarValue* CICalendarDateTimeValue::clone() const
{
    return new CICalendarDateTimeValue(*this);
}

int CICalendarDateTimeValue::getType() const
{
    // The kind follows the stored date-time, so a date-only value reports DATE whichever kind it
    // was created for.
    return _value.isDateOnly() ? eValueDate : eValueDateTime;
}

// ---- duration

CICalendarValue* CICalendarDurationValue::clone() const
{
    return new CICalendarDurationValue(*this);
}

// ---- integer

CICalendarValue* CICalendarIntegerValue::clone() const
{
    return new CICalendarIntegerValue(*this);
}

void CICalendarIntegerValue::parse(const std::string& text)
{
    // The atol rule, without its undefined behaviour on overflow: the value saturates.
    std::size_t i = 0;
    // Leading white space is skipped, the six characters isspace knows in the C locale.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once magnitude passes 2147483648 further digits are ignored, so it never exceeds
        // 21474836489. Example: "-99999999999" stops growing at 9999999999 and clamps to
        // -2147483648.
        if (magnitude <= 2147483648LL)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    // No digits (empty text or a lone sign) give 0.
    long long value = negative ? -magnitude : magnitude;
    // 2147483648 with a minus sign fits as the int minimum; without the sign it clamps to
    // 2147483647.
    if (value > 2147483647LL)
        value = 2147483647LL;
    if (value < -2147483648LL)
        value = -2147483648LL;
    _value = static_cast<int>(value);
}

void CICalendarIntegerValue::generate(std::ostream& os) const { os << _value; }

// ---- period

CICalendarValue* CICalendarPeriodValue::clone() const { return new CICalendarPeriodValue(*this); }

// ---- recurrence rule

CICalendarValue* CICalendarRecurrenceValue::clone() const
{
    return new CICalendarRecurrenceValue(*this);
}

// ---- UTC offset

CICalendarValue* CICalendarUTCOffsetValue::clone() const
{
    return new CICalendarUTCOffsetValue(*this);
}

// Text of a length other than 5 or 7 reads as 0.
void CICalendarUTCOffsetValue::parse(const std::string& text) { _value = parseUTCOffset(text); }

void CICalendarUTCOffsetValue::generate(std::ostream& os) const { generateUTCOffset(os, _value); }

// ---- list of values

CICalendarMultiValue::CICalendarMultiValue(const CICalendarMultiValue& other)
    : CICalendarValue(other), _type(other._type)
{
    _values.reserve(other._values.size());
    for (const CICalendarValue* value : other._values)
        _values.push_back(value->clone());
}

CICalendarMultiValue& CICalendarMultiValue::operator=(const CICalendarMultiValue& other)
{
    if (this != &other) {
        // The clones are made before the old values are deleted, so a clone that throws leaves
        // this list unchanged.
        std::vector<CICalendarValue*> copies;
        copies.reserve(other._values.size());
        for (const CICalendarValue* value : other._values)
            copies.push_back(value->clone());
        clear();
        _type = other._type;
        _values.swap(copies);
    }
    return *this;
}

// The list owns its values: clear deletes each one.
CICalendarMultiValue::~CICalendarMultiValue() { clear(); }

CICalendarValue* CICalendarMultiValue::clone() const { return new CICalendarMultiValue(*this); }

void CICalendarMultiValue::clear()
{
    for (CICalendarValue* value : _values)
        delete value;
    _values.clear();
}

void CICalendarMultiValue::addValue(CICalendarValue* value)
{
    // A null value is ignored, so generate and the copies can use every stored pointer without a
    // check.
    if (value)
        _values.push_back(value);
}

void CICalendarMultiValue::parse(const std::string& text)
{
    clear();
    std::size_t begin = 0;
    // The <= lets a trailing comma give a final empty value: "a,b," gives three values, and empty
    // text gives one empty value.
    while (begin <= text.size()) {
        std::size_t comma = text.find(',', begin);
        std::string piece = text.substr(begin, comma == std::string::npos ? std::string::npos
                                                                          : comma - begin);
        // Each piece gets a new value of the list's kind, which parses the piece itself.
        CICalendarValue* value = createValue(_type);
        value->parse(piece);
        _values.push_back(value);
        if (comma == std::string::npos)
            break;
        begin = comma + 1;
    }
}

void CICalendarMultiValue::generate(std::ostream& os) const
{
    for (std::size_t i = 0; i < _values.size(); ++i) {
        if (i > 0)
            os << ',';
        _values[i]->generate(os);
    }
}

// ---- factory and text forms

CICalendarValue* createValue(int type)
{
    switch (type) {
    case eValueCalAddress:
        return new CICalendarCalAddressValue();
    // DATE and DATE-TIME share one class; its getType tells them apart by the stored value.
    case eValueDate:
    case eValueDateTime:
        return new CICalendarDateTimeValue();
    case eValueDuration:
        return new CICalendarDurationValue();
    case eValueInteger:
        return new CICalendarIntegerValue();
    case eValuePeriod:
        return new CICalendarPeriodValue();
    case eValueRecur:
        return new CICalendarRecurrenceValue();
    case eValueText:
        return new CICalendarTextValue();
    case eValueURI:
        return new CICalendarURIValue();
    case eValueUTCOffset:
        return new CICalendarUTCOffsetValue();
    default:
        // Unknown kinds get a dummy value constructed with the kind.
        return new CICalendarDummyValue(type);
    }
}

std::string escapeText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        // Carriage return and newline become two-character escapes, so an escaped value holds no
        // line break; unescapeText turns back each of the five escapes made here.
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case ';':
            out += "\\;";
            break;
        case '\\':
            out += "\\\\";
            break;
        case ',':
            out += "\\,";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string unescapeText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 >= text.size())
            break;  // a backslash at the very end is dropped
        // Example: "a\,b\x" unescapes to "a,b": the escaped comma is kept and the unknown escape
        // is dropped.
        char next = text[++i];
        switch (next) {
        case ',':
        case ';':
        case '\\':
            out += next;
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            break;  // unknown escapes are dropped together with their character
        }
    }
    return out;
}

}  // namespace iCal
