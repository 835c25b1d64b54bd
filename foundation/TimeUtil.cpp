#include "foundation/TimeUtil.h"

#include <cerrno>
#include <climits>
#include <iterator>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "foundation/LexicalCast.h"

namespace clx {

format_separator::format_separator(const string_type& format, const string_type& accepted)
    : _format(format), _cursor(0), _escape('%'), _pad(' '), _accepted(accepted), _skipPad(true) {}

bool format_separator::beginsDirective(std::size_t at) const {
    if (_format[at] != _escape) return false;
    return !(at + 1 < _format.size() && _format[at + 1] == _escape);
}

format_separator::string_type format_separator::readLiteral() {
    string_type literal;
    while (_cursor < _format.size()) {
        if (_format[_cursor] == _escape) {
            if (_cursor + 1 < _format.size() && _format[_cursor + 1] == _escape) {
                literal += _escape;
                _cursor += 2;
                continue;
            }
            break;  // a directive begins here
        }
        literal += _format[_cursor++];
    }
    return literal;
}

bool format_separator::matchLiteral(const string_type& literal, const string_type& input,
                                    std::size_t pos, std::size_t& after) const {
    if (literal.empty()) return false;
    std::size_t i = pos;
    std::size_t j = 0;
    while (j < literal.size()) {
        if (i >= input.size()) {
            // The input ends inside the literal: taken as a match.
            after = input.size();
            return true;
        }
        if (_skipPad && input[i] == _pad && literal[j] != _pad) {
            ++i;
            continue;
        }
        if (input[i] != literal[j]) return false;
        ++i;
        ++j;
    }
    after = i;
    return true;
}

void format_separator::skipPads(const string_type& input, std::size_t& pos) const {
    while (pos < input.size() && input[pos] == _pad) ++pos;
}

basic_tokenmap::basic_tokenmap(const format_separator& separator) : _separator(separator) {}

basic_tokenmap& basic_tokenmap::assign(const std::string& input) {
    _member.clear();
    _separator.scan(input, [this](char letter, const std::string& value) {
        _member.emplace(letter, value);  // keeps the first field of a letter
    });
    return *this;
}

}  // namespace clx

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// The numeric value of a field, moved by `offset`; refused like a non-number when the result
// would not fit a struct tm member.
int fieldValue(const std::string& text, long long offset = 0) {
    const long long value = static_cast<long long>(clx::lexical_cast<int>(text)) + offset;
    if (value < INT_MIN || value > INT_MAX) {
        throw clx::bad_lexical_cast(typeid(std::string), typeid(int));
    }
    return static_cast<int>(value);
}

// Reads a month or day name with the global locale's time-reading facet; false when the text
// is no such name.
bool readName(const std::string& text, bool month, struct tm& out) {
    std::istringstream stream(text);
    stream.imbue(std::locale());
    const std::time_get<char>& facet = std::use_facet<std::time_get<char>>(stream.getloc());
    std::ios_base::iostate state = std::ios_base::goodbit;
    struct tm scratch = out;
    std::istreambuf_iterator<char> begin(stream), end;
    if (month) {
        facet.get_monthname(begin, end, stream, state, &scratch);
    } else {
        facet.get_weekday(begin, end, stream, state, &scratch);
    }
    if (state & std::ios_base::failbit) return false;
    if (month) {
        out.tm_mon = scratch.tm_mon;
    } else {
        out.tm_wday = scratch.tm_wday;
    }
    return true;
}

// Round trip through time_t as local time. A time that mktime cannot represent is left as it
// is rather than replaced by the time of the error value.
void normalise(struct tm& tm) {
    struct tm work = tm;
    errno = 0;
    const time_t value = mktime(&work);
    if (value == static_cast<time_t>(-1) && errno == EOVERFLOW) return;
    struct tm local;
    if (localtime_r(&value, &local) != nullptr) tm = local;
}

// The time value of `tm` moved by `seconds`, as local time.
bool moved(const struct tm& tm, long long seconds, long long& result) {
    struct tm work = tm;
    errno = 0;
    const time_t value = mktime(&work);
    if (value == static_cast<time_t>(-1) && errno == EOVERFLOW) return false;
    result = static_cast<long long>(value) + seconds;
    return true;
}

}  // namespace

struct tm& scanTime(const std::string& format, const std::string& input, struct tm& tm) {
    std::string expanded = format;
    replaceAll(expanded, "%F", "%Y-%m-%d");
    replaceAll(expanded, "%T", "%H:%M:%S");

    clx::basic_tokenmap fields{clx::format_separator(expanded, "aAbByYmdeHkMSjuw")};
    fields.assign(input);

    // Work on a copy so that a refused field leaves the caller's time untouched.
    struct tm work = tm;
    if (fields.exist('y')) {
        // Two-digit year: 69-99 are 1969-1999, 00-68 are 2000-2068 (the POSIX rule); any
        // other value is taken as a full year.
        const int year = fieldValue(fields['y']);
        if (year >= 0 && year < 69) {
            work.tm_year = year + 100;
        } else if (year >= 69 && year <= 99) {
            work.tm_year = year;
        } else {
            work.tm_year = fieldValue(fields['y'], -1900);
        }
    }
    if (fields.exist('Y')) work.tm_year = fieldValue(fields['Y'], -1900);
    if (fields.exist('m')) work.tm_mon = fieldValue(fields['m'], -1);
    if (fields.exist('d')) work.tm_mday = fieldValue(fields['d']);
    if (fields.exist('e')) work.tm_mday = fieldValue(fields['e']);
    if (fields.exist('H')) work.tm_hour = fieldValue(fields['H']);
    if (fields.exist('k')) work.tm_hour = fieldValue(fields['k']);
    if (fields.exist('M')) work.tm_min = fieldValue(fields['M']);
    if (fields.exist('S')) work.tm_sec = fieldValue(fields['S']);
    if (fields.exist('j')) work.tm_yday = fieldValue(fields['j']);
    if (fields.exist('u')) work.tm_wday = fieldValue(fields['u'], -1);
    if (fields.exist('w')) work.tm_wday = fieldValue(fields['w']);
    if (fields.exist('b')) {
        readName(fields['b'], true, work);
    } else if (fields.exist('B')) {
        readName(fields['B'], true, work);
    }
    if (fields.exist('a')) {
        readName(fields['a'], false, work);
    } else if (fields.exist('A')) {
        readName(fields['A'], false, work);
    }

    // The fields replaced may lie in another daylight-saving period than the start time.
    work.tm_isdst = -1;
    normalise(work);
    tm = work;
    return tm;
}

struct tm parseTime(const std::string& input, const std::string& format) {
    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    scanTime(format, input, tm);
    return tm;
}

std::string formatTime(const struct tm& tm, const std::string& format) {
    char buffer[1024];
    const std::size_t length = strftime(buffer, sizeof(buffer), format.c_str(), &tm);
    if (length == 0) throw std::runtime_error("temporary buffer is overflow");
    return std::string(buffer, length);
}

struct tm& addSeconds(struct tm& tm, std::int32_t seconds) {
    long long result = 0;
    if (!moved(tm, seconds, result)) return tm;
    const time_t value = static_cast<time_t>(result);
    struct tm local;
    if (localtime_r(&value, &local) != nullptr) tm = local;
    return tm;
}

struct tm& subtractSeconds(struct tm& tm, std::int32_t seconds) {
    long long result = 0;
    if (!moved(tm, -static_cast<long long>(seconds), result)) return tm;
    if (result < 0) throw std::range_error("negative value");
    const time_t value = static_cast<time_t>(result);
    struct tm local;
    if (localtime_r(&value, &local) != nullptr) tm = local;
    return tm;
}
