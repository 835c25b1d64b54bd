// libFuzzer target for the iCalendar library's text readers and for the expansion of what
// they read: the first line of the input is read as every kind of value (date-time,
// duration, period, UTC offset, TEXT, value lists) and as the start of the expansion, the
// rest (or the whole input, when it has one line) as a recurrence rule, which is then
// expanded over a year from that start, and when that is complete once more in a set with
// itself as exclusion. (A rule that runs into the expansion bounds costs up to a few seconds
// under the sanitizers; the set would only repeat that work.)
// Built only with -DPALOMINE_FUZZ=ON (clang); see bench/README.md, "Fuzzing".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ical/CICalendarDateTime.h"
#include "ical/CICalendarDuration.h"
#include "ical/CICalendarPeriod.h"
#include "ical/CICalendarRecurrence.h"
#include "ical/CICalendarRecurrenceSet.h"
#include "ical/CICalendarUTCOffset.h"
#include "ical/CICalendarValue.h"

namespace {

// Inputs longer than this add nothing that shorter ones cannot reach and only slow the run.
constexpr std::size_t kMaxInput = 4096;

void readValues(const std::string& line, std::ostringstream& os)
{
    iCal::CICalendarDateTime dt;
    dt.parse(line);
    os << dt.getText();
    iCal::CICalendarDateTime moved(dt);
    moved.normalise();
    os << moved.dayOfWeek() << moved.weekNumber();

    iCal::CICalendarDuration duration;
    duration.parse(line);
    duration.generate(os);
    os << duration.toSeconds();

    iCal::CICalendarPeriod period;
    period.parse(line);
    period.generate(os);

    iCal::generateUTCOffset(os, iCal::parseUTCOffset(line));
    os << iCal::escapeText(iCal::unescapeText(line));

    for (int type = 0; type <= 15; ++type) {
        std::unique_ptr<iCal::CICalendarValue> value(iCal::createValue(type));
        value->parse(line);
        value->generate(os);
        iCal::CICalendarMultiValue list(type);
        list.parse(line);
        list.generate(os);
    }
}

void expandRule(const std::string& firstLine, const std::string& ruleText, std::ostringstream& os)
{
    iCal::CICalendarRecurrence rule;
    rule.parse(ruleText);
    const std::string written = rule.getText();
    iCal::CICalendarRecurrence again;
    again.parse(written);
    os << written << again.getText();

    // The start: the first line when it reads as a date, else 2025-01-01 09:00.
    iCal::CICalendarDateTime start(2025, 1, 1, 9, 0, 0);
    start.parse(firstLine);
    iCal::CICalendarDateTime end(start);
    end._year += 1;
    end.normalise();
    const iCal::CICalendarPeriod range(start, end);

    std::vector<iCal::CICalendarDateTime> out;
    const bool complete = rule.expand(start, range, out);
    os << complete << out.size();
    if (!complete)
        return;

    iCal::CICalendarRecurrenceSet set;
    set.addRule(again);
    set.addExRule(again);
    set.addDate(start);
    os << set.expand(start, range, out) << out.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMaxInput)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = text.find('\n');
    const std::string firstLine = text.substr(0, newline);
    const std::string ruleText = newline == std::string::npos ? text : text.substr(newline + 1);

    std::ostringstream os;
    readValues(firstLine, os);
    expandRule(firstLine, ruleText, os);
    return 0;
}
