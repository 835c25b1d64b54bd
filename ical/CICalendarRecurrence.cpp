/*
 * Parses an iCalendar recurrence rule text (FREQ first, then COUNT or UNTIL, INTERVAL, BY lists
 * and WKST) into a CICalendarRecurrence, writes it back in a fixed part order, and expands it from
 * a start date-time into the occurrences that fall inside a period. expand picks simpleExpand when
 * no BY list is set, stepping the start by the interval. Otherwise it picks complexExpand, which
 * steps a cursor one period at a time and has buildCandidates expand and limit that period by the
 * BY lists before filtering by start, range end, UNTIL and COUNT. The occurrence list counted from
 * the start is cached in the object with the start it came from and how far it reaches, and reset
 * and parse empty it. The kMax bounds stop long expansions and mark the cache incomplete.
 */
#include "ical/CICalendarRecurrence.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <strings.h>

namespace iCal {

namespace {

// The index of a name is the frequency number held in _freq: parse stores the matching index and
// frequencyName reads the name back by it, so the order runs from finest to coarsest, matching the
// comparisons with eHourly or eDaily in buildCandidates.
const char* const kFrequencyNames[] = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                       "WEEKLY",   "MONTHLY",  "YEARLY"};
// The index is the weekday number used in _weekstart and in the second half of each BYDAY pair, 0
// being SU.
const char* const kWeekdayNames[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// Case-insensitive prefix test; a text shorter than the prefix answers false before strncasecmp is
// reached.
bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return text.size() >= n && ::strncasecmp(text.c_str(), prefix, n) == 0;
}

// ---- tokens -------------------------------------------------------------------------------

// The next token from `pos`: spaces skipped, then either a double-quoted text (a backslash
// takes the next character literally) or everything up to the next ";". Answers false when
// there is no token (end of text, an empty token, or a quote that is never closed).
bool nextToken(const std::string& text, std::size_t& pos, std::string& token)
{
    token.clear();
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    if (pos >= text.size())
        return false;
    if (text[pos] == '"') {
        std::size_t p = pos + 1;
        // Inside quotes a backslash drops itself and copies the next character, so \" does not end
        // the token; a backslash as the last character leaves the quote unclosed.
        while (p < text.size() && text[p] != '"') {
            if (text[p] == '\\' && p + 1 < text.size())
                ++p;
            token += text[p];
            ++p;
        }
        // An unclosed quote answers false and leaves pos on the opening quote.
        if (p >= text.size())
            return false;
        pos = p + 1;
    } else {
        // An unquoted token ends before the next ";" or at the text's end, and pos is left on that
        // ";" for the caller to step over: from pos 0 in "FREQ=DAILY;COUNT=3" the token is
        // "FREQ=DAILY" and pos becomes 10.
        const std::size_t semi = text.find(';', pos);
        const std::size_t stop = semi == std::string::npos ? text.size() : semi;
        token = text.substr(pos, stop - pos);
        pos = stop;
    }
    // An empty token, as between ";;", answers false; trailing spaces of an unquoted token are
    // kept in it.
    return !token.empty();
}

// ---- numbers ------------------------------------------------------------------------------

// A leading signed decimal number by the strtol rule (leading blanks and a sign allowed, no
// digits reads 0). `end` is moved past what was read. False when the number exceeds int.
bool readSigned(const char* begin, const char*& end, int& value)
{
    char* stop = nullptr;
    // errno is cleared first because strtoll sets it only on failure, so a stale ERANGE from an
    // earlier call would otherwise reject a good number.
    errno = 0;
    const long long number = std::strtoll(begin, &stop, 10);
    // end moves past the digits even when the answer is false; with no digits it stays at begin
    // and the value read is 0.
    end = stop;
    // The long long result is checked against the int range: "3000000000" reads without ERANGE but
    // exceeds INT_MAX and answers false.
    if (errno == ERANGE || number > INT_MAX || number < INT_MIN)
        return false;
    value = static_cast<int>(number);
    return true;
}

// The leading number of a COUNT or INTERVAL value, at least 1 (out of range is clamped).
int readPositive(const std::string& text)
{
    errno = 0;
    long long number = std::strtoll(text.c_str(), nullptr, 10);
    // With no end pointer and no errno check, an overflowing text reads as LLONG_MAX and is
    // clamped here; zero, negative or digit-less values ("0", "-5", "x") all become 1.
    if (number > INT_MAX)
        number = INT_MAX;
    return number < 1 ? 1 : static_cast<int>(number);
}

// Appends comma-separated numbers until one overflows an int or is not followed by a comma; an
// item with no digits reads 0, so "1,x,3" gives 1 and 0 and stops at "x", while ",5" gives 0 and
// 5.
void readNumberList(const std::string& text, std::vector<int>& list)
{
    const char* p = text.c_str();
    for (;;) {
        const char* end = p;
        int value = 0;
        if (!readSigned(p, end, value))
            return;
        list.push_back(value);
        if (*end != ',')
            return;
        p = end + 1;
    }
}

// Matches only the first two characters, case-insensitively, so "MONDAY" reads as MO and the list
// reader then meets "N" and stops after it.
int weekdayFromName(const char* text)
{
    for (int i = 0; i < 7; ++i)
        if (::strncasecmp(text, kWeekdayNames[i], 2) == 0)
            return i;
    return -1;
}

// The largest BYDAY ordinal a rule of the frequency can mean: a month holds at most 5 of a
// weekday, a year 53 (RFC 5545 allows 1 to 53 in the text).
int maxWeekdayOrdinal(int frequency)
{
    return frequency == CICalendarRecurrence::eMonthly ? 5 : 53;
}

// Reads "[+|-]n" weekday pairs; an ordinal beyond `maxOrdinal` either way is out of range and
// stops the list like a number too large for an int.
void readWeekdayList(const std::string& text, int maxOrdinal,
                     std::vector<CICalendarRecurrence::WeekdayNum>& list)
{
    // Each entry is an optional signed ordinal and a two-letter weekday; no ordinal stores 0,
    // meaning every such weekday, so "-1FR,MO" gives (-1, 5) and (0, 1).
    const char* p = text.c_str();
    for (;;) {
        int ordinal = 0;
        // Only a digit or a sign starts an ordinal, so "+0MO" also stores ordinal 0.
        if ((*p >= '0' && *p <= '9') || *p == '+' || *p == '-') {
            const char* end = p;
            // An ordinal out of range ends the list and keeps the entries before it: with
            // FREQ=MONTHLY, "1MO,6TU" keeps only (1, 1).
            if (!readSigned(p, end, ordinal) || ordinal > maxOrdinal || ordinal < -maxOrdinal)
                return;
            p = end;
        }
        const int weekday = weekdayFromName(p);
        if (weekday < 0)
            return;
        list.emplace_back(ordinal, weekday);
        // Steps over the two letters; anything other than a comma after them ends the list.
        p += 2;
        if (*p != ',')
            return;
        ++p;
    }
}

// An empty list writes nothing; otherwise ";NAME=" and the values joined by commas, such as
// ";BYMONTH=1,7".
void writeNumberList(std::ostream& os, const char* name, const std::vector<int>& list)
{
    if (list.empty())
        return;
    os << ';' << name << '=';
    for (std::size_t i = 0; i < list.size(); ++i)
        os << (i ? "," : "") << list[i];
}

// ---- candidates ---------------------------------------------------------------------------

using DateList = std::vector<CICalendarDateTime>;

// A strict ordering for stable_sort, so candidates that compare equal keep their order.
bool before(const CICalendarDateTime& a, const CICalendarDateTime& b)
{
    return a.compare(b) < 0;
}

void sortDates(DateList& list)
{
    std::stable_sort(list.begin(), list.end(), before);
}

int yearLength(int year)
{
    return CICalendarDateTime::isLeapYear(year) ? 366 : 365;
}

bool contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Appends to `out` while the candidate cap allows.
void add(DateList& out, const CICalendarDateTime& dt)
{
    // Candidates past kMaxCandidates are dropped without notice; buildCandidates notices the loss
    // by finding the list at the bound.
    if (out.size() < CICalendarRecurrence::kMaxCandidates)
        out.push_back(dt);
}

// Runs an expansion step over every candidate: `fn(candidate, out)` appends its results.
template <typename Fn> void expandEach(DateList& candidates, Fn fn)
{
    // Each candidate's results go to a fresh list that then replaces the input, keeping the
    // input's order; the loop stops once that list reaches the bound.
    DateList out;
    for (const CICalendarDateTime& dt : candidates) {
        fn(dt, out);
        if (out.size() >= CICalendarRecurrence::kMaxCandidates)
            break;
    }
    candidates.swap(out);
}

// Keeps the candidates for which `keep` holds; answers whether any is left.
template <typename Pred> bool limit(DateList& candidates, Pred keep)
{
    // Erase-remove keeps the survivors in their order.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const CICalendarDateTime& dt) { return !keep(dt); }),
                     candidates.end());
    return !candidates.empty();
}

void expandByMonth(DateList& c, const std::vector<int>& months)
{
    // One copy of each candidate per BYMONTH value, in the list's order; the values are not
    // checked, so BYMONTH=13 lives until dropInvalid.
    expandEach(c, [&](const CICalendarDateTime& dt, DateList& out) {
        for (int v : months) {
            CICalendarDateTime copy(dt);
            copy._month = v;  // the day is checked once the candidate is complete
            copy._epochValid = false;
            add(out, copy);
        }
    });
}

void expandByWeekNo(DateList& c, const std::vector<int>& weeks)
{
    expandEach(c, [&](const CICalendarDateTime& dt, DateList& out) {
        // Zero and weeks beyond this year's count are skipped: with 52 weeks, 1 to 52 and -1 to
        // -52 reach setWeekNumber and 53 does not.
        const int inYear = CICalendarDateTime::weeksInYear(dt._year);
        for (int v : weeks) {
            if (v == 0 || v > inYear || v < -inYear)
                continue;  // no such week in this year
            CICalendarDateTime copy(dt);
            copy.setWeekNumber(v);
            add(out, copy);
        }
    });
}

void expandByYearDay(DateList& c, const std::vector<int>& days)
{
    expandEach(c, [&](const CICalendarDateTime& dt, DateList& out) {
        // A positive day is set as that day of January and a negative one as length + 1 + v, then
        // normalise is called: in a 365-day year -1 becomes day 365. A zero value keeps the
        // candidate as it was instead of skipping it.
        const int length = yearLength(dt._year);
        for (int v : days) {
            CICalendarDateTime copy(dt);
            if (v != 0) {
                if (v > length || v < -length)
                    continue;  // beyond this year's length
                copy._month = 1;
                copy._day = v > 0 ? v : length + 1 + v;
                copy.normalise();
            }
            add(out, copy);
        }
    });
}

void expandByMonthDay(DateList& c, const std::vector<int>& days)
{
    expandEach(c, [&](const CICalendarDateTime& dt, DateList& out) {
        // A negative day counts back from this month's length, so -1 in a 29-day February sets day
        // 29; zero keeps the candidate unchanged.
        const int length = CICalendarDateTime::daysInMonth(dt._month, dt._year);
        for (int v : days) {
            CICalendarDateTime copy(dt);
            if (v != 0) {
                if (v > length || v < -length)
                    continue;  // beyond this month's length (or no valid month)
                copy._day = v > 0 ? v : length + 1 + v;
                copy.normalise();
            }
            add(out, copy);
        }
    });
}

void expandByDayInYear(DateList& c, const std::vector<CICalendarRecurrence::WeekdayNum>& days)
{
    // An ordinal of 0 tries every n from 1 to 53 and a non-zero ordinal only itself; each copy is
    // set to January 1 before setNthWeekdayOfYear, and results that land outside the candidate's
    // year are discarded.
    expandEach(c, [&](const CICalendarDateTime& dt, DateList& out) {
        for (const auto& wd : days) {
            const int64_t first = wd.first == 0 ? 1 : wd.first;
            const int64_t last = wd.first == 0 ? 53 : wd.first;
            for (int64_t n = first; n <= last; ++n) {
                CICalendarDateTime copy(dt);
                copy._month = 1;
                copy._day = 1;
                copy.setNthWeekdayOfYear(static_cast<int>(n), wd.second);
                if (copy._year == dt._year)
                    add(out, copy);
            }
        }
    });
}

void expandByDayInMonth(DateList& c, const std::vector<CICalendarRecurrence::WeekdayNum>& days)
{
    // A candidate whose month is outside 1 to 12 yields nothing; ordinal 0 tries n from 1 to 5,
    // and results outside the candidate's month and year are discarded.
    expandEach(c, [&](const CICalendarDateTime& dt, DateList& out) {
        if (dt._month < 1 || dt._month > 12)
            return;
        for (const auto& wd : days) {
            const int64_t first = wd.first == 0 ? 1 : wd.first;
            const int64_t last = wd.first == 0 ? 5 : wd.first;
            for (int64_t n = first; n <= last; ++n) {
                CICalendarDateTime copy(dt);
                copy._day = 1;
                copy.setNthWeekdayOfMonth(static_cast<int>(n), wd.second);
                if (copy._year == dt._year && copy._month == dt._month)
                    add(out, copy);
            }
        }
    });
}

void expandByDayInWeek(DateList& c, const std::vector<CICalendarRecurrence::WeekdayNum>& days,
                       int weekstart)
{
    expandEach(c, [&](const CICalendarDateTime& dt, DateList& out) {
        CICalendarDateTime base(dt);
        base.normalise();
        // Days from the week's start back to the candidate, kept in 0 to 6 by the double modulo
        // because % of a negative number is negative in C++: with WKST=MO (1) and a candidate on
        // weekday 3, back is 2.
        const int back = ((base.dayOfWeek() - weekstart) % 7 + 7) % 7;
        for (const auto& wd : days) {
            // Entries with an ordinal are skipped here; only plain weekdays are placed in the
            // week.
            if (wd.first != 0)
                continue;
            const int forward = ((wd.second - weekstart) % 7 + 7) % 7;
            CICalendarDateTime copy(base);
            // With back 2, FR (5) gives forward 4 and moves the day by +2 within the same week; SU
            // (0) gives forward 6 and +4, the last day of a Monday-start week.
            copy._day += forward - back;
            copy.normalise();
            add(out, copy);
        }
    });
}

// BYHOUR, BYMINUTE or BYSECOND through a pointer to member: one copy per value with that field
// replaced, unchecked, so BYHOUR=24 lives until dropInvalid.
void expandField(DateList& c, const std::vector<int>& values, int CICalendarDateTime::*field)
{
    expandEach(c, [&](const CICalendarDateTime& dt, DateList& out) {
        for (int v : values) {
            CICalendarDateTime copy(dt);
            copy.*field = v;
            copy._epochValid = false;
            add(out, copy);
        }
    });
}

bool limitByDay(DateList& c, const std::vector<CICalendarRecurrence::WeekdayNum>& days)
{
    // A candidate stays when any BYDAY pair matches through isNthWeekdayOfMonth with that pair's
    // ordinal.
    return limit(c, [&](const CICalendarDateTime& dt) {
        for (const auto& wd : days)
            if (dt.isNthWeekdayOfMonth(wd.second, wd.first))
                return true;
        return false;
    });
}

bool limitByMonthDay(DateList& c, const std::vector<int>& days)
{
    return limit(c, [&](const CICalendarDateTime& dt) {
        // A negative value counts back from the month's end, so -1 keeps April 30; zero never
        // matches.
        const int length = CICalendarDateTime::daysInMonth(dt._month, dt._year);
        for (int v : days)
            if ((v > 0 && dt._day == v) || (v < 0 && dt._day == length + 1 + v))
                return true;
        return false;
    });
}

bool limitByWeekNo(DateList& c, const std::vector<int>& weeks)
{
    return limit(c, [&](const CICalendarDateTime& dt) {
        // Only positive week numbers can match, so a negative BYWEEKNO entry keeps nothing.
        const int week = dt.weekNumber();
        for (int v : weeks)
            if (v >= 1 && v == week)
                return true;
        return false;
    });
}

bool limitField(DateList& c, const std::vector<int>& values, int CICalendarDateTime::*field)
{
    return limit(c, [&](const CICalendarDateTime& dt) { return contains(values, dt.*field); });
}

// Drops candidates that name no real date or time: a day beyond its month (BYMONTH=2 from
// a 31st), a month, hour, minute or second out of range (BYMONTH=13, BYHOUR=24, ...).
void dropInvalid(DateList& c)
{
    limit(c, [](const CICalendarDateTime& dt) {
        return dt._month >= 1 && dt._month <= 12 && dt._day >= 1 &&
               dt._day <= CICalendarDateTime::daysInMonth(dt._month, dt._year) &&
               dt._hours >= 0 && dt._hours <= 23 && dt._minutes >= 0 && dt._minutes <= 59 &&
               dt._seconds >= 0 && dt._seconds <= 59;
    });
}

void applySetPos(DateList& c, const std::vector<int>& positions)
{
    // Sorted first so positions count in date order, 1-based from the front and negative from the
    // back: with five candidates 2 picks index 1 and -1 picks index 4, while 6 and -6 pick
    // nothing. The result follows the position list's order, and a repeated position repeats its
    // date.
    if (positions.empty())
        return;
    sortDates(c);
    DateList out;
    // Size and negated positions are held in long long so that negating INT_MIN does not overflow
    // an int.
    const long long size = static_cast<long long>(c.size());
    for (int v : positions) {
        if (v > 0 && v <= size)
            out.push_back(c[static_cast<std::size_t>(v - 1)]);
        else if (v < 0 && -static_cast<long long>(v) <= size)
            out.push_back(c[static_cast<std::size_t>(size + v)]);
    }
    c.swap(out);
}

}  // namespace

// ---- rule ---------------------------------------------------------------------------------

CICalendarRecurrence::CICalendarRecurrence()
{
    reset();
}

CICalendarRecurrence::CICalendarRecurrence(const CICalendarRecurrence& other)
{
    // Fields get reset's values first, then operator= overwrites every one of them.
    reset();
    *this = other;
}

CICalendarRecurrence& CICalendarRecurrence::operator=(const CICalendarRecurrence& other)
{
    if (this == &other)
        return *this;
    _freq = other._freq;
    _useUntil = other._useUntil;
    _until = other._until;
    _useCount = other._useCount;
    _count = other._count;
    _interval = other._interval;
    _bySeconds = other._bySeconds;
    _byMinutes = other._byMinutes;
    _byHours = other._byHours;
    _byDay = other._byDay;
    _byMonthDay = other._byMonthDay;
    _byYearDay = other._byYearDay;
    _byWeekNo = other._byWeekNo;
    _byMonth = other._byMonth;
    _bySetPos = other._bySetPos;
    _weekstart = other._weekstart;
    // The cache is copied too, so the copy answers expand from the same occurrence list without
    // expanding again.
    _cached = other._cached;
    _cacheStart = other._cacheStart;
    _cacheUpto = other._cacheUpto;
    _fullyCached = other._fullyCached;
    _incomplete = other._incomplete;
    _recurrences = other._recurrences;
    return *this;
}

CICalendarRecurrence::~CICalendarRecurrence() = default;

// Defaults are YEARLY, interval 1, weeks starting Monday, no COUNT or UNTIL and no BY lists;
// _until, _cacheStart and _cacheUpto keep old values, unread while _useUntil and _cached are
// false.
void CICalendarRecurrence::reset()
{
    _freq = eYearly;
    _useUntil = false;
    _useCount = false;
    _count = 0;
    _interval = 1;
    _bySeconds.clear();
    _byMinutes.clear();
    _byHours.clear();
    _byDay.clear();
    _byMonthDay.clear();
    _byYearDay.clear();
    _byWeekNo.clear();
    _byMonth.clear();
    _bySetPos.clear();
    _weekstart = eMonday;
    _cached = false;
    _fullyCached = false;
    _incomplete = false;
    _recurrences.clear();
}

void CICalendarRecurrence::clearCache()
{
    // Empties only the cached occurrences; the rule's fields are untouched.
    _cached = false;
    _fullyCached = false;
    _incomplete = false;
    _recurrences.clear();
}

bool CICalendarRecurrence::hasNoByLists() const
{
    // True selects simpleExpand in expand; BYSETPOS alone already counts as a BY list.
    return _bySeconds.empty() && _byMinutes.empty() && _byHours.empty() && _byDay.empty() &&
           _byMonthDay.empty() && _byYearDay.empty() && _byWeekNo.empty() && _byMonth.empty() &&
           _bySetPos.empty();
}

const char* CICalendarRecurrence::frequencyName(int frequency)
{
    // Numbers outside 0 to 6 write "YEARLY" here and "MO" in weekdayName.
    return frequency >= 0 && frequency <= 6 ? kFrequencyNames[frequency] : "YEARLY";
}

const char* CICalendarRecurrence::weekdayName(int weekday)
{
    return weekday >= 0 && weekday <= 6 ? kWeekdayNames[weekday] : "MO";
}

void CICalendarRecurrence::parse(const std::string& text)
{
    // Starts from reset, so a text rejected part way keeps the parts read before the bad token and
    // leaves the rest at their defaults; nothing reports the rejection.
    reset();
    std::size_t pos = 0;
    std::string token;
    // FREQ must be the first token and its "FREQ=" is matched case-sensitively, unlike later
    // names; the frequency word itself is matched in any case.
    if (!nextToken(text, pos, token) || token.compare(0, 5, "FREQ=") != 0)
        return;
    const std::string freq = token.substr(5);
    int frequency = -1;
    for (int i = 0; i < 7; ++i)
        if (::strcasecmp(freq.c_str(), kFrequencyNames[i]) == 0)
            frequency = i;
    if (frequency < 0)
        return;
    _freq = frequency;

    struct NumberPart {
        const char* name;
        std::vector<int>* list;
    };
    const NumberPart numberParts[] = {
        {"BYSECOND=", &_bySeconds},   {"BYMINUTE=", &_byMinutes}, {"BYHOUR=", &_byHours},
        {"BYMONTHDAY=", &_byMonthDay}, {"BYYEARDAY=", &_byYearDay}, {"BYWEEKNO=", &_byWeekNo},
        {"BYMONTH=", &_byMonth},       {"BYSETPOS=", &_bySetPos}};

    // After each token pos sits on the ";" that ended it, at the text's end, or just past a
    // closing quote.
    while (pos < text.size()) {
        if (text[pos] != ';')
            return;  // a quoted token followed by something else
        ++pos;
        if (!nextToken(text, pos, token))
            return;
        // The value follows the first "="; with no "=", npos + 1 wraps to 0 and the whole token
        // becomes the value, and such a token matches no name and ends the parse.
        const std::string value = token.substr(token.find('=') + 1);

        // COUNT and UNTIL exclude each other: the second of the two ends the parse, while
        // repeating the same one reads it again.
        if (startsWithNoCase(token, "UNTIL=")) {
            if (_useCount)
                return;
            _useUntil = true;
            _until.parse(value);
        } else if (startsWithNoCase(token, "COUNT=")) {
            if (_useUntil)
                return;
            _useCount = true;
            _count = readPositive(value);
        } else if (startsWithNoCase(token, "INTERVAL=")) {
            _interval = readPositive(value);
        } else if (startsWithNoCase(token, "BYDAY=")) {
            if (!_byDay.empty())
                return;
            // Ordinals are checked against FREQ, already known because FREQ comes first; a second
            // BYDAY ends the parse unless the first produced no pairs.
            readWeekdayList(value, maxWeekdayOrdinal(_freq), _byDay);
        } else if (startsWithNoCase(token, "WKST=")) {
            // WKST takes only an exact two-letter weekday name, in any case; anything else ends
            // the parse.
            int weekday = -1;
            for (int i = 0; i < 7; ++i)
                if (::strcasecmp(value.c_str(), kWeekdayNames[i]) == 0)
                    weekday = i;
            if (weekday < 0)
                return;
            _weekstart = weekday;
        } else {
            // BYSECOND .. BYSETPOS; the order puts BYMONTHDAY= before BYMONTH=.
            const NumberPart* part = nullptr;
            for (const NumberPart& p : numberParts)
                if (startsWithNoCase(token, p.name)) {
                    part = &p;
                    break;
                }
            // An unknown name or a second copy of the same BY list ends the parse; a list that
            // read nothing may be given again.
            if (part == nullptr || !part->list->empty())
                return;
            readNumberList(value, *part->list);
        }
    }
}

void CICalendarRecurrence::generate(std::ostream& os) const
{
    // Parts come out in a fixed order whatever the input order, INTERVAL only above 1 and WKST
    // only when not Monday: "FREQ=MONTHLY;BYDAY=-1FR" writes back unchanged.
    os << "FREQ=" << frequencyName(_freq);
    // When both flags are set only COUNT is written.
    if (_useCount)
        os << ";COUNT=" << _count;
    else if (_useUntil)
        os << ";UNTIL=" << _until.getText();
    if (_interval > 1)
        os << ";INTERVAL=" << _interval;
    writeNumberList(os, "BYSECOND", _bySeconds);
    writeNumberList(os, "BYMINUTE", _byMinutes);
    writeNumberList(os, "BYHOUR", _byHours);
    if (!_byDay.empty()) {
        os << ";BYDAY=";
        for (std::size_t i = 0; i < _byDay.size(); ++i) {
            if (i)
                os << ',';
            // An ordinal of 0 is written as the bare weekday.
            if (_byDay[i].first != 0)
                os << _byDay[i].first;
            os << weekdayName(_byDay[i].second);
        }
    }
    writeNumberList(os, "BYMONTHDAY", _byMonthDay);
    writeNumberList(os, "BYYEARDAY", _byYearDay);
    writeNumberList(os, "BYWEEKNO", _byWeekNo);
    writeNumberList(os, "BYMONTH", _byMonth);
    writeNumberList(os, "BYSETPOS", _bySetPos);
    if (_weekstart != eMonday)
        os << ";WKST=" << weekdayName(_weekstart);
}

std::string CICalendarRecurrence::getText() const
{
    std::ostringstream os;
    generate(os);
    return os.str();
}

// ---- expansion ----------------------------------------------------------------------------

bool CICalendarRecurrence::expand(const CICalendarDateTime& start, const CICalendarPeriod& range,
                                  std::vector<CICalendarDateTime>& items)
{
    const CICalendarDateTime& rangeEnd = range.getEnd();
    // The cache belongs to one start: a different instant, UTC flag, zone id or date-only flag
    // empties it first.
    if (_cached && (_cacheStart.compare(start) != 0 || _cacheStart.isUTC() != start.isUTC() ||
                    _cacheStart.getTimezoneID() != start.getTimezoneID() ||
                    _cacheStart.isDateOnly() != start.isDateOnly()))
        clearCache();

    // A cache cut by a bound is reused too: expanding again from the same start would stop
    // at the same point.
    if (!(_cached && (_fullyCached || _incomplete || _cacheUpto.compare(rangeEnd) >= 0))) {
        // Every expansion begins again at the start, so the new list replaces the old one.
        std::vector<CICalendarDateTime> occurrences;
        // reached stays at the range end unless a bound stops the expansion earlier, in which case
        // the expansion moves it back.
        CICalendarDateTime reached(rangeEnd);
        bool capped = false;
        // True when COUNT or UNTIL ended the rule, so every later range can be answered from the
        // cache.
        const bool exhausted =
            hasNoByLists() ? simpleExpand(start, rangeEnd, occurrences, reached, capped)
                           : complexExpand(start, rangeEnd, occurrences, reached, capped);
        _recurrences.swap(occurrences);
        _fullyCached = exhausted;
        _incomplete = capped;
        _cached = true;
        _cacheStart = start;
        _cacheUpto = reached;
    }

    // Only occurrences in the half-open range from its start to its end are appended; items is not
    // cleared, so results add to what the caller passed in.
    for (const CICalendarDateTime& dt : _recurrences)
        if (dt.compare(range.getStart()) >= 0 && dt.compare(rangeEnd) < 0)
            items.push_back(dt);
    // False when a bound cut the cache and the range reaches past the cut: with _cacheUpto on
    // March 1, a range ending April 1 answers false and one ending February 1 answers true.
    return !(_incomplete && rangeEnd.compare(_cacheUpto) > 0);
}

bool CICalendarRecurrence::simpleExpand(const CICalendarDateTime& start,
                                        const CICalendarDateTime& end,
                                        std::vector<CICalendarDateTime>& items,
                                        CICalendarDateTime& reached, bool& capped) const
{
    // An interval below 1 is used as 1.
    const int interval = _interval < 1 ? 1 : _interval;
    CICalendarDateTime cursor(start);
    bool skip = false;  // a yearly step onto a day its year lacks (February 29)
    int appended = 0;
    int64_t years = 0;
    // The cursor is appended before each step, so the start is the first occurrence whenever it
    // lies before the range end, and the end itself is excluded.
    for (int steps = 0; cursor.compare(end) < 0; ++steps) {
        // A bound hit here returns false, so the rule counts as not exhausted and the cache as
        // incomplete.
        if (steps >= kMaxPeriods || items.size() >= kMaxOccurrences) {
            reached = cursor;  // cap: the cache covers only this far
            capped = true;
            return false;
        }
        if (!skip) {
            items.push_back(cursor);
            ++appended;
        }
        // From 2024-02-29 with INTERVAL=1, the years 2025 to 2027 set skip because their February
        // has 28 days, and 2028-02-29 is appended.
        if (_freq == eYearly) {
            // Yearly steps count from the start, so a February 29 start recurs on February 29
            // of the leap years instead of drifting to March 1.
            years += interval;
            // A year beyond int ends the expansion as neither exhausted nor capped.
            if (start._year + years > INT_MAX)
                return false;
            cursor = start;
            cursor.setYear(static_cast<int>(start._year + years));
            skip = cursor._day > CICalendarDateTime::daysInMonth(cursor._month, cursor._year);
        } else {
            cursor.addByUnit(_freq, interval);
        }
        // appended counts only kept occurrences, so skipped years do not use up COUNT: COUNT=2
        // from 2024-02-29 gives 2024 and 2028.
        if (_useCount && appended >= _count)
            return true;
        // The step past UNTIL ends the rule; a cursor equal to UNTIL is still appended on the next
        // round.
        if (_useUntil && cursor.compare(_until) > 0)
            return true;
    }
    return false;
}

bool CICalendarRecurrence::complexExpand(const CICalendarDateTime& start,
                                         const CICalendarDateTime& end,
                                         std::vector<CICalendarDateTime>& items,
                                         CICalendarDateTime& reached, bool& capped) const
{
    // The start is the first occurrence whether or not it matches the BY lists; with a COUNT of 1
    // it is the only one.
    items.push_back(start);
    int appended = 1;
    if (_useCount && _count <= 1)
        return true;

    const int interval = _interval < 1 ? 1 : _interval;
    CICalendarDateTime cursor(start);
    // The start's day of month, kept so that monthly steps can return to it after a short month.
    const int rememberedDay = start._day;
    std::vector<CICalendarDateTime> candidates;
    std::size_t built = 0;
    for (int periods = 0;; ++periods) {
        // At a bound the occurrences are complete up to the last one kept: a period's
        // candidates may lie before its cursor (a YEARLY period begins on January 1).
        if (periods >= kMaxPeriods || built >= kMaxCandidatesInAll ||
            !buildCandidates(cursor, candidates, built)) {
            // items is never empty here, since the start was pushed first.
            reached = items.back();
            capped = true;
            return false;
        }
        // Sorting lets the first candidate at or past the range end stop the whole period below.
        sortDates(candidates);
        for (const CICalendarDateTime& dt : candidates) {
            if (dt.compare(start) < 0)
                continue;
            if (dt.compare(end) >= 0)
                return false;
            if (_useUntil && dt.compare(_until) > 0)
                return true;
            // The start was added as the first occurrence, so a candidate equal to it is not added
            // twice.
            if (dt.compare(start) == 0)
                continue;
            if (items.size() >= kMaxOccurrences) {
                reached = dt;
                capped = true;
                return false;
            }
            items.push_back(dt);
            if (_useCount && ++appended >= _count)
                return true;
        }
        // Stops after the period whose cursor reached the range end, answering that the rule is
        // not exhausted.
        if (cursor.compare(end) >= 0)
            return false;

        if (_freq == eMonthly) {
            // Short months take their last day; later months get the start's day back.
            int64_t month = static_cast<int64_t>(cursor._month) - 1 + interval;
            // Month arithmetic on a zero-based month: from November (10) with INTERVAL=3, month
            // becomes 13, the year grows by 1 and the month becomes February; a January 31 start
            // then gives February 28 or 29, and April 30.
            int64_t year = cursor._year + month / 12;
            month %= 12;
            // A year beyond int ends the expansion, neither exhausted nor capped.
            if (year > INT_MAX)
                return false;
            cursor._year = static_cast<int>(year);
            cursor._month = static_cast<int>(month) + 1;
            const int length = CICalendarDateTime::daysInMonth(cursor._month, cursor._year);
            cursor._day = std::min(rememberedDay, length);
            cursor.normalise();
        } else if (_freq == eYearly) {
            // The start's month and day in a later year, left as they are when that year lacks
            // the day (February 29): the builder's candidates then name no real date and are
            // dropped, so a February 29 start recurs in leap years only.
            const int64_t year = static_cast<int64_t>(cursor._year) + interval;
            if (year > INT_MAX)
                return false;
            // Taken from the start rather than the cursor, so its month and day are kept every
            // year.
            cursor = start;
            cursor.setYear(static_cast<int>(year));
        } else {
            cursor.addByUnit(_freq, interval);
        }
    }
}

bool CICalendarRecurrence::buildCandidates(const CICalendarDateTime& cursor,
                                           std::vector<CICalendarDateTime>& c,
                                           std::size_t& built) const
{
    // The period begins as the single candidate at the cursor; expansions multiply it and limits
    // thin it.
    c.assign(1, cursor);
    // When BYYEARDAY or BYMONTHDAY gives the days, BYDAY only filters them in YEARLY and MONTHLY
    // rules instead of producing days.
    const bool dayOfMonthGiven = !_byYearDay.empty() || !_byMonthDay.empty();
    // An expansion step that filled the candidate list to its bound may have dropped
    // candidates; the period is then not built (limits only shrink the list). The largest
    // list of the period counts towards the expansion's bound for all periods.
    std::size_t peak = 1;
    // Records the largest list seen and answers whether the bound is reached; false from
    // buildCandidates means the period was cut, while true with an empty list means the period
    // simply has no candidates.
    const auto full = [&c, &peak]() {
        peak = std::max(peak, c.size());
        return c.size() >= kMaxCandidates;
    };

    switch (_freq) {
    case eYearly:
        // YEARLY expands BYMONTH, BYWEEKNO, BYYEARDAY and BYMONTHDAY in this order, each from the
        // previous step's candidates.
        if (!_byMonth.empty())
            expandByMonth(c, _byMonth);
        if (!_byWeekNo.empty())
            expandByWeekNo(c, _byWeekNo);
        if (!_byYearDay.empty())
            expandByYearDay(c, _byYearDay);
        if (!_byMonthDay.empty())
            expandByMonthDay(c, _byMonthDay);
        if (full())
            return false;
        // BYDAY limits when days are given, fills each candidate's week with BYWEEKNO, the whole
        // year without BYMONTH, and otherwise each listed month: BYMONTH=3;BYDAY=SU tries n from 1
        // to 5 within March.
        if (!_byDay.empty()) {
            if (dayOfMonthGiven)
                limitByDay(c, _byDay);
            else if (!_byWeekNo.empty())
                expandByDayInWeek(c, _byDay, _weekstart);
            else if (_byMonth.empty())
                expandByDayInYear(c, _byDay);
            else
                expandByDayInMonth(c, _byDay);
        }
        break;
    case eMonthly:
        // In MONTHLY, WEEKLY and finer rules BYMONTH only filters: a cursor in an unlisted month
        // leaves the period empty and answers true, so stepping goes on.
        if (!_byMonth.empty() && !limitField(c, _byMonth, &CICalendarDateTime::_month))
            return true;
        if (!_byMonthDay.empty())
            expandByMonthDay(c, _byMonthDay);
        if (full())
            return false;
        if (!_byDay.empty()) {
            if (dayOfMonthGiven)
                limitByDay(c, _byDay);
            else
                expandByDayInMonth(c, _byDay);
        }
        break;
    case eWeekly:
        if (!_byMonth.empty() && !limitField(c, _byMonth, &CICalendarDateTime::_month))
            return true;
        if (!_byWeekNo.empty() && !limitByWeekNo(c, _byWeekNo))
            return true;
        // WEEKLY places BYDAY weekdays in the cursor's week, counted from WKST.
        if (!_byDay.empty())
            expandByDayInWeek(c, _byDay, _weekstart);
        break;
    default:
        // DAILY and finer: the BY lists down to the frequency's own field limit.
        if (!_byMonth.empty() && !limitField(c, _byMonth, &CICalendarDateTime::_month))
            return true;
        if (!_byWeekNo.empty() && !limitByWeekNo(c, _byWeekNo))
            return true;
        if (!_byMonthDay.empty() && !limitByMonthDay(c, _byMonthDay))
            return true;
        if (!_byDay.empty() && !limitByDay(c, _byDay))
            return true;
        // BYHOUR, BYMINUTE and BYSECOND filter only at or below their own frequency; coarser rules
        // expand them below instead.
        if (_freq <= eHourly && !_byHours.empty() &&
            !limitField(c, _byHours, &CICalendarDateTime::_hours))
            return true;
        if (_freq <= eMinutely && !_byMinutes.empty() &&
            !limitField(c, _byMinutes, &CICalendarDateTime::_minutes))
            return true;
        if (_freq <= eSecondly && !_bySeconds.empty() &&
            !limitField(c, _bySeconds, &CICalendarDateTime::_seconds))
            return true;
        break;
    }
    if (full())
        return false;

    // Each value multiplies the list for coarser frequencies: FREQ=DAILY;BYHOUR=9,17;BYMINUTE=0,30
    // turns one candidate into 9:00, 9:30, 17:00 and 17:30.
    if (_freq >= eDaily && !_byHours.empty())
        expandField(c, _byHours, &CICalendarDateTime::_hours);
    if (full())
        return false;
    if (_freq >= eHourly && !_byMinutes.empty())
        expandField(c, _byMinutes, &CICalendarDateTime::_minutes);
    if (full())
        return false;
    if (_freq >= eMinutely && !_bySeconds.empty())
        expandField(c, _bySeconds, &CICalendarDateTime::_seconds);
    if (full())
        return false;

    // The period's largest list counts toward kMaxCandidatesInAll, measured before invalid dates
    // are dropped.
    built += peak;
    // Invalid dates are dropped only now, since the expansion steps set fields without checking
    // them.
    dropInvalid(c);
    // BYSETPOS runs after the drop, so positions count only real dates.
    applySetPos(c, _bySetPos);
    return true;
}

}  // namespace iCal
