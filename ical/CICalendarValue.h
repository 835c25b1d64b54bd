#pragma once
// The typed values of iCalendar properties. Every value knows its type number, copies itself
// (clone), reads its text form (parse) and writes it (generate). Nothing here reports errors:
// a text that does not parse leaves what the parser of the value class left.
#include <iosfwd>
#include <string>
#include <vector>

#include "ical/CICalendarDateTime.h"
#include "ical/CICalendarDuration.h"
#include "ical/CICalendarPeriod.h"
#include "ical/CICalendarRecurrence.h"

namespace iCal {

// Value type numbers.
enum EValueType {
    eValueBinary = 0,
    eValueBoolean = 1,
    eValueCalAddress = 2,
    eValueDate = 3,
    eValueDateTime = 4,
    eValueDuration = 5,
    eValueFloat = 6,
    eValueGeo = 7,  // written as FLOAT
    eValueInteger = 8,
    eValuePeriod = 9,
    eValueRecur = 10,
    eValueText = 11,
    eValueTime = 12,
    eValueURI = 13,
    eValueUTCOffset = 14
};

class CICalendarValue {
public:
    virtual ~CICalendarValue();
    // A new value of the same class and contents; the caller owns it.
    virtual CICalendarValue* clone() const = 0;
    virtual int getType() const = 0;
    virtual void parse(const std::string& text) = 0;
    virtual void generate(std::ostream& os) const = 0;

    // The generated text.
    std::string getText() const;
};

// The text-like values: TEXT, CAL-ADDRESS and URI.
class CICalendarPlainTextValue : public CICalendarValue {
public:
    CICalendarPlainTextValue() = default;
    explicit CICalendarPlainTextValue(const std::string& value) : _value(value) {}
    CICalendarValue* clone() const override = 0;
    int getType() const override = 0;
    // The text is kept unchanged.
    void parse(const std::string& text) override;
    // The text is written unchanged.
    void generate(std::ostream& os) const override;

    const std::string& getValue() const { return _value; }
    void setValue(const std::string& value) { _value = value; }

protected:
    std::string _value;
};

// TEXT: read with unescapeText, written with escapeText.
class CICalendarTextValue : public CICalendarPlainTextValue {
public:
    CICalendarTextValue() = default;
    explicit CICalendarTextValue(const std::string& value) : CICalendarPlainTextValue(value) {}
    CICalendarValue* clone() const override;
    int getType() const override { return eValueText; }
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;
};

class CICalendarCalAddressValue : public CICalendarPlainTextValue {
public:
    CICalendarCalAddressValue() = default;
    explicit CICalendarCalAddressValue(const std::string& value)
        : CICalendarPlainTextValue(value) {}
    CICalendarValue* clone() const override;
    int getType() const override { return eValueCalAddress; }
};

class CICalendarURIValue : public CICalendarPlainTextValue {
public:
    CICalendarURIValue() = default;
    explicit CICalendarURIValue(const std::string& value) : CICalendarPlainTextValue(value) {}
    CICalendarValue* clone() const override;
    int getType() const override { return eValueURI; }
};

// The types the library does not model (BINARY, BOOLEAN, FLOAT, TIME and unknown numbers): a
// type number and the text as read.
class CICalendarDummyValue : public CICalendarValue {
public:
    explicit CICalendarDummyValue(int type) : _type(type) {}
    CICalendarDummyValue(int type, const std::string& value) : _type(type), _value(value) {}
    CICalendarValue* clone() const override;
    int getType() const override { return _type; }
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;

    const std::string& getValue() const { return _value; }
    void setValue(const std::string& value) { _value = value; }

private:
    int _type;
    std::string _value;
};

// DATE and DATE-TIME.
class CICalendarDateTimeValue : public CICalendarValue {
public:
    CICalendarDateTimeValue() = default;
    explicit CICalendarDateTimeValue(const CICalendarDateTime& value) : _value(value) {}
    CICalendarValue* clone() const override;
    // DATE for a date-only value, else DATE-TIME.
    int getType() const override;
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;

    const CICalendarDateTime& getValue() const { return _value; }
    void setValue(const CICalendarDateTime& value) { _value = value; }

private:
    CICalendarDateTime _value;
};

class CICalendarDurationValue : public CICalendarValue {
public:
    CICalendarDurationValue() = default;
    explicit CICalendarDurationValue(const CICalendarDuration& value) : _value(value) {}
    CICalendarValue* clone() const override;
    int getType() const override { return eValueDuration; }
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;

    const CICalendarDuration& getValue() const { return _value; }
    void setValue(const CICalendarDuration& value) { _value = value; }

private:
    CICalendarDuration _value;
};

class CICalendarIntegerValue : public CICalendarValue {
public:
    CICalendarIntegerValue() = default;
    explicit CICalendarIntegerValue(int value) : _value(value) {}
    CICalendarValue* clone() const override;
    int getType() const override { return eValueInteger; }
    // Leading blanks and one sign are accepted, reading stops at the first non-digit, a text
    // without digits gives 0.
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;

    int getValue() const { return _value; }
    void setValue(int value) { _value = value; }

private:
    int _value = 0;
};

class CICalendarPeriodValue : public CICalendarValue {
public:
    CICalendarPeriodValue() = default;
    explicit CICalendarPeriodValue(const CICalendarPeriod& value) : _value(value) {}
    CICalendarValue* clone() const override;
    int getType() const override { return eValuePeriod; }
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;

    const CICalendarPeriod& getValue() const { return _value; }
    void setValue(const CICalendarPeriod& value) { _value = value; }

private:
    CICalendarPeriod _value;
};

class CICalendarRecurrenceValue : public CICalendarValue {
public:
    CICalendarRecurrenceValue() = default;
    explicit CICalendarRecurrenceValue(const CICalendarRecurrence& value) : _value(value) {}
    CICalendarValue* clone() const override;
    int getType() const override { return eValueRecur; }
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;

    const CICalendarRecurrence& getValue() const { return _value; }
    CICalendarRecurrence& getValue() { return _value; }
    void setValue(const CICalendarRecurrence& value) { _value = value; }

private:
    CICalendarRecurrence _value;
};

// Seconds east of UTC.
class CICalendarUTCOffsetValue : public CICalendarValue {
public:
    CICalendarUTCOffsetValue() = default;
    explicit CICalendarUTCOffsetValue(int value) : _value(value) {}
    CICalendarValue* clone() const override;
    int getType() const override { return eValueUTCOffset; }
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;

    int getValue() const { return _value; }
    void setValue(int value) { _value = value; }

private:
    int _value = 0;
};

// A comma-separated list of values of one type (the values of RDATE, EXDATE and the like).
// The list owns its values.
class CICalendarMultiValue : public CICalendarValue {
public:
    explicit CICalendarMultiValue(int type) : _type(type) {}
    CICalendarMultiValue(const CICalendarMultiValue& other);
    CICalendarMultiValue& operator=(const CICalendarMultiValue& other);
    ~CICalendarMultiValue() override;
    CICalendarValue* clone() const override;
    // The type of the listed values.
    int getType() const override { return _type; }
    // Each comma-separated piece becomes a value of the list's type (createValue) and is
    // parsed; the old contents are dropped.
    void parse(const std::string& text) override;
    // The values' texts joined by commas.
    void generate(std::ostream& os) const override;

    // Takes ownership of the value.
    void addValue(CICalendarValue* value);
    const std::vector<CICalendarValue*>& getValues() const { return _values; }
    void clear();

private:
    int _type;
    std::vector<CICalendarValue*> _values;
};

// A new value of the class of the type number with its default contents; unknown numbers get
// a CICalendarDummyValue of that number. The caller owns it.
CICalendarValue* createValue(int type);

// The TEXT value forms: CR, LF, ";", "\" and "," are escaped with a backslash.
std::string escapeText(const std::string& text);
std::string unescapeText(const std::string& text);

}  // namespace iCal
