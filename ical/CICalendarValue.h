#pragma once
// The typed values of iCalendar properties. Every value knows its type number, copies itself
// (clone), reads its text form (parse) and writes it (generate). Nothing here reports errors:
// a text that does not parse leaves what the parser of the value class left.
#include <iosfwd>
#include <string>
#include <type_traits>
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

// A value that holds one object of type T: the constructors and the accessors every typed value
// has. Numbers are passed and returned by value, other types by const reference.
template <class T>
class CICalendarValueOf : public CICalendarValue {
public:
    using ValueArg = std::conditional_t<std::is_scalar<T>::value, T, const T&>;

    CICalendarValueOf() = default;
    explicit CICalendarValueOf(ValueArg value) : _value(value) {}

    ValueArg getValue() const { return _value; }
    void setValue(ValueArg value) { _value = value; }

protected:
    T _value{};
};

// A value whose object reads and writes its own text form (parse and generate members).
template <class T>
class CICalendarObjectValue : public CICalendarValueOf<T> {
public:
    using CICalendarValueOf<T>::CICalendarValueOf;
    void parse(const std::string& text) override { this->_value.parse(text); }
    void generate(std::ostream& os) const override { this->_value.generate(os); }
};

// The text-like values: TEXT, CAL-ADDRESS and URI.
class CICalendarPlainTextValue : public CICalendarValueOf<std::string> {
public:
    using CICalendarValueOf<std::string>::CICalendarValueOf;
    CICalendarValue* clone() const override = 0;
    int getType() const override = 0;
    // The text is kept unchanged.
    void parse(const std::string& text) override;
    // The text is written unchanged.
    void generate(std::ostream& os) const override;
};

// TEXT: read with unescapeText, written with escapeText.
class CICalendarTextValue : public CICalendarPlainTextValue {
public:
    using CICalendarPlainTextValue::CICalendarPlainTextValue;
    CICalendarValue* clone() const override;
    int getType() const override { return eValueText; }
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;
};

class CICalendarCalAddressValue : public CICalendarPlainTextValue {
public:
    using CICalendarPlainTextValue::CICalendarPlainTextValue;
    CICalendarValue* clone() const override;
    int getType() const override { return eValueCalAddress; }
};

class CICalendarURIValue : public CICalendarPlainTextValue {
public:
    using CICalendarPlainTextValue::CICalendarPlainTextValue;
    CICalendarValue* clone() const override;
    int getType() const override { return eValueURI; }
};

// The types the library does not model (BINARY, BOOLEAN, FLOAT, TIME and unknown numbers): a
// type number and the text as read.
class CICalendarDummyValue : public CICalendarValueOf<std::string> {
public:
    explicit CICalendarDummyValue(int type) : _type(type) {}
    CICalendarDummyValue(int type, const std::string& value)
        : CICalendarValueOf<std::string>(value), _type(type) {}
    CICalendarValue* clone() const override;
    int getType() const override { return _type; }
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;

private:
    int _type;
};

// DATE and DATE-TIME.
class CICalendarDateTimeValue : public CICalendarObjectValue<CICalendarDateTime> {
public:
    using CICalendarObjectValue<CICalendarDateTime>::CICalendarObjectValue;
    CICalendarValue* clone() const override;
    // DATE for a date-only value, else DATE-TIME.
    int getType() const override;
};

class CICalendarDurationValue : public CICalendarObjectValue<CICalendarDuration> {
public:
    using CICalendarObjectValue<CICalendarDuration>::CICalendarObjectValue;
    CICalendarValue* clone() const override;
    int getType() const override { return eValueDuration; }
};

class CICalendarIntegerValue : public CICalendarValueOf<int> {
public:
    using CICalendarValueOf<int>::CICalendarValueOf;
    CICalendarValue* clone() const override;
    int getType() const override { return eValueInteger; }
    // Leading blanks and one sign are accepted, reading stops at the first non-digit, a text
    // without digits gives 0.
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;
};

class CICalendarPeriodValue : public CICalendarObjectValue<CICalendarPeriod> {
public:
    using CICalendarObjectValue<CICalendarPeriod>::CICalendarObjectValue;
    CICalendarValue* clone() const override;
    int getType() const override { return eValuePeriod; }
};

class CICalendarRecurrenceValue : public CICalendarObjectValue<CICalendarRecurrence> {
public:
    using CICalendarObjectValue<CICalendarRecurrence>::CICalendarObjectValue;
    CICalendarValue* clone() const override;
    int getType() const override { return eValueRecur; }

    using CICalendarObjectValue<CICalendarRecurrence>::getValue;
    CICalendarRecurrence& getValue() { return _value; }
};

// Seconds east of UTC.
class CICalendarUTCOffsetValue : public CICalendarValueOf<int> {
public:
    using CICalendarValueOf<int>::CICalendarValueOf;
    CICalendarValue* clone() const override;
    int getType() const override { return eValueUTCOffset; }
    void parse(const std::string& text) override;
    void generate(std::ostream& os) const override;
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
