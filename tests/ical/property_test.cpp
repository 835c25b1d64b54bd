// Properties: the VALUE parameter rule, parameter quoting, TEXT escaping, the content line and
// its folding, and copies.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ical/CICalendarProperty.h"
#include "ical/CICalendarValue.h"

namespace {

using iCal::CICalendarAttribute;
using iCal::CICalendarDateTime;
using iCal::CICalendarProperty;

// The time is built at midnight and then marked date-only, so only YYYYMMDD is written.
CICalendarDateTime dateOnly(int y, int m, int d)
{
    CICalendarDateTime dt(y, m, d, 0, 0, 0);
    dt.setDateOnly(true);
    return dt;
}

// Make builds a fresh property for each case; line is the full content line the property must
// write, CR LF included.
struct LineCase {
    const char* name;
    std::function<CICalendarProperty()> make;
    const char* line;
};

TEST(PropertyTest, ContentLinesWithValueParameterRule)
{
    const LineCase cases[] = {
        {"date-only DTSTART gets VALUE=DATE",
         [] { return CICalendarProperty("DTSTART", dateOnly(2025, 1, 2)); },
         "DTSTART;VALUE=DATE:20250102\r\n"},
        {"zoned DTSTART gets one TZID",
         [] {
             return CICalendarProperty(
                 "DTSTART", CICalendarDateTime(2025, 1, 2, 9, 0, 0,
                                               iCal::CICalendarTimezone("Asia/Tokyo")));
         },
         "DTSTART;TZID=Asia/Tokyo:20250102T090000\r\n"},
        {"UTC DTSTART has no TZID",
         [] {
             // CICalendarTimezone(true) gives a UTC time, which is written with a trailing Z and
             // no TZID parameter.
             return CICalendarProperty("DTSTART", CICalendarDateTime(
                                                      2025, 1, 2, 9, 0, 0,
                                                      iCal::CICalendarTimezone(true)));
         },
         "DTSTART:20250102T090000Z\r\n"},
        {"floating DTSTART", [] {
             return CICalendarProperty("DTSTART", CICalendarDateTime(2025, 1, 2, 9, 0, 0));
         },
         "DTSTART:20250102T090000\r\n"},
        {"date-only zoned DTEND gets no TZID",
         [] {
             // Attaching a zone to a date-only value still yields a line with VALUE=DATE and no
             // TZID.
             CICalendarDateTime dt = dateOnly(2025, 1, 2);
             dt.setTimezoneID("Asia/Tokyo");
             return CICalendarProperty("DTEND", dt);
         },
         "DTEND;VALUE=DATE:20250102\r\n"},
        {"PRODID is not in the table",
         [] { return CICalendarProperty("PRODID", "-//x//y//EN", iCal::eValueText); },
         "PRODID:-//x//y//EN\r\n"},
        {"RRULE holding TEXT", [] { return CICalendarProperty("RRULE", "abc", iCal::eValueText); },
         "RRULE;VALUE=TEXT:abc\r\n"},
        {"TEXT is escaped on output, not unescaped on input",
         [] { return CICalendarProperty("SUMMARY", "a;b,c\\n", iCal::eValueText); },
         "SUMMARY:a\\;b\\,c\\\\n\r\n"},
        {"SEQUENCE integer", [] { return CICalendarProperty("SEQUENCE", 3); }, "SEQUENCE:3\r\n"},
        {"integer on a DATE-TIME name", [] { return CICalendarProperty("DTSTART", -4); },
         "DTSTART;VALUE=INTEGER:-4\r\n"},
        {"integer on an unknown name", [] { return CICalendarProperty("X-COUNT", 7); },
         "X-COUNT:7\r\n"},
        {"GEO keeps its own type, FLOAT is named",
         [] { return CICalendarProperty("GEO", "ignored", iCal::eValueFloat); },
         "GEO;VALUE=FLOAT:\r\n"},
        {"GEO of its default type", [] { return CICalendarProperty("GEO", "x", iCal::eValueGeo); },
         "GEO:\r\n"},
        {"unknown type number has no name",
         [] { return CICalendarProperty("DTSTART", "x", 99); }, "DTSTART:\r\n"},
        {"typed value from text keeps its default",
         [] { return CICalendarProperty("SEQUENCE", "12", iCal::eValueInteger); },
         "SEQUENCE:0\r\n"},
        {"CAL-ADDRESS written unchanged",
         [] {
             return CICalendarProperty("ATTENDEE", "mailto:a,b@example.com",
                                       iCal::eValueCalAddress);
         },
         "ATTENDEE:mailto:a,b@example.com\r\n"},
        {"URI on a TEXT name",
         [] { return CICalendarProperty("DESCRIPTION", "http://x/", iCal::eValueURI); },
         "DESCRIPTION;VALUE=URI:http://x/\r\n"},
        {"UTC offset",
         [] { return CICalendarProperty("TZOFFSETTO", iCal::CICalendarUTCOffsetValue(-18000)); },
         "TZOFFSETTO:-0500\r\n"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each property is built once and then written twice below.
        CICalendarProperty property = c.make();
        EXPECT_EQ(c.line, property.getText());
        // Writing twice gives the same line (the VALUE rule does not pile up parameters).
        EXPECT_EQ(c.line, property.getText());
    }
}

// Parameters come out sorted by name, and the two X-B values keep the order they were added in.
// Values holding ';', ':' or ',' are quoted, while a value that contains a double quote is written
// bare.
TEST(PropertyTest, ParametersQuotedAndOrderedByName)
{
    CICalendarProperty property("X-A", "v", iCal::eValueURI);
    property.addParameter(CICalendarAttribute("X-B", "a:b"));
    property.addParameter(CICalendarAttribute("CN", "Sato; Taro"));
    property.addParameter(CICalendarAttribute("X-B", "plain\"quote"));
    CICalendarAttribute list("MEMBER", "one");
    list.addValue("t,wo");
    property.addParameter(list);
    EXPECT_EQ("X-A;CN=\"Sato; Taro\";MEMBER=one,\"t,wo\";X-B=\"a:b\";X-B=plain\"quote:v\r\n",
              property.getText());
    // Returns the first X-B added, and an empty string for a name that has no parameter.
    EXPECT_EQ("a:b", property.firstParameterValue("X-B"));
    EXPECT_EQ("", property.firstParameterValue("NONE"));
}

// A VALUE=TEXT added after the zoned value does not reach the output, and only one TZID is written
// or stored.
TEST(PropertyTest, ZonedDateTimeReplacesEarlierTzidAndStaleValueParameter)
{
    CICalendarProperty property(
        "DTSTART", CICalendarDateTime(2025, 1, 2, 9, 0, 0, iCal::CICalendarTimezone("Asia/Tokyo")));
    property.addParameter(CICalendarAttribute("VALUE", "TEXT"));
    EXPECT_EQ("DTSTART;TZID=Asia/Tokyo:20250102T090000\r\n", property.getText());
    EXPECT_EQ(1u, property.getParameters().count("TZID"));
}

TEST(PropertyTest, TextEscapingBothWays)
{
    struct Case {
        std::string plain;
        std::string escaped;
    };
    // These cases must survive a round trip both ways: ';', ',', newline and backslash are
    // escaped, CR becomes \r, quotes and colons stay as they are, and empty stays empty.
    const Case cases[] = {
        {"a;b,c\nd", "a\\;b\\,c\\nd"},
        {"back\\slash", "back\\\\slash"},
        {"cr\r\nlf", "cr\\r\\nlf"},
        {"no change: \"quotes\" and colons", "no change: \"quotes\" and colons"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.escaped, iCal::escapeText(c.plain));
        EXPECT_EQ(c.plain, iCal::unescapeText(c.escaped));
    }

    // Unescaping is lossy for these inputs, so they are checked in one direction only.
    const Case unescapeOnly[] = {
        {"ab", "a\\xb"},       // unknown escape dropped with its character
        {"ab", "a\\Nb"},       // upper-case N is not a line break
        {"a", "a\\"},          // trailing backslash dropped
        {"\\", "\\\\"},
        {"\xE6\x97\xA5", "\xE6\x97\xA5"},  // UTF-8 bytes kept
    };
    for (const Case& c : unescapeOnly)
        EXPECT_EQ(c.plain, iCal::unescapeText(c.escaped)) << c.escaped;

    iCal::CICalendarTextValue value;
    // Parse stores the unescaped text, and getText escapes it again for output.
    value.parse("x\\,y\\;z");
    EXPECT_EQ("x,y;z", value.getValue());
    EXPECT_EQ("x\\,y\\;z", value.getText());
}

// The pieces of a folded line, with the CR LF and the leading space removed.
std::vector<std::string> unfold(const std::string& folded)
{
    // Splits the text at each CR LF; after the last CR LF the string must end, and otherwise the
    // next piece must begin with one space, which is dropped. Text with no final CR LF records a
    // failure and returns the pieces read so far.
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    while (true) {
        std::size_t end = folded.find("\r\n", begin);
        if (end == std::string::npos) {
            ADD_FAILURE() << "line does not end with CR LF";
            return pieces;
        }
        pieces.push_back(folded.substr(begin, end - begin));
        begin = end + 2;
        if (begin == folded.size())
            return pieces;
        EXPECT_EQ(' ', folded[begin]);
        ++begin;
    }
}

// The cut lies at 74 bytes per line. "X-T:" plus 70 bytes fits on one line exactly, and one more
// byte starts a continuation line.
TEST(PropertyTest, FoldingAt74Bytes)
{
    // "X-T:" is 4 bytes; the value fills the rest.
    auto line = [](const std::string& value) {
        return CICalendarProperty("X-T", value, iCal::eValueURI).getText();
    };
    EXPECT_EQ("X-T:" + std::string(70, 'a') + "\r\n", line(std::string(70, 'a')));
    EXPECT_EQ("X-T:" + std::string(70, 'a') + "\r\n b\r\n", line(std::string(70, 'a') + "b"));

    // A two-byte character at bytes 74 and 75 moves to the second line whole.
    const std::string twoByte = "\xC3\xA9";
    EXPECT_EQ("X-T:" + std::string(69, 'a') + "\r\n " + twoByte + "\r\n",
              line(std::string(69, 'a') + twoByte));
    // A three-byte character straddling the cut.
    const std::string threeByte = "\xE6\x97\xA5";
    EXPECT_EQ("X-T:" + std::string(68, 'a') + "\r\n " + threeByte + "\r\n",
              line(std::string(68, 'a') + threeByte));
}

TEST(PropertyTest, LongLinesFoldIntoWholeCharacters)
{
    std::string value;
    // 100 rounds give 400 bytes, plus 12 for "DESCRIPTION:", for 412 bytes in all; that is more
    // than five pieces of at most 74 bytes.
    for (int i = 0; i < 100; ++i)
        value += "\xE6\x97\xA5" "a";  // 4 bytes per round, characters of 3 and 1 bytes
    std::string original = "DESCRIPTION:" + value;
    std::string folded = CICalendarProperty("DESCRIPTION", value, iCal::eValueText).getText();
    std::vector<std::string> pieces = unfold(folded);
    ASSERT_GT(pieces.size(), 4u);
    std::string joined;
    for (const std::string& piece : pieces) {
        EXPECT_LE(piece.size(), 74u);
        // The last piece may be short and has no following piece to inspect.
        if (&piece == &pieces.back())
            break;
        // The largest character here is three bytes, so a cut pulled back to keep it whole loses
        // at most two bytes from 74.
        EXPECT_GE(piece.size(), 72u) << "pieces are cut as late as possible";
        // Bytes 0x80 to 0xBF are UTF-8 continuation bytes, so finding one would mean a piece
        // starts in the middle of a character.
        unsigned char next = static_cast<unsigned char>((&piece + 1)->front());
        EXPECT_FALSE(next >= 0x80 && next <= 0xBF) << "continuation byte at a piece start";
    }
    for (const std::string& piece : pieces)
        joined += piece;
    // The original is the content line without its final CR LF, which unfold strips off.
    EXPECT_EQ(original, joined);
}

TEST(PropertyTest, FoldingNonUtf8StillMovesForward)
{
    // These bytes contain no character boundary at all, so folding must still cut somewhere, or it
    // would never finish.
    std::string value(200, '\x90');  // continuation bytes only
    std::string folded = iCal::foldLine(value);
    std::vector<std::string> pieces = unfold(folded);
    std::string joined;
    for (const std::string& piece : pieces) {
        EXPECT_LE(piece.size(), 74u);
        EXPECT_FALSE(piece.empty());
        joined += piece;
    }
    EXPECT_EQ(value, joined);
}

TEST(PropertyTest, CopiesAreDeep)
{
    CICalendarProperty original("SUMMARY", "first", iCal::eValueText);
    original.addParameter(CICalendarAttribute("LANGUAGE", "ja"));
    CICalendarProperty copy(original);
    // The cast is valid because the property was built with eValueText.
    static_cast<iCal::CICalendarTextValue*>(copy.getValue())->setValue("second");
    copy.removeParameters("LANGUAGE");
    EXPECT_EQ("SUMMARY;LANGUAGE=ja:first\r\n", original.getText());
    EXPECT_EQ("SUMMARY:second\r\n", copy.getText());

    CICalendarProperty assigned("SEQUENCE", 1);
    assigned = original;
    EXPECT_EQ("SUMMARY;LANGUAGE=ja:first\r\n", assigned.getText());
    // Different addresses show that assignment gives the target its own value object.
    EXPECT_NE(original.getValue(), assigned.getValue());
}

TEST(PropertyTest, IntegerValueReadsLikeAtol)
{
    struct Case {
        const char* text;
        int value;
    };
    // Leading spaces are skipped and a sign is accepted only when digits follow it directly.
    // Reading stops at the first non-digit, text with no digits gives 0, and values out of range
    // are clamped to the int limits.
    const Case cases[] = {{"42", 42},       {"  -12abc", -12}, {"+7", 7},
                          {"abc", 0},       {"", 0},           {"- 3", 0},
                          {"99999999999", 2147483647},        {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases) {
        // Starting from 5 shows that parse overwrites the value even when the text holds no
        // digits.
        iCal::CICalendarIntegerValue value(5);
        value.parse(c.text);
        EXPECT_EQ(c.value, value.getValue()) << c.text;
    }
}

TEST(PropertyTest, ValueClassesRoundTripTheirText)
{
    struct Case {
        int type;
        const char* text;
    };
    const Case cases[] = {
        {iCal::eValueDateTime, "20250102T030405Z"},
        {iCal::eValueDuration, "-P1DT2H"},
        {iCal::eValuePeriod, "20250101T000000Z/20250102T000000Z"},
        {iCal::eValueRecur, "FREQ=WEEKLY;COUNT=3;BYDAY=MO,FR"},
        {iCal::eValueUTCOffset, "+0930"},
        {iCal::eValueURI, "http://example.com/a;b"},
        {iCal::eValueBoolean, "TRUE"},
    };
    for (const Case& c : cases) {
        // createValue builds an object for a type number; the text must read back the same, and a
        // clone must keep both the text and the type.
        std::unique_ptr<iCal::CICalendarValue> value(iCal::createValue(c.type));
        value->parse(c.text);
        EXPECT_EQ(c.text, value->getText()) << c.type;
        std::unique_ptr<iCal::CICalendarValue> copy(value->clone());
        EXPECT_EQ(c.text, copy->getText()) << c.type;
        EXPECT_EQ(value->getType(), copy->getType());
    }
    std::unique_ptr<iCal::CICalendarValue> date(iCal::createValue(iCal::eValueDate));
    date->parse("20250102");
    EXPECT_EQ(iCal::eValueDate, date->getType());
    // A type number with no known class still gives an object that reports that number.
    std::unique_ptr<iCal::CICalendarValue> unknown(iCal::createValue(42));
    EXPECT_EQ(42, unknown->getType());
}

TEST(PropertyTest, MultiValueListsItsValues)
{
    iCal::CICalendarMultiValue list(iCal::eValueDateTime);
    // Each item is typed by its own text, so the date-only second item becomes eValueDate inside a
    // DATE-TIME list.
    list.parse("20250101T090000,20250102");
    ASSERT_EQ(2u, list.getValues().size());
    EXPECT_EQ(iCal::eValueDateTime, list.getValues()[0]->getType());
    EXPECT_EQ(iCal::eValueDate, list.getValues()[1]->getType());
    EXPECT_EQ("20250101T090000,20250102", list.getText());
    iCal::CICalendarMultiValue copy(list);
    // Clearing the original leaves the copy's items intact, so the copy owns separate values.
    list.clear();
    EXPECT_EQ("20250101T090000,20250102", copy.getText());
}

}  // namespace
