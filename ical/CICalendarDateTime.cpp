/*
 * Holds a civil date and time with a UTC flag and a zone id, keeps its fields in range by
 * normalising through 64-bit copies, and converts to seconds since 1970-01-01 using a zone offset
 * lookup. Leap years follow the Julian rule up to 1752 and the Gregorian rule after it, while the
 * epoch arithmetic uses a plain four-year rule. Setters, parse and normalisation clear the cached
 * epoch seconds, which toEpochSeconds refills only for zoned values. Arithmetic, nth-weekday and
 * ISO week helpers all end in setNormalised, and the current time comes from a replaceable source
 * that ScopedFixedNow swaps for a fixed one within a scope.
 */
#include "ical/CICalendarDateTime.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <utility>

#include "ical/CICalendarTimezoneOffset.h"

namespace iCal {

namespace {

// Rows are chosen by leapYear, with row 1 for leap years, and columns by month 1-12; column 0 is
// unused and reads 0.
const int kDaysInMonth[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Days before the first of each month, indexed the same way: row 1, column 3 gives 60 for March 1
// of a leap year.
const int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// The last year of the Julian leap rule.
constexpr int64_t kLastJulianYear = 1752;
// Days in 400 Gregorian years and in 4 Julian years.
constexpr int64_t kGregorianCycleDays = 146097;
constexpr int64_t kJulianCycleDays = 1461;
// How many times addByUnit adds a month count looking for a month that holds the day.
constexpr int kMaxMonthSearch = 100;

bool leapYear(int64_t year)
{
    // Years up to 1752 take the Julian rule, so 1700 counts as a leap year here.
    if (year <= kLastJulianYear)
        return year % 4 == 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int monthLength(int64_t month, int64_t year)
{
    // Months outside 0-12 give 0 instead of reading outside the table.
    if (month < 0 || month > 12)
        return 0;
    return kDaysInMonth[leapYear(year) ? 1 : 0][month];
}

int64_t floorDiv(int64_t a, int64_t b)
{
    // C++ division truncates toward zero, and the step down turns it into a floor: floorDiv(-1,
    // 60) is -1 and floorMod(-1, 60) is 59, so a negative seconds count borrows a whole minute.
    int64_t q = a / b;
    if (a % b < 0)
        --q;
    return q;
}

int64_t floorMod(int64_t a, int64_t b)
{
    int64_t r = a % b;
    if (r < 0)
        r += b;
    return r;
}

// Brings a month into 1-12, carrying whole years.
void carryMonth(int64_t& year, int64_t& month)
{
    // Working in 0-11 lets floor division carry both ways: month 13 becomes January of the next
    // year, and month 0 becomes December of the previous year.
    const int64_t zeroBased = month - 1;
    year += floorDiv(zeroBased, 12);
    month = floorMod(zeroBased, 12) + 1;
}

// Days from the first of (year, month) to the first of the same month a year later; month is
// 1-12. The February inside that span is the one of this year for January and February, else
// the one of the next year.
int64_t yearSpanFrom(int64_t year, int64_t month)
{
    // From March 2023 the span holds February 2024, so it is 366 days; from January 2023 it holds
    // February 2023, so it is 365.
    return leapYear(month <= 2 ? year : year + 1) ? 366 : 365;
}

// Days before 1970-01-01 counted from the year's January 1, by the plain four-year leap rule
// that the epoch arithmetic uses (true to the Gregorian calendar from 1901 to 2099).
int64_t epochLeapDays(int64_t year)
{
    // For 1973 this gives 1, the leap day of 1972; 1972's own leap day comes from the leap row of
    // kDaysBeforeMonth. For 1968, (1968 - 1972) / 4 is -1, so January 1, 1968 is day -731.
    if (year > 1972)
        return (year - 1969) / 4;
    if (year >= 1969)
        return 0;
    return (year - 1972) / 4;
}

int64_t epochDayNumber(int64_t year, int64_t month, int64_t day)
{
    int64_t beforeMonth = 0;
    if (month >= 0 && month <= 12)
        beforeMonth = kDaysBeforeMonth[leapYear(year) ? 1 : 0][month];
    // Day 0 is January 1, 1970.
    return 365 * (year - 1970) + epochLeapDays(year) + beforeMonth + day - 1;
}

int weekdayOf(int64_t year, int64_t month, int64_t day)
{
    // Day 0 gives 4, and 1970-01-01 was a Thursday, so the result counts from Sunday as 0.
    return static_cast<int>(floorMod(epochDayNumber(year, month, day) + 4, 7));
}

// Day number of the Monday that begins ISO week 1 of the year (the week holding January 4).
int64_t isoWeekOneMonday(int64_t year)
{
    const int64_t jan4 = epochDayNumber(year, 1, 4);
    // Turns the Sunday-based weekday into days since Monday, so Monday gives 0 and Sunday 6. In
    // 2015 January 4 is a Sunday, so week one begins on December 29, 2014.
    const int64_t mondayBased = floorMod(weekdayOf(year, 1, 4) + 6, 7);
    return jan4 - mondayBased;
}

int compareInts(int64_t a, int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::time_t systemNow()
{
    return std::time(nullptr);
}

CICalendarDateTime::NowSource& nowSource()
{
    // Empty until setNowSource installs a source; getNowUTC then falls back to the system clock.
    static CICalendarDateTime::NowSource source;
    return source;
}

}  // namespace

// The default is midnight at the start of 1970-01-01, and it is not date-only.
CICalendarDateTime::CICalendarDateTime()
    : _year(1970),
      _month(1),
      _day(1),
      _hours(0),
      _minutes(0),
      _seconds(0),
      _dateOnly(false),
      _epochValid(false),
      _epochSeconds(0)
{
}

CICalendarDateTime::CICalendarDateTime(const CICalendarDateTime& other) = default;

// A year alone gives January 1 of that year as a date-only value.
CICalendarDateTime::CICalendarDateTime(int year)
    : _year(year),
      _month(1),
      _day(1),
      _hours(0),
      _minutes(0),
      _seconds(0),
      _dateOnly(true),
      _epochValid(false),
      _epochSeconds(0)
{
}

CICalendarDateTime::CICalendarDateTime(int year, int month, int day, int hours, int minutes,
                                       int seconds, const CICalendarTimezone* zone)
    : _year(year),
      _month(month),
      _day(day),
      _hours(hours),
      _minutes(minutes),
      _seconds(seconds),
      _dateOnly(false),
      _epochValid(false),
      _epochSeconds(0)
{
    // A null zone leaves the member zone as it was default-constructed.
    if (zone != nullptr) {
        _timezone._utc = zone->_utc;
        _timezone._zoneId = zone->_zoneId;
    }
}

CICalendarDateTime::CICalendarDateTime(int year, int month, int day, int hours, int minutes,
                                       int seconds, const CICalendarTimezone& zone)
    : CICalendarDateTime(year, month, day, hours, minutes, seconds, &zone)
{
}

CICalendarDateTime::~CICalendarDateTime() = default;

CICalendarDateTime& CICalendarDateTime::operator=(const CICalendarDateTime& other)
{
    _year = other._year;
    _month = other._month;
    _day = other._day;
    _hours = other._hours;
    _minutes = other._minutes;
    _seconds = other._seconds;
    _dateOnly = other._dateOnly;
    if (this != &other) {
        _timezone._utc = other._timezone._utc;
        _timezone._zoneId = other._timezone._zoneId;
    }
    // The cache is copied with the fields, so the copy answers the same epoch seconds without
    // working them out again.
    _epochValid = other._epochValid;
    _epochSeconds = other._epochSeconds;
    return *this;
}

void CICalendarDateTime::normalise()
{
    setNormalised(_year, _month, _day, _hours, _minutes, _seconds);
}

// The normalisation proper, on 64-bit copies of the fields so that carries out of extreme
// field values cannot overflow. Days that lie far outside their month are first moved by
// whole 400-year (Gregorian) or 4-year (Julian) cycles and by whole years; each such step
// gives the same result as the month-by-month stepping it replaces.
void CICalendarDateTime::setNormalised(int64_t year, int64_t month, int64_t day, int64_t hours,
                                       int64_t minutes, int64_t seconds)
{
    // Seconds carry into minutes, minutes into hours and hours into days, each by floor division,
    // so 23:30 plus 3600 seconds becomes 00:30 of the next day.
    minutes += floorDiv(seconds, 60);
    seconds = floorMod(seconds, 60);
    hours += floorDiv(minutes, 60);
    minutes = floorMod(minutes, 60);
    day += floorDiv(hours, 24);
    hours = floorMod(hours, 24);

    // Date-only values still carry whole days out of the time fields before the time is dropped.
    if (_dateOnly)
        hours = minutes = seconds = 0;

    carryMonth(year, month);

    if (day <= 0) {
        // Whole years are taken off while even a full year of days would leave the day at 0 or
        // below.
        while (day + yearSpanFrom(year - 1, month) <= 0) {
            // The min keeps year - 400n at 1753 or later, so no Gregorian cycle reaches into
            // Julian years.
            if (year - 400 > kLastJulianYear && day + kGregorianCycleDays <= 0) {
                const int64_t n =
                    std::min(-day / kGregorianCycleDays, (year - kLastJulianYear - 1) / 400);
                day += n * kGregorianCycleDays;
                year -= 400 * n;
            } else if (year <= kLastJulianYear && day + kJulianCycleDays <= 0) {
                const int64_t n = -day / kJulianCycleDays;
                day += n * kJulianCycleDays;
                year -= 4 * n;
            } else {
                day += yearSpanFrom(year - 1, month);
                --year;
            }
        }
        // March 0, 2024 steps back to February and adds 29, giving February 29.
        while (day <= 0) {
            if (--month == 0) {
                month = 12;
                --year;
            }
            day += monthLength(month, year);
        }
    } else {
        while (day > yearSpanFrom(year, month)) {
            if (year > kLastJulianYear && day > kGregorianCycleDays) {
                // Using day - 1 keeps the day at 1 or more after the step: day 146098 takes one
                // cycle off and leaves day 1.
                const int64_t n = (day - 1) / kGregorianCycleDays;
                day -= n * kGregorianCycleDays;
                year += 400 * n;
            } else if (year + 4 <= kLastJulianYear && day > kJulianCycleDays) {
                // The min stops at 1752, so no Julian cycle crosses into Gregorian years.
                const int64_t n =
                    std::min((day - 1) / kJulianCycleDays, (kLastJulianYear - year) / 4);
                day -= n * kJulianCycleDays;
                year += 4 * n;
            } else {
                day -= yearSpanFrom(year, month);
                ++year;
            }
        }
        // January 32 becomes February 1.
        while (day > monthLength(month, year)) {
            day -= monthLength(month, year);
            if (++month == 13) {
                month = 1;
                ++year;
            }
        }
    }

    _year = static_cast<int>(year);
    _month = static_cast<int>(month);
    _day = static_cast<int>(day);
    _hours = static_cast<int>(hours);
    _minutes = static_cast<int>(minutes);
    _seconds = static_cast<int>(seconds);
    // The fields have changed, so the cached epoch seconds no longer hold.
    _epochValid = false;
}

CICalendarDateTime::NowSource CICalendarDateTime::setNowSource(NowSource source)
{
    // The old source is returned so that a caller can put it back, as ScopedFixedNow does.
    NowSource previous = std::move(nowSource());
    nowSource() = std::move(source);
    return previous;
}

CICalendarDateTime CICalendarDateTime::getNowUTC()
{
    const NowSource& source = nowSource();
    // gmtime_r splits the seconds in UTC; tm_year counts from 1900 and tm_mon from 0, hence the
    // adjustments below.
    const std::time_t now = source ? source() : systemNow();
    std::tm parts{};
    gmtime_r(&now, &parts);
    const CICalendarTimezone utc(true);
    return CICalendarDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                              parts.tm_hour, parts.tm_min, parts.tm_sec, utc);
}

int CICalendarDateTime::compare(const CICalendarDateTime& other) const
{
    // When either side is date-only, only year, month and day are compared, so 2024-01-15 equals
    // any time on that day.
    if (_dateOnly || other._dateOnly) {
        if (_year != other._year)
            return compareInts(_year, other._year);
        if (_month != other._month)
            return compareInts(_month, other._month);
        return compareInts(_day, other._day);
    }
    // Different zones are compared by their instants; equal zones compare fields directly, which
    // gives the right order only for normalised fields.
    if (_timezone != other._timezone)
        return compareInts(toEpochSeconds(), other.toEpochSeconds());

    const int mine[6] = {_year, _month, _day, _hours, _minutes, _seconds};
    const int theirs[6] = {other._year, other._month,   other._day,
                           other._hours, other._minutes, other._seconds};
    for (int i = 0; i < 6; ++i) {
        if (mine[i] != theirs[i])
            return compareInts(mine[i], theirs[i]);
    }
    return 0;
}

int64_t CICalendarDateTime::epochDays() const
{
    return epochDayNumber(_year, _month, _day);
}

int64_t CICalendarDateTime::toEpochSeconds() const
{
    const bool zoned = _timezone.isZoned();
    if (_epochValid && zoned)
        return _epochSeconds;

    int64_t result = epochDays() * 86400 + static_cast<int64_t>(_hours) * 3600 +
                     static_cast<int64_t>(_minutes) * 60 + _seconds;
    // A non-UTC value with a zone id is a local time, so the zone's offset at this value is
    // subtracted. A value with neither is counted as UTC: floating 1970-01-02T00:00:00 gives
    // 86400.
    if (!_timezone._utc && !_timezone._zoneId.empty())
        result -= getTimezoneOffset(_timezone._zoneId, *this);

    // Only zoned values use the cache: a floating value that later gets a zone must not
    // answer the time it had as a floating one.
    if (zoned) {
        _epochSeconds = result;
        _epochValid = true;
    }
    return result;
}

int CICalendarDateTime::dayOfWeek() const
{
    return weekdayOf(_year, _month, _day);
}

void CICalendarDateTime::addByUnit(int unit, int count)
{
    int64_t year = _year;
    int64_t month = _month;
    int64_t day = _day;
    int64_t hours = _hours;
    int64_t minutes = _minutes;
    int64_t seconds = _seconds;

    // Each unit adds to its field with no range check, and setNormalised carries the result. An
    // unknown unit adds nothing but still normalises.
    switch (unit) {
    case eSeconds:
        seconds += count;
        break;
    case eMinutes:
        minutes += count;
        break;
    case eHours:
        hours += count;
        break;
    case eDays:
        day += count;
        break;
    case eWeeks:
        // Widened before multiplying, so 7 * count cannot overflow int.
        day += 7 * static_cast<int64_t>(count);
        break;
    case eMonths: {
        month += count;
        carryMonth(year, month);
        // Months too short for the day are skipped by adding the count again. A day that no
        // month can hold, a count of 0, and a count that never reaches a month long enough
        // (a multiple of 12 from a short month) keep the first month, and normalisation
        // carries the surplus days into the month after it.
        if (count != 0 && day >= 1 && day <= 31 && day > monthLength(month, year)) {
            // January 31 plus one month: February is too short for day 31, so the search tries
            // March and gives March 31.
            int64_t tryYear = year;
            int64_t tryMonth = month;
            for (int i = 0; i < kMaxMonthSearch; ++i) {
                tryMonth += count;
                carryMonth(tryYear, tryMonth);
                if (day <= monthLength(tryMonth, tryYear)) {
                    year = tryYear;
                    month = tryMonth;
                    break;
                }
            }
        }
        break;
    }
    case eYears:
        // February 29, 2024 plus one year is February 29, 2025, which normalises to March 1, 2025.
        year += count;
        break;
    default:
        break;
    }
    setNormalised(year, month, day, hours, minutes, seconds);
}

CICalendarDateTime CICalendarDateTime::operator+(const CICalendarDuration& duration) const
{
    CICalendarDateTime result(*this);
    // The duration is added as seconds, so its days and weeks carry through the same
    // seconds-to-days path.
    result.setNormalised(result._year, result._month, result._day, result._hours,
                         result._minutes,
                         static_cast<int64_t>(result._seconds) + duration.toSeconds());
    return result;
}

CICalendarDuration CICalendarDateTime::operator-(const CICalendarDateTime& other) const
{
    CICalendarDuration result;
    // Both zoned: the plain difference of the two instants.
    if (_timezone.isZoned() && other._timezone.isZoned()) {
        result.setSeconds(toEpochSeconds() - other.toEpochSeconds());
        return result;
    }
    CICalendarDateTime mine(*this);
    CICalendarDateTime theirs(other);
    // Only one side zoned: the other side is read in the same zone, so both get the same offset
    // lookup.
    if (_timezone.isZoned())
        theirs.setTimezone(_timezone);
    else if (other._timezone.isZoned())
        mine.setTimezone(other._timezone);
    else {
        // Neither side zoned: both are read as UTC, so no offset is looked up and the difference
        // comes from the fields alone.
        mine.setTimezone(CICalendarTimezone(true));
        theirs.setTimezone(CICalendarTimezone(true));
    }
    result.setSeconds(mine.toEpochSeconds() - theirs.toEpochSeconds());
    return result;
}

void CICalendarDateTime::setNthWeekdayOfYear(int n, int weekday)
{
    // Normalising first keeps _year and _month in range for weekdayOf.
    normalise();
    int64_t day = 1;
    if (n > 0) {
        const int first = weekdayOf(_year, 1, 1);
        // 2024 begins on a Monday (1); the first Sunday (0) gives 1 + (0 - 1) = 0, and adding 7
        // gives January 7.
        day = 7 * (static_cast<int64_t>(n) - 1) + 1 + (weekday - first);
        if (weekday < first)
            day += 7;
    } else if (n < 0) {
        const int64_t length = isLeapYear(_year) ? 366 : 365;
        const int last = weekdayOf(_year, 12, 31);
        // Counting back from December 31: in 2024 that is a Tuesday (2), so the last Monday is 366
        // + (1 - 2) = day 365, December 30.
        day = length + 7 * (static_cast<int64_t>(n) + 1) + (weekday - last);
        if (weekday > last)
            day -= 7;
    }
    // An n of 0 leaves January 1; a day past the end of the year carries into the next year.
    setNormalised(_year, 1, day, _hours, _minutes, _seconds);
}

void CICalendarDateTime::setNthWeekdayOfMonth(int n, int weekday)
{
    normalise();
    int64_t day = 1;
    if (n > 0) {
        const int first = weekdayOf(_year, _month, 1);
        day = 7 * (static_cast<int64_t>(n) - 1) + 1 + (weekday - first);
        if (weekday < first)
            day += 7;
    } else if (n < 0) {
        // The same counting as for the year, within the month's length.
        const int64_t length = daysInMonth(_month, _year);
        const int last = weekdayOf(_year, _month, length);
        day = length + 7 * (static_cast<int64_t>(n) + 1) + (weekday - last);
        if (weekday > last)
            day -= 7;
    }
    setNormalised(_year, _month, day, _hours, _minutes, _seconds);
}

bool CICalendarDateTime::isNthWeekdayOfMonth(int weekday, int n) const
{
    if (dayOfWeek() != weekday)
        return false;
    // An n of 0 asks only whether the weekday matches.
    if (n == 0)
        return true;
    CICalendarDateTime probe(*this);
    probe.setNthWeekdayOfMonth(n, weekday);
    // When the nth weekday falls outside the month, the probe carries into another month and the
    // answer is false.
    return probe._year == _year && probe._month == _month && probe._day == _day;
}

int CICalendarDateTime::weekNumber() const
{
    const int64_t dayNumber = epochDays();
    int64_t weekYear = _year;
    // The ISO week year can differ from the calendar year near January 1: 2021-01-01 lies before
    // 2021's week-one Monday (January 4), so it counts in 2020 and is week 53.
    if (dayNumber >= isoWeekOneMonday(weekYear + 1))
        ++weekYear;
    else if (dayNumber < isoWeekOneMonday(weekYear))
        --weekYear;
    return static_cast<int>(floorDiv(dayNumber - isoWeekOneMonday(weekYear), 7) + 1);
}

int CICalendarDateTime::weeksInYear(int year)
{
    // Whole weeks between consecutive week-one Mondays, which gives 52 or 53.
    return static_cast<int>((isoWeekOneMonday(static_cast<int64_t>(year) + 1) -
                             isoWeekOneMonday(year)) /
                            7);
}

void CICalendarDateTime::setWeekNumber(int week)
{
    // Week 0 leaves the value unchanged.
    if (week == 0)
        return;
    int64_t target = week;
    // Negative weeks count from the end, so -1 is the year's last ISO week.
    if (target < 0)
        target += weeksInYear(_year) + 1;
    const int64_t monday = isoWeekOneMonday(_year) + 7 * (target - 1);
    // The Monday of the week as an offset from January 1 of _year; week one can begin in the
    // previous December, which setNormalised carries back into that year.
    setNormalised(_year, 1, 1 + (monday - epochDayNumber(_year, 1, 1)), _hours, _minutes,
                  _seconds);
}

std::string CICalendarDateTime::getText() const
{
    // "%4d" pads years below 1000 with spaces, not zeros.
    char buffer[96];
    if (_dateOnly)
        std::snprintf(buffer, sizeof buffer, "%4d%02d%02d", _year, _month, _day);
    else if (_timezone._utc)
        std::snprintf(buffer, sizeof buffer, "%4d%02d%02dT%02d%02d%02dZ", _year, _month, _day,
                      _hours, _minutes, _seconds);
    else
        std::snprintf(buffer, sizeof buffer, "%4d%02d%02dT%02d%02d%02d", _year, _month, _day,
                      _hours, _minutes, _seconds);
    return buffer;
}

void CICalendarDateTime::generate(std::ostream& os) const
{
    os << getText();
}

namespace {

// The decimal number in the columns [pos, pos + width); the first character that is not a
// digit (or the end of the text) ends it, and a column without digits reads 0.
int readColumns(const std::string& text, std::size_t pos, std::size_t width)
{
    int value = 0;
    for (std::size_t i = pos; i < pos + width && i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

void CICalendarDateTime::parse(const std::string& text)
{
    // A shorter text leaves the value unchanged.
    if (text.size() < 8)
        return;
    const int year = readColumns(text, 0, 4);
    const int month = readColumns(text, 4, 2);
    const int day = readColumns(text, 6, 2);
    // A text whose date names no calendar day (month 0 or 13, day 0 or beyond the month) is
    // refused like a text too short to hold a date: the value stays as it was. Such a start
    // would otherwise keep a recurrence cursor on the same day (day 0 is the last day of the
    // month before).
    if (month < 1 || month > 12 || day < 1 || day > monthLength(month, year))
        return;
    _year = year;
    _month = month;
    _day = day;
    // A time needs at least 15 characters with 'T' at index 8, as in "20240115T093000"; a 'Z' at
    // index 15 marks UTC.
    if (text.size() > 14 && text[8] == 'T') {
        _hours = readColumns(text, 9, 2);
        _minutes = readColumns(text, 11, 2);
        _seconds = readColumns(text, 13, 2);
        _dateOnly = false;
        // Only the UTC flag follows the text; the zone id stays as it was.
        _timezone._utc = text.size() > 15 && text[15] == 'Z';
    } else {
        // A date-only text keeps the previous time fields and zone, which getText does not print
        // for date-only values.
        _dateOnly = true;
    }
    _epochValid = false;
}

int CICalendarDateTime::daysInMonth(int month, int year)
{
    return monthLength(month, year);
}

int CICalendarDateTime::daysBeforeMonth(int month, int year)
{
    if (month < 0 || month > 12)
        return 0;
    return kDaysBeforeMonth[leapYear(year) ? 1 : 0][month];
}

bool CICalendarDateTime::isLeapYear(int year)
{
    return leapYear(year);
}

void CICalendarDateTime::setTimezone(const CICalendarTimezone& zone)
{
    _timezone._utc = zone._utc;
    _timezone._zoneId = zone._zoneId;
    _epochValid = false;
}

void CICalendarDateTime::setUTC(bool utc)
{
    if (_timezone._utc != utc) {
        _timezone._utc = utc;
        _epochValid = false;
    }
}

void CICalendarDateTime::setTimezoneID(const std::string& zoneId)
{
    if (_timezone._zoneId != zoneId) {
        _timezone._zoneId = zoneId;
        _epochValid = false;
    }
}

void CICalendarDateTime::setDateOnly(bool dateOnly)
{
    if (_dateOnly != dateOnly) {
        _dateOnly = dateOnly;
        _epochValid = false;
    }
}

#define ICAL_FIELD_SETTER(name, field)        \
    void CICalendarDateTime::name(int value)  \
    {                                         \
        if (field != value) {                 \
            field = value;                    \
            _epochValid = false;              \
        }                                     \
    }

// Each setter clears the cached epoch seconds only when the value actually changes.
ICAL_FIELD_SETTER(setYear, _year)
ICAL_FIELD_SETTER(setMonth, _month)
ICAL_FIELD_SETTER(setDay, _day)
ICAL_FIELD_SETTER(setHours, _hours)
ICAL_FIELD_SETTER(setMinutes, _minutes)
ICAL_FIELD_SETTER(setSeconds, _seconds)

#undef ICAL_FIELD_SETTER

ScopedFixedNow::ScopedFixedNow(std::time_t now)
    : _previous(CICalendarDateTime::setNowSource([now] { return now; }))
{
}

// Fixes now at a UTC civil time; 1970-01-02 00:00:00 fixes it at 86400.
ScopedFixedNow::ScopedFixedNow(int year, int month, int day, int hours, int minutes,
                               int seconds)
    : ScopedFixedNow(static_cast<std::time_t>(
          CICalendarDateTime(year, month, day, hours, minutes, seconds, CICalendarTimezone(true))
              .toEpochSeconds()))
{
}

ScopedFixedNow::~ScopedFixedNow()
{
    // Puts back the source that was in place when the scope began, so nested scopes unwind in
    // order.
    CICalendarDateTime::setNowSource(std::move(_previous));
}

}  // namespace iCal
