#pragma once
// The calendar date-time of the iCalendar library: a broken-down Gregorian date and time of
// day, a flag that makes it a plain DATE, and the zone it is read in. All arithmetic works on
// the fields and ends with a normalisation; zoned values cache their absolute time.
//
// The fields are public: callers may write them directly and call normalise() afterwards.
// A direct write does not clear the epoch cache; normalise() (and the setters) do.
#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <string>

#include "ical/CICalendarDuration.h"
#include "ical/CICalendarTimezone.h"

namespace iCal {

class CICalendarDateTime {
public:
    // Units of addByUnit, numbered like the recurrence frequencies (SECONDLY .. YEARLY).
    enum EUnit {
        eSeconds = 0,
        eMinutes = 1,
        eHours = 2,
        eDays = 3,
        eWeeks = 4,
        eMonths = 5,
        eYears = 6
    };

    // 1970-01-01 00:00:00, floating, not date-only.
    CICalendarDateTime();
    CICalendarDateTime(const CICalendarDateTime& other);
    // January 1 of the year, date-only, floating.
    explicit CICalendarDateTime(int year);
    // The fields as given (not normalised), not date-only; floating unless a zone is given.
    CICalendarDateTime(int year, int month, int day, int hours, int minutes, int seconds,
                       const CICalendarTimezone* zone = nullptr);
    CICalendarDateTime(int year, int month, int day, int hours, int minutes, int seconds,
                       const CICalendarTimezone& zone);
    virtual ~CICalendarDateTime();

    CICalendarDateTime& operator=(const CICalendarDateTime& other);

    // Brings every field into range: seconds, minutes and hours carry upwards (rounding
    // towards minus infinity), a date-only value drops its time of day, months carry into
    // years and days outside their month move into the neighbouring months.
    void normalise();

    // The current time in whole seconds as a UTC date-time.
    static CICalendarDateTime getNowUTC();

    // -1, 0 or 1 as this value is before, equal to or after `other`. Date-only values compare
    // by date; values in different zones by absolute time; all others by their fields.
    int compare(const CICalendarDateTime& other) const;

    // Seconds since 1970-01-01 00:00:00 UTC. The zone's offset is subtracted for a value with
    // a zone id; a floating value is taken as UTC. Zoned values keep the result cached.
    int64_t toEpochSeconds() const;

    // 0 = Sunday .. 6 = Saturday.
    int dayOfWeek() const;

    // Moves the value by a signed count of a unit (EUnit), then normalises. Adding months
    // skips months that cannot hold the day (January 31 plus one month is March 31).
    void addByUnit(int unit, int count);

    // A copy moved by the duration.
    CICalendarDateTime operator+(const CICalendarDuration& duration) const;
    // This minus other. Two zoned values differ by their absolute times; a floating value is
    // read in the other value's zone, and two floating values are both read as UTC.
    CICalendarDuration operator-(const CICalendarDateTime& other) const;

    // The n-th weekday (0 = Sunday) of the value's year or month; n < 0 counts back from the
    // end, n = 0 gives the first day. The time of day is kept.
    void setNthWeekdayOfYear(int n, int weekday);
    void setNthWeekdayOfMonth(int n, int weekday);
    // True when the value falls on `weekday` and, unless n is 0, is the n-th such day of its
    // month.
    bool isNthWeekdayOfMonth(int weekday, int n) const;

    // ISO 8601 week numbering: weeks begin on Monday and week 1 is the week that holds the
    // year's first Thursday. weekNumber() answers the number of the week that holds the date,
    // which for the first and last days of a year may be a week of the year before (52 or 53)
    // or after (1). setWeekNumber(week) moves the date to the Monday of that week of the value's
    // year, keeping the time of day; a negative week counts back from the year's last week
    // (-1 is the last), and week 0 leaves the value unchanged.
    int weekNumber() const;
    void setWeekNumber(int week);
    // Number of ISO weeks (52 or 53) in a year.
    static int weeksInYear(int year);

    // The iCalendar text form: YYYYMMDD for a date, YYYYMMDDTHHMMSS with a final Z for UTC.
    // The zone id is not part of the text.
    std::string getText() const;
    void generate(std::ostream& os) const;
    // Reads the iCalendar text form by fixed columns. A text shorter than 8 characters
    // changes nothing; malformed columns read as far as their digits go. Not normalised.
    void parse(const std::string& text);

    // Calendar tables. Month 1-12; month 0 (and any other out-of-range month) gives 0.
    // Years up to 1752 follow the Julian leap rule, later years the Gregorian one.
    static int daysInMonth(int month, int year);
    static int daysBeforeMonth(int month, int year);
    static bool isLeapYear(int year);

    // Zone and flag access. Changing the zone or a field through these clears the epoch cache.
    const CICalendarTimezone& getTimezone() const { return _timezone; }
    void setTimezone(const CICalendarTimezone& zone);
    bool isUTC() const { return _timezone._utc; }
    void setUTC(bool utc);
    const std::string& getTimezoneID() const { return _timezone._zoneId; }
    void setTimezoneID(const std::string& zoneId);
    bool isDateOnly() const { return _dateOnly; }
    void setDateOnly(bool dateOnly);
    void setYear(int year);
    void setMonth(int month);
    void setDay(int day);
    void setHours(int hours);
    void setMinutes(int minutes);
    void setSeconds(int seconds);
    bool isEpochValid() const { return _epochValid; }

    // The clock behind getNowUTC: a function answering the current calendar time. An empty
    // source means the system clock. Answers the source it replaces.
    using NowSource = std::function<std::time_t()>;
    static NowSource setNowSource(NowSource source);

    int _year;
    int _month;
    int _day;
    int _hours;
    int _minutes;
    int _seconds;
    bool _dateOnly;
    CICalendarTimezone _timezone;
    // The absolute-time cache; kept by toEpochSeconds, which is a read-only operation.
    mutable bool _epochValid;
    mutable int64_t _epochSeconds;

private:
    void setNormalised(int64_t year, int64_t month, int64_t day, int64_t hours, int64_t minutes,
                       int64_t seconds);
    int64_t epochDays() const;
};

// Fixes the clock of CICalendarDateTime::getNowUTC for its lifetime (tests), then puts the
// previous clock back.
class ScopedFixedNow {
public:
    explicit ScopedFixedNow(std::time_t now);
    // The clock stands at the given UTC date and time.
    ScopedFixedNow(int year, int month, int day, int hours, int minutes, int seconds);
    ~ScopedFixedNow();
    ScopedFixedNow(const ScopedFixedNow&) = delete;
    ScopedFixedNow& operator=(const ScopedFixedNow&) = delete;

private:
    CICalendarDateTime::NowSource _previous;
};

}  // namespace iCal
