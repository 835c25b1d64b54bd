#pragma once
// History files are kept per month ("YYYYMM"); tests that write this month's and last month's
// files work the months out from the clock, without the code under test's own arithmetic.
#include <ctime>
#include <string>

namespace testsupport {

// "YYYYMM" of a broken-down time.
inline std::string monthText(const struct tm& tm) {
    char text[16];
    std::strftime(text, sizeof text, "%Y%m", &tm);
    return text;
}

// This month and the month before, in the local time of this process (whose TZ a program
// started by the test gets too).
inline void realMonths(std::string& thisMonth, std::string& previousMonth) {
    std::time_t now = std::time(nullptr);
    struct tm tm = {};
    localtime_r(&now, &tm);
    thisMonth = monthText(tm);
    tm.tm_mday = 0;  // the last day of the month before
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    previousMonth = monthText(tm);
}

}  // namespace testsupport
