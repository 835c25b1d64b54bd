#pragma once
// The iCalendar UTC-OFFSET text: a signed offset in seconds east of UTC (negative west),
// written as "+hhmm" or "-hhmm", with "ss" appended when the offset has odd seconds.
#include <iosfwd>
#include <string>

namespace iCal {

// Reads "+hhmm" or "+hhmmss" (5 or 7 characters). Any other length gives 0; every first
// character but "+" gives a westward (negative) offset.
int parseUTCOffset(const std::string& text);

void generateUTCOffset(std::ostream& os, int seconds);
std::string getUTCOffsetText(int seconds);

}  // namespace iCal
