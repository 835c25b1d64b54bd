#!/usr/bin/python3
"""Writes rfc5545_examples.inc: the recurrence examples of RFC 5545, section 3.8.5.3,
expanded by python-dateutil (Debian package python3-dateutil). Run by hand when the table is
to change; the test compiles the committed output.

    /usr/bin/python3 tests/ical/data/make_rfc5545_examples.py > tests/ical/data/rfc5545_examples.inc

The RFC gives its start times in America/New_York and its UNTIL times in UTC. The table
keeps the start times as floating local times and writes each UTC UNTIL as the New York local
time of the same instant, so that rule and start speak of the same clock. Rules without an
end are cut by the range end given with them. DTSTART is the first instance of each example
(every start here satisfies its rule, which the script checks), except for the Friday the
13th example, where the RFC removes the start with an EXDATE.
"""
import datetime as dt
import re
from zoneinfo import ZoneInfo

from dateutil import rrule

NY = ZoneInfo("America/New_York")

# name, DTSTART, RRULE as in the RFC, EXDATE, range end
EXAMPLES = [
    ("Daily for 10 occurrences", "19970902T090000", "FREQ=DAILY;COUNT=10", "", "19980101T000000"),
    ("Daily until December 24, 1997", "19970902T090000", "FREQ=DAILY;UNTIL=19971224T000000Z", "", "19980101T000000"),
    ("Every other day, forever", "19970902T090000", "FREQ=DAILY;INTERVAL=2", "", "19971101T000000"),
    ("Every 10 days, 5 occurrences", "19970902T090000", "FREQ=DAILY;INTERVAL=10;COUNT=5", "", "19980101T000000"),
    ("Every day in January, for 3 years (yearly)", "19980101T090000",
     "FREQ=YEARLY;UNTIL=20000131T140000Z;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA", "", "20010101T000000"),
    ("Every day in January, for 3 years (daily)", "19980101T090000",
     "FREQ=DAILY;UNTIL=20000131T140000Z;BYMONTH=1", "", "20010101T000000"),
    ("Weekly for 10 occurrences", "19970902T090000", "FREQ=WEEKLY;COUNT=10", "", "19980101T000000"),
    ("Weekly until December 24, 1997", "19970902T090000", "FREQ=WEEKLY;UNTIL=19971224T000000Z", "", "19980101T000000"),
    ("Every other week, forever", "19970902T090000", "FREQ=WEEKLY;INTERVAL=2;WKST=SU", "", "19980301T000000"),
    ("Weekly on Tuesday and Thursday for five weeks (until)", "19970902T090000",
     "FREQ=WEEKLY;UNTIL=19971007T000000Z;WKST=SU;BYDAY=TU,TH", "", "19980101T000000"),
    ("Weekly on Tuesday and Thursday for five weeks (count)", "19970902T090000",
     "FREQ=WEEKLY;COUNT=10;WKST=SU;BYDAY=TU,TH", "", "19980101T000000"),
    ("Every other week on Monday, Wednesday and Friday until December 24, 1997", "19970901T090000",
     "FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR", "", "19980101T000000"),
    ("Every other week on Tuesday and Thursday, for 8 occurrences", "19970902T090000",
     "FREQ=WEEKLY;INTERVAL=2;COUNT=8;WKST=SU;BYDAY=TU,TH", "", "19980101T000000"),
    ("Monthly on the first Friday for 10 occurrences", "19970905T090000",
     "FREQ=MONTHLY;COUNT=10;BYDAY=1FR", "", "19990101T000000"),
    ("Monthly on the first Friday until December 24, 1997", "19970905T090000",
     "FREQ=MONTHLY;UNTIL=19971224T000000Z;BYDAY=1FR", "", "19990101T000000"),
    ("Every other month on the first and last Sunday for 10 occurrences", "19970907T090000",
     "FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU", "", "19990101T000000"),
    ("Monthly on the second-to-last Monday for 6 months", "19970922T090000",
     "FREQ=MONTHLY;COUNT=6;BYDAY=-2MO", "", "19990101T000000"),
    ("Monthly on the third-to-the-last day, forever", "19970928T090000",
     "FREQ=MONTHLY;BYMONTHDAY=-3", "", "19980401T000000"),
    ("Monthly on the 2nd and 15th for 10 occurrences", "19970902T090000",
     "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=2,15", "", "19990101T000000"),
    ("Monthly on the first and last day for 10 occurrences", "19970930T090000",
     "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1", "", "19990101T000000"),
    ("Every 18 months on the 10th thru 15th for 10 occurrences", "19970910T090000",
     "FREQ=MONTHLY;INTERVAL=18;COUNT=10;BYMONTHDAY=10,11,12,13,14,15", "", "20010101T000000"),
    ("Every Tuesday, every other month", "19970902T090000",
     "FREQ=MONTHLY;INTERVAL=2;BYDAY=TU", "", "19980401T000000"),
    ("Yearly in June and July for 10 occurrences", "19970610T090000",
     "FREQ=YEARLY;COUNT=10;BYMONTH=6,7", "", "20030101T000000"),
    ("Every other year on January, February and March for 10 occurrences", "19970310T090000",
     "FREQ=YEARLY;INTERVAL=2;COUNT=10;BYMONTH=1,2,3", "", "20040101T000000"),
    ("Every third year on the 1st, 100th and 200th day for 10 occurrences", "19970101T090000",
     "FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200", "", "20080101T000000"),
    ("Every 20th Monday of the year, forever", "19970519T090000",
     "FREQ=YEARLY;BYDAY=20MO", "", "20000101T000000"),
    ("Monday of week number 20, forever", "19970512T090000",
     "FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO", "", "20000101T000000"),
    ("Every Thursday in March, forever", "19970313T090000",
     "FREQ=YEARLY;BYMONTH=3;BYDAY=TH", "", "20000101T000000"),
    ("Every Thursday in June, July and August, forever", "19970605T090000",
     "FREQ=YEARLY;BYDAY=TH;BYMONTH=6,7,8", "", "20000101T000000"),
    ("Every Friday the 13th, forever", "19970902T090000",
     "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13", "19970902T090000", "20010101T000000"),
    ("The first Saturday that follows the first Sunday of the month, forever", "19970913T090000",
     "FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13", "", "19980701T000000"),
    ("U.S. Presidential Election day, every 4 years", "19961105T090000",
     "FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8", "", "20250101T000000"),
    ("Third instance of Tuesday, Wednesday or Thursday, for 3 months", "19970904T090000",
     "FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3", "", "19980101T000000"),
    ("The second-to-last weekday of the month", "19970929T090000",
     "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2", "", "19980701T000000"),
    ("Every 3 hours from 9:00 AM to 5:00 PM on a specific day", "19970902T090000",
     "FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T170000Z", "", "19970903T000000"),
    ("Every 15 minutes for 6 occurrences", "19970902T090000",
     "FREQ=MINUTELY;INTERVAL=15;COUNT=6", "", "19970903T000000"),
    ("Every hour and a half for 4 occurrences", "19970902T090000",
     "FREQ=MINUTELY;INTERVAL=90;COUNT=4", "", "19970903T000000"),
    ("Every 20 minutes from 9:00 AM to 4:40 PM every day (daily)", "19970902T090000",
     "FREQ=DAILY;BYHOUR=9,10,11,12,13,14,15,16;BYMINUTE=0,20,40", "", "19970904T000000"),
    ("Every 20 minutes from 9:00 AM to 4:40 PM every day (minutely)", "19970902T090000",
     "FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10,11,12,13,14,15,16", "", "19970904T000000"),
    ("Week start Monday", "19970805T090000",
     "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO", "", "19980101T000000"),
    ("Week start Sunday", "19970805T090000",
     "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU", "", "19980101T000000"),
    ("An invalid date (February 30) is ignored", "20070115T090000",
     "FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5", "", "20080101T000000"),
]

FORMAT = "%Y%m%dT%H%M%S"


def local_until(rule):
    """The rule with a UTC UNTIL written as New York local time of the same instant."""
    def convert(match):
        instant = dt.datetime.strptime(match.group(1), FORMAT).replace(tzinfo=dt.timezone.utc)
        return "UNTIL=" + instant.astimezone(NY).strftime(FORMAT)
    return re.sub(r"UNTIL=(\d{8}T\d{6})Z", convert, rule)


def main():
    print("// Generated by make_rfc5545_examples.py (python-dateutil); do not edit.")
    print("// name, DTSTART, RRULE, EXDATE, range start, range end, instances.")
    for name, start, rule_text, exdate, end in EXAMPLES:
        rule_text = local_until(rule_text)
        begin = dt.datetime.strptime(start, FORMAT)
        stop = dt.datetime.strptime(end, FORMAT)
        rule = rrule.rrulestr(rule_text, dtstart=begin)
        instances = [d for d in rule.between(begin, stop, inc=True) if d < stop]
        if exdate:
            instances = [d for d in instances if d.strftime(FORMAT) != exdate]
        else:
            assert instances and instances[0] == begin, name + ": the start is not an instance"
        print('{"%s", "%s", "%s", "%s", "%s", "%s",' % (name, start, rule_text, exdate, start, end))
        print(' "%s"},' % " ".join(d.strftime(FORMAT) for d in instances))


if __name__ == "__main__":
    main()
