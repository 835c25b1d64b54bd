// Schedule events: the `schedule_event` element written and read, the date helpers, the
// registration request and answer, the synchronisation-window test, and registration against
// the stand-in groupware. Run under TZ=Asia/Tokyo and TZ=UTC: Japan time must come out the same.
#include <gtest/gtest.h>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Node.h>

#include <boost/lexical_cast.hpp>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "foundation/Exception.h"
#include "foundation/LexicalCast.h"
#include "groupware/PalvexAPIClient.h"
#include "groupware/PalvexAPIScheduleEntryRequest.h"
#include "groupware/PalvexAPIScheduleEntryResponse.h"
#include "groupware/PalvexSchedule.h"
#include "ical/CICalendarDateTime.h"
#include "tests/groupware/GroupwareFixture.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TestText.h"

using Norvane::API::PalvexAPIClient;
using Norvane::API::PalvexAPIScheduleEntryRequest;
using Norvane::API::PalvexAPIScheduleEntryResponse;
using Norvane::Entity::PalvexSchedule;
using Norvane::Entity::VeltUser;
using groupwaretest::sjis;
using testsupport::StandinServer;

namespace {

using SchedulePtr = std::shared_ptr<PalvexSchedule>;

using testsupport::contains;

// Escapes the four characters that would break the double-quoted attribute values render builds.
// Apostrophes are left unchanged.
std::string escaped(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

// An element with its attributes in the order in which they were set, and its element
// children (the XML writer itself sorts attributes by name).
std::string render(const Poco::XML::Element& element) {
    // Attributes are taken in the map's index order, which the expected strings treat as the order
    // of setting. Any non-element child is rendered as "#" plus its node name, so a stray text
    // node makes the comparison fail visibly instead of vanishing.
    std::string out = "<" + element.nodeName();
    Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = element.attributes();
    for (unsigned long i = 0; i < attributes->length(); ++i) {
        out += " " + attributes->item(i)->nodeName() + "=\"" + escaped(attributes->item(i)->nodeValue()) + "\"";
    }
    std::string inner;
    for (Poco::XML::Node* child = element.firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->nodeType() == Poco::XML::Node::ELEMENT_NODE) {
            inner += render(*static_cast<Poco::XML::Element*>(child));
        } else {
            inner += "#" + child->nodeName();  // nothing but elements is expected
        }
    }
    // An element without children is written self-closing, matching the expected strings.
    return inner.empty() ? out + "/>" : out + ">" + inner + "</" + element.nodeName() + ">";
}

// The element that toElement makes, attributes in their order of setting.
std::string written(const PalvexSchedule& schedule) {
    // The document only serves as the factory for the nodes. The element from toElement is
    // rendered standalone, without being appended.
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    return render(*schedule.toElement(*document));
}

// The element as the XML writer sends it (no declaration, no indent).
std::string serialised(const PalvexSchedule& schedule) {
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    Poco::AutoPtr<Poco::XML::Element> element = schedule.toElement(*document);
    // DOMWriter is given the document, so the element has to be appended as its child to appear in
    // the output.
    document->appendChild(element);
    std::ostringstream out;
    Poco::XML::DOMWriter().writeNode(out, document);
    return out.str();
}

Poco::AutoPtr<Poco::XML::Document> parseXml(const std::string& xml) {
    Poco::XML::DOMParser parser;
    return parser.parseString(xml);
}

// The schedule read from an XML text whose document element is the `schedule_event`.
SchedulePtr read(const std::string& xml) {
    Poco::AutoPtr<Poco::XML::Document> document = parseXml(xml);
    // fromElement receives the document element, so callers must pass XML whose root is the
    // schedule_event itself.
    return PalvexSchedule::fromElement(*document->documentElement());
}

std::shared_ptr<PalvexSchedule::DateTime> dateTime(const std::string& start, const std::string& end) {
    auto value = std::make_shared<PalvexSchedule::DateTime>();
    value->start = start;
    value->end = end;
    return value;
}

std::shared_ptr<PalvexSchedule::Date> date(const std::string& start, const std::string& end) {
    auto value = std::make_shared<PalvexSchedule::Date>();
    value->start = start;
    value->end = end;
    return value;
}

// order defaults to empty, and the element tests show that an empty order gives no order
// attribute.
std::shared_ptr<PalvexSchedule::Member> member(int type, const std::string& id, const std::string& order = "") {
    auto value = std::make_shared<PalvexSchedule::Member>();
    value->type = type;
    value->id = id;
    value->order = order;
    return value;
}

// A weekly repeat with day "3", from 10:00 to 11:00 between the given dates, and no date-times. A
// window decision on it rests on the condition's dates alone.
SchedulePtr repeating(const std::string& startDate, const std::string& endDate) {
    auto schedule = std::make_shared<PalvexSchedule>();
    schedule->eventType = "repeat";
    schedule->repeatInfo = std::make_shared<PalvexSchedule::RepeatInfo>();
    schedule->repeatInfo->condition = std::make_shared<PalvexSchedule::RepeatInfo::Condition>();
    schedule->repeatInfo->condition->type = "week";
    schedule->repeatInfo->condition->day = "3";
    schedule->repeatInfo->condition->startDate = startDate;
    schedule->repeatInfo->condition->endDate = endDate;
    schedule->repeatInfo->condition->startTime = "10:00:00";
    schedule->repeatInfo->condition->endTime = "11:00:00";
    return schedule;
}

SchedulePtr timed(const std::string& start, const std::string& end) {
    auto schedule = std::make_shared<PalvexSchedule>();
    schedule->eventType = "normal";
    schedule->dateTimes.push_back(dateTime(start, end));
    return schedule;
}

VeltUser account(const std::string& login, const std::string& password) {
    VeltUser user;
    user._loginName = login;
    user._password = password;
    // The users id -1 is what the registration log lines below carry as USERSID[-1].
    user._usersId = -1;
    return user;
}

}  // namespace

// ---- the element written ----

TEST(ScheduleElement, NewScheduleWritesOnlyIdVersionAndTheTwoFlags) {
    // A default schedule has id and version "-1" and both flags false. Empty text attributes are
    // omitted, while allday and start_only are written even when false.
    EXPECT_EQ("<schedule_event id=\"-1\" version=\"-1\" allday=\"false\" start_only=\"false\"/>",
              written(PalvexSchedule()));
    // On the wire the writer orders the attributes by name.
    EXPECT_EQ("<schedule_event allday=\"false\" id=\"-1\" start_only=\"false\" version=\"-1\"/>",
              serialised(PalvexSchedule()));
}

TEST(ScheduleElement, EveryPartInItsFixedOrderEmptyTextsLeftOut) {
    PalvexSchedule s;
    s.id = "12";
    s.eventType = "repeat";
    s.version = "3";
    s.publicType = "private";
    s.plan = "会議";
    s.detail = "A & <B>";
    s.description = "";  // no attribute
    s.timezone = "Asia/Tokyo";
    s.allday = true;
    s.startOnly = false;
    // Type 1 writes a user child, 2 an organization child and 3 a facility child. An empty id or
    // order gives no attribute, so member(3, "") becomes a bare facility element.
    s.members = {member(1, "4", "1"), member(2, "2"), member(3, "")};
    s.customer = std::make_shared<PalvexSchedule::Customer>();
    s.customer->name = "顧客";
    s.customer->routeTime = "30";
    s.customer->phone = "03-0000";
    s.repeatInfo = std::make_shared<PalvexSchedule::RepeatInfo>();
    s.repeatInfo->condition = std::make_shared<PalvexSchedule::RepeatInfo::Condition>();
    s.repeatInfo->condition->type = "week";
    s.repeatInfo->condition->startDate = "2024-01-01";
    s.repeatInfo->condition->endDate = "2024-12-31";
    s.repeatInfo->condition->day = "3";
    auto excluded = std::make_shared<PalvexSchedule::RepeatInfo::ExclusiveDatetime>();
    excluded->start = "2024-02-07T10:00:00";
    s.repeatInfo->exclusiveDatetimes.push_back(excluded);
    // Dates added before date-times: the date-times are still written first.
    s.dates.push_back(date("2024-03-01", ""));
    s.dateTimes.push_back(dateTime("2024-03-02T10:00:00", "2024-03-02T11:00:00"));
    s.dateTimes.back()->facilityId = "7";
    // Follows are held on the schedule but are absent from the written element, as the expected
    // string shows.
    auto follow = std::make_shared<PalvexSchedule::Follow>();
    follow->id = "1";
    follow->text = "never sent";
    s.follows.push_back(follow);

    // Attributes come in the order id, event_type, version, public_type, plan, detail, timezone,
    // allday, start_only. Children follow as members, customer, repeat_info, when. The escaping
    // seen in detail is done by render, so the stored text is still "A & <B>".
    EXPECT_EQ(
        "<schedule_event id=\"12\" event_type=\"repeat\" version=\"3\" public_type=\"private\" plan=\"会議\" "
        "detail=\"A &amp; &lt;B&gt;\" timezone=\"Asia/Tokyo\" allday=\"true\" start_only=\"false\">"
        "<members>"
        "<member><user id=\"4\" order=\"1\"/></member>"
        "<member><organization id=\"2\"/></member>"
        "<member><facility/></member>"
        "</members>"
        "<customer name=\"顧客\" route_time=\"30\" phone=\"03-0000\"/>"
        "<repeat_info>"
        "<condition type=\"week\" start_date=\"2024-01-01\" end_date=\"2024-12-31\" day=\"3\"/>"
        "<exclusive_datetimes><exclusive_datetime start=\"2024-02-07T10:00:00\"/></exclusive_datetimes>"
        "</repeat_info>"
        "<when>"
        "<datetime start=\"2024-03-02T10:00:00\" end=\"2024-03-02T11:00:00\" facility_id=\"7\"/>"
        "<date start=\"2024-03-01\"/>"
        "</when>"
        "</schedule_event>",
        written(s));
}

TEST(ScheduleElement, EmptyPartsGiveNoChildren) {
    PalvexSchedule s;
    s.repeatInfo = std::make_shared<PalvexSchedule::RepeatInfo>();  // no condition, no exclusions
    s.customer = std::make_shared<PalvexSchedule::Customer>();       // all texts empty
    // A present but empty part still yields its element, customer before repeat_info.
    EXPECT_EQ("<schedule_event id=\"-1\" version=\"-1\" allday=\"false\" start_only=\"false\">"
              "<customer/><repeat_info/></schedule_event>",
              written(s));
}

TEST(ScheduleElement, UnknownMemberTypeIsALogicError) {
    // Types 0, 4 and -1 all lie outside 1 to 3. A valid member precedes the bad one, so the error
    // comes from the second member while writing rather than being skipped.
    for (int type : {0, 4, -1}) {
        PalvexSchedule s;
        s.members = {member(1, "1"), member(type, "9")};
        try {
            written(s);
            ADD_FAILURE() << type;
        } catch (const std::logic_error& e) {
            // The exception text is compared in Shift-JIS, the encoding the message is expected
            // in.
            EXPECT_EQ(sjis("'Member::type'に不正な値が設定されています"), e.what()) << type;
        }
    }
}

// ---- the element read ----

TEST(ScheduleRead, EveryPartIsRead) {
    // A tree is set up here because this test reads the parse log afterwards.
    groupwaretest::InstallTree tree;
    tree.writeSettings({});
    // Unknown siblings (other, note) and whitespace between members appear in the input. These
    // must be skipped rather than rejected, and the counts below prove that nothing extra was read
    // from them.
    const SchedulePtr s = read(
        "<schedule_event id=\"55\" event_type=\"repeat\" version=\"2\" public_type=\"public\" plan=\"打合せ\" "
        "detail=\"d\" description=\"表ソ能\" timezone=\"Asia/Tokyo\" allday=\"true\" start_only=\"true\">"
        "<members>\n  <member><organization id=\"2\" order=\"5\"/></member>"
        "<member><user id=\"1\"/></member><member><facility id=\"8\"/></member></members>"
        "<customer name=\"n\" zipcode=\"z\" address=\"a\" map=\"m\" route=\"r\" route_time=\"rt\" "
        "route_fare=\"rf\" phone=\"p\"/>"
        "<repeat_info><condition type=\"week\" start_date=\"2024-01-01\" end_date=\"2024-12-31\" "
        "start_time=\"10:00:00\" end_time=\"11:00:00\" day=\"3\" week=\"2\"/>"
        "<exclusive_datetimes><other/><exclusive_datetime start=\"s1\" end=\"e1\"/></exclusive_datetimes>"
        "</repeat_info>"
        "<when><date start=\"2024-01-02\" end=\"2024-01-03\"/><other/>"
        "<datetime start=\"2024-01-01T10:00:00\" end=\"2024-01-01T11:00:00\" facility_id=\"8\"/></when>"
        "<follows><follow id=\"f1\" version=\"1\" text=\"t\"><creator user_id=\"1\" name=\"佐藤\" date=\"dd\"/>"
        "</follow><note/><follow id=\"f2\"/></follows>"
        "</schedule_event>");

    EXPECT_EQ("55", s->id);
    EXPECT_EQ("repeat", s->eventType);
    EXPECT_EQ("2", s->version);
    EXPECT_EQ("public", s->publicType);
    EXPECT_EQ("打合せ", s->plan);  // kept as UTF-8
    EXPECT_EQ("表ソ能", s->description);
    EXPECT_EQ("Asia/Tokyo", s->timezone);
    EXPECT_TRUE(s->allday);
    EXPECT_TRUE(s->startOnly);

    ASSERT_EQ(3u, s->members.size());
    // Types are read back from the child's name: organization 2, user 1, facility 3, the same
    // mapping toElement writes.
    EXPECT_EQ(2, s->members[0]->type);
    EXPECT_EQ("2", s->members[0]->id);
    EXPECT_EQ("5", s->members[0]->order);
    EXPECT_EQ(1, s->members[1]->type);
    EXPECT_EQ(3, s->members[2]->type);
    EXPECT_EQ("8", s->members[2]->id);

    ASSERT_TRUE(s->customer);
    EXPECT_EQ("n|z|a|m|r|rt|rf|p", s->customer->name + "|" + s->customer->zipcode + "|" + s->customer->address + "|" +
                                      s->customer->map + "|" + s->customer->route + "|" + s->customer->routeTime + "|" +
                                      s->customer->routeFare + "|" + s->customer->phone);

    ASSERT_TRUE(s->repeatInfo);
    ASSERT_TRUE(s->repeatInfo->condition);
    const auto& c = *s->repeatInfo->condition;
    EXPECT_EQ("week|2024-01-01|2024-12-31|10:00:00|11:00:00|3|2", c.type + "|" + c.startDate + "|" + c.endDate + "|" +
                                                                      c.startTime + "|" + c.endTime + "|" + c.day +
                                                                      "|" + c.week);
    // The `other` element inside exclusive_datetimes is skipped, leaving one exclusion with both
    // start and end.
    ASSERT_EQ(1u, s->repeatInfo->exclusiveDatetimes.size());
    EXPECT_EQ("s1", s->repeatInfo->exclusiveDatetimes[0]->start);
    EXPECT_EQ("e1", s->repeatInfo->exclusiveDatetimes[0]->end);

    // Dates and date-times land in separate lists whatever their order inside `when`.
    ASSERT_EQ(1u, s->dateTimes.size());
    EXPECT_EQ("2024-01-01T10:00:00", s->dateTimes[0]->start);
    EXPECT_EQ("2024-01-01T11:00:00", s->dateTimes[0]->end);
    EXPECT_EQ("8", s->dateTimes[0]->facilityId);
    ASSERT_EQ(1u, s->dates.size());
    EXPECT_EQ("2024-01-03", s->dates[0]->end);

    ASSERT_EQ(2u, s->follows.size());
    EXPECT_EQ("f1|1|t|1|佐藤|dd", s->follows[0]->id + "|" + s->follows[0]->version + "|" + s->follows[0]->text + "|" +
                                     s->follows[0]->userId + "|" + s->follows[0]->name + "|" + s->follows[0]->date);
    EXPECT_EQ("f2", s->follows[1]->id);
    EXPECT_EQ("", s->follows[1]->userId + s->follows[1]->name + s->follows[1]->date);  // no creator

    // Each parsed part logs its path from schedule_event downward, in Shift-JIS. Dates and times
    // in a repeat condition are joined by an arrow.
    const std::string log = tree.logText();
    for (const char* line : {"parse schedule_event(55)", "parse schedule_event > members > member(organization:2)",
                             "parse schedule_event > members > member(facility:8)",
                             "parse schedule_event > repeat_info > condition(type:week, day:3, week:2, "
                             "2024-01-01 → 2024-12-31[10:00:00 → 11:00:00])",
                             "parse schedule_event > repeat_info > exclusive_datetimes > exclusive_datetime(s1 → e1)",
                             "parse schedule_event > when > datetime(2024-01-01T10:00:00 → 2024-01-01T11:00:00)",
                             "parse schedule_event > follow(f2)"}) {
        EXPECT_TRUE(contains(log, sjis(line))) << line;
    }
}

TEST(ScheduleRead, MissingAttributesAreEmptyAndFlagsAreExactlyTrue) {
    // Flags are true only for the exact text "true", so "TRUE" and "1" read as false. A missing id
    // or version reads as empty, not as the "-1" a new schedule has.
    struct Case {
        const char* xml;
        const char* id;
        const char* version;
        bool allday;
    } cases[] = {
        {"<schedule_event/>", "", "", false},
        {"<schedule_event id=\"3\" allday=\"TRUE\"/>", "3", "", false},
        {"<schedule_event version=\"4\" allday=\"1\"/>", "", "4", false},
        {"<schedule_event allday=\"true\"/>", "", "", true},
    };
    for (const Case& c : cases) {
        const SchedulePtr s = read(c.xml);
        EXPECT_EQ(c.id, s->id) << c.xml;
        EXPECT_EQ(c.version, s->version) << c.xml;
        EXPECT_EQ(c.allday, s->allday) << c.xml;
        EXPECT_FALSE(s->startOnly) << c.xml;
        EXPECT_TRUE(s->members.empty() && s->dateTimes.empty() && s->dates.empty() && s->follows.empty()) << c.xml;
        // Parts missing from the input stay null, so a reader must check customer and repeatInfo
        // before use.
        EXPECT_FALSE(s->customer || s->repeatInfo) << c.xml;
    }
}

TEST(ScheduleRead, MemberWithoutAKnownChildFailsTheWholeRead) {
    // An unknown child and an empty member both abort the whole read with a logic_error, even
    // after an earlier valid member.
    for (const char* xml : {"<schedule_event><members><member><group id=\"1\"/></member></members></schedule_event>",
                            "<schedule_event><members><member><user id=\"1\"/></member><member/></members>"
                            "</schedule_event>"}) {
        try {
            read(xml);
            ADD_FAILURE() << xml;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(sjis("不正なノードが渡されました"), e.what()) << xml;
        }
    }
}

TEST(ScheduleRead, ReadAndWrittenAgainLosesOnlyTheFollows) {
    // The attributes are already in toElement's order, so the round trip can be compared as text.
    const std::string element =
        "<schedule_event id=\"9\" version=\"2\" plan=\"p\" allday=\"false\" start_only=\"true\">"
        "<members><member><user id=\"1\"/></member></members>"
        "<when><datetime start=\"2024-01-01T10:00:00Z\"/></when>"
        "</schedule_event>";
    // Splices a follows element in just before the closing tag of the schedule_event.
    const std::string withFollows = element.substr(0, element.size() - std::string("</schedule_event>").size()) +
                                    "<follows><follow id=\"1\"><creator user_id=\"1\"/></follow></follows>"
                                    "</schedule_event>";
    const SchedulePtr s = read(withFollows);
    EXPECT_EQ(1u, s->follows.size());
    // Reading keeps the follow but writing drops it, so the rewritten text equals the input
    // without follows. The start keeps its "Z" suffix, since the value is carried as text.
    EXPECT_EQ(element, written(*s));
}

// ---- date helpers ----

TEST(ScheduleDates, HelpersGiveCompactFormsInJapanTime) {
    // A "Z" time is moved nine hours into Japan time. In the first case 2024-01-31 15:00 UTC
    // becomes 2024-02-01 00:00, and the other Z cases cross a year and the 2024 leap day. A +09:00
    // offset or none is taken as it stands, and empty input gives empty output in each helper.
    struct Case {
        std::string (*helper)(const std::string&);
        const char* input;
        const char* expected;
    } cases[] = {
        {Norvane::Entity::toBasicDateTime, "2024-01-31T15:00:00Z", "20240201T000000"},
        {Norvane::Entity::toBasicDateTime, "2024-01-31T15:00:00+09:00", "20240131T150000"},
        {Norvane::Entity::toBasicDateTime, "2024-01-31T15:00:00", "20240131T150000"},
        {Norvane::Entity::toBasicDateTime, "2023-12-31T20:30:05Z", "20240101T053005"},
        {Norvane::Entity::toBasicDateTime, "2024-02-28T23:59:59Z", "20240229T085959"},
        {Norvane::Entity::toBasicDateTime, "", ""},
        {Norvane::Entity::toBasicDate, "2024-01-31", "20240131"},
        {Norvane::Entity::toBasicDate, "", ""},
        {Norvane::Entity::toExtendedDate, "20240131", "2024-01-31"},
        {Norvane::Entity::toExtendedDate, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.helper(c.input)) << c.input;

    PalvexSchedule::DateTime value;
    value.start = "2024-01-31T20:00:00Z";
    // basicStart applies the same conversion: 20:00Z on 01-31 becomes 05:00 on 02-01 in Japan. An
    // unset end gives an empty string.
    EXPECT_EQ("20240201T050000", value.basicStart());
    EXPECT_EQ("", value.basicEnd());
}

TEST(ScheduleDates, LettersInANumericFieldThrow) {
    // Non-digit date fields fail inside the project's own lexical cast, so the thrown type is
    // clx::bad_lexical_cast rather than boost's.
    EXPECT_THROW(Norvane::Entity::toBasicDate("2024-xx-01"), clx::bad_lexical_cast);
    EXPECT_THROW(Norvane::Entity::toBasicDateTime("abcd-01-01T00:00:00Z"), clx::bad_lexical_cast);
}

// ---- request and answer ----

class ScheduleMessages : public ::testing::Test {
protected:
    void SetUp() override { tree.writeSettings({}); }
    groupwaretest::InstallTree tree;
};

TEST_F(ScheduleMessages, ActionAndParametersFollowTheEvent) {
    // Id "-1" marks a new event, which is added whatever its type. An existing repeating event
    // goes through ModifyRepeatEvents with the event wrapped in an operation element. Any other
    // id, even an empty one, is a plain modify.
    struct Case {
        const char* id;
        const char* eventType;
        const char* action;
        bool inOperation;
    } cases[] = {
        {"-1", "repeat", "ScheduleAddEvents", false},
        {"-1", "normal", "ScheduleAddEvents", false},
        {"17", "repeat", "ScheduleModifyRepeatEvents", true},
        {"17", "normal", "ScheduleModifyEvents", false},
        {"", "", "ScheduleModifyEvents", false},
    };
    for (const Case& c : cases) {
        auto schedule = std::make_shared<PalvexSchedule>();
        schedule->id = c.id;
        schedule->eventType = c.eventType;
        // Range code "3" and an empty date are used here, so the operation carries type "all" and
        // an empty date.
        PalvexAPIScheduleEntryRequest request(account("sato", "sato-pass"), schedule, "3", "");
        EXPECT_EQ(1, request.getService()) << c.action;
        EXPECT_EQ(c.action, request.getAction());
        request.build();
        EXPECT_EQ("/scripts/pvtev/tev.exe?page=PApiSchedule", request.getURI());
        Poco::AutoPtr<Poco::XML::Document> document = parseXml(request._body);
        Poco::XML::Element* call =
            document->documentElement()->getChildElement("soap:Body")->getChildElement(c.action);
        ASSERT_NE(nullptr, call) << c.action;
        Poco::XML::Element* parameters = call->getChildElement("parameters");
        ASSERT_NE(nullptr, parameters);
        Poco::XML::Element* event = parameters->getChildElement("schedule_event");
        if (c.inOperation) {
            EXPECT_EQ(nullptr, event);
            Poco::XML::Element* operation = parameters->getChildElement("operation");
            ASSERT_NE(nullptr, operation);
            EXPECT_EQ("all", operation->getAttribute("type"));
            ASSERT_NE(nullptr, operation->getAttributeNode("date"));  // present although empty
            EXPECT_EQ("", operation->getAttribute("date"));
            event = operation->getChildElement("schedule_event");
        }
        ASSERT_NE(nullptr, event) << c.action;
        EXPECT_EQ(c.id, event->getAttribute("id"));
    }
}

TEST_F(ScheduleMessages, RangeCodeAndDateOfTheOperation) {
    // Codes 1, 2 and 3 map to this, after and all, and any other code gives an empty range. An
    // eight-digit date is rewritten as YYYY-MM-DD; for example, 20240305 becomes 2024-03-05.
    struct Case {
        const char* code;
        const char* date;
        const char* range;
        const char* sentDate;
    } cases[] = {
        {"3", "", "all", ""},          {"2", "20240305", "after", "2024-03-05"},
        {"1", "20241231", "this", "2024-12-31"}, {"4", "", "", ""},
        {"", "2024", "", "2024"},  // too short to be a date: sent as given
    };
    for (const Case& c : cases) {
        PalvexAPIScheduleEntryRequest request(account("a", "b"), repeating("2024-01-01", ""), c.code, c.date);
        EXPECT_EQ(c.range, request._range) << c.code;
        EXPECT_EQ(c.sentDate, request._date) << c.code;
    }
}

TEST_F(ScheduleMessages, AnswersOfTheThreeActions) {
    // Both prefixes are bound to the same namespace URI, yet the cases expect only `schedule:` to
    // be accepted. The response is therefore matched by its prefixed name.
    const std::string envelope =
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:schedule=\"http://wsdl.palvex.jp/schedule/2008\" xmlns:sch=\"http://wsdl.palvex.jp/schedule/2008\">"
        "<soap:Body>";
    const std::string end = "</soap:Body></soap:Envelope>";
    // For a repeat modify the answer carries original and modified, and only modified may supply
    // the schedule. An answer without it, with another prefix or without returns fails with the
    // parse-failure message and no schedule.
    struct Case {
        const char* name;
        std::string body;
        bool ok;
        const char* id;
    } cases[] = {
        {"add", "<schedule:ScheduleAddEventsResponse><returns><schedule_event id=\"5\" version=\"1\"/>"
                "</returns></schedule:ScheduleAddEventsResponse>",
         true, "5"},
        {"modify", "<schedule:ScheduleModifyEventsResponse><returns><schedule_event id=\"6\"/>"
                   "</returns></schedule:ScheduleModifyEventsResponse>",
         true, "6"},
        {"modify repeat", "<schedule:ScheduleModifyRepeatEventsResponse><returns><result>"
                          "<original id=\"7\" version=\"1\"/><modified id=\"7\" version=\"2\"/>"
                          "</result></returns></schedule:ScheduleModifyRepeatEventsResponse>",
         true, "7"},
        {"repeat without modified", "<schedule:ScheduleModifyRepeatEventsResponse><returns><result>"
                                    "<original id=\"7\"/></result></returns></schedule:ScheduleModifyRepeatEventsResponse>",
         false, nullptr},
        {"another prefix", "<sch:ScheduleAddEventsResponse><returns><schedule_event id=\"5\"/>"
                           "</returns></sch:ScheduleAddEventsResponse>",
         false, nullptr},
        {"no returns", "<schedule:ScheduleAddEventsResponse/>", false, nullptr},
    };
    for (const Case& c : cases) {
        PalvexAPIScheduleEntryResponse response;
        response.parse(envelope + c.body + end);
        EXPECT_EQ(c.ok, response.isOk()) << c.name;
        if (c.ok) {
            ASSERT_TRUE(response._schedule) << c.name;
            EXPECT_EQ(c.id, response._schedule->id) << c.name;
        } else {
            EXPECT_FALSE(response._schedule) << c.name;
            EXPECT_EQ(sjis("レスポンスXMLの解析に失敗しました"), response._errorMessage) << c.name;
        }
    }
    PalvexAPIScheduleEntryResponse repeat;
    repeat.parse(envelope + cases[2].body + end);
    // Version "2" belongs to modified, showing the schedule is taken from it rather than from
    // original.
    EXPECT_EQ("2", repeat._schedule->version);  // the modified event, not the original
}

// ---- the synchronisation window ----

TEST(ScheduleWindow, EventsTouchingTheWindowByWholeDays) {
    groupwaretest::InstallTree tree;
    tree.writeSettings({});
    // Window with the default settings: 2024-04-10 to 2024-08-10.
    iCal::ScopedFixedNow now(2024, 5, 10, 12, 0, 0);
    PalvexAPIClient client;
    ASSERT_EQ(20240410, client.getPeriodBeginDate());
    ASSERT_EQ(20240810, client.getPeriodEndDate());

    // Only the first date-time is looked at. The May entry lies inside the window but the
    // September one, added first, decides.
    auto twoDateTimes = timed("2024-09-01T10:00:00", "2024-09-01T11:00:00");
    twoDateTimes->dateTimes.push_back(dateTime("2024-05-01T10:00:00", "2024-05-01T11:00:00"));
    // Date-times take precedence over dates: the May date-time decides although the September date
    // is outside.
    auto datesAndTimes = std::make_shared<PalvexSchedule>();
    datesAndTimes->dates.push_back(date("2024-09-01", "2024-09-01"));
    datesAndTimes->dateTimes.push_back(dateTime("2024-05-01T10:00:00", ""));
    // Repeat information takes precedence over date-times. The September-to-December condition
    // decides, and the May date-time is ignored.
    auto repeatOverTimes = repeating("2024-09-01", "2024-12-31");
    repeatOverTimes->dateTimes.push_back(dateTime("2024-05-01T10:00:00", "2024-05-01T11:00:00"));
    auto repeatWithoutCondition = timed("2024-05-01T10:00:00", "2024-05-01T11:00:00");
    // Repeat information without a condition does not fall back to the date-times, so the event
    // counts as outside.
    repeatWithoutCondition->repeatInfo = std::make_shared<PalvexSchedule::RepeatInfo>();
    auto wholeDay = [](const std::string& start, const std::string& end) {
        auto s = std::make_shared<PalvexSchedule>();
        s->allday = true;
        s->dates.push_back(date(start, end));
        return s;
    };

    // Days are compared whole, in Japan time. 2024-08-10T15:00:00Z is 08-11 00:00 in Japan and so
    // outside, while 14:59:59Z still falls on the last day. An event is inside when it starts on
    // or before the last day and ends on or after the first; a missing end is open-ended.
    struct Case {
        const char* name;
        SchedulePtr schedule;
        bool inside;
    } cases[] = {
        {"starts on the last day", timed("2024-08-10T23:00:00", "2024-08-10T23:30:00"), true},
        {"starts the day after the last day", timed("2024-08-11T00:00:00", "2024-08-11T01:00:00"), false},
        {"UTC start that is the day after in Japan", timed("2024-08-10T15:00:00Z", "2024-08-10T16:00:00Z"), false},
        {"UTC start just before the day after in Japan", timed("2024-08-10T14:59:59Z", "2024-08-10T16:00:00Z"), true},
        {"ends on the first day", timed("2024-04-01T10:00:00", "2024-04-10T00:00:00+09:00"), true},
        {"ends the day before the first day", timed("2024-04-09T10:00:00", "2024-04-09T23:59:59"), false},
        {"UTC end that is the first day in Japan", timed("2024-04-09T10:00:00Z", "2024-04-09T15:00:00Z"), true},
        {"no end, started long ago", timed("2000-01-01T10:00:00", ""), true},
        {"no end, starts after the last day", timed("2024-08-11T10:00:00", ""), false},
        {"whole day on the last day", wholeDay("2024-08-10", "2024-08-10"), true},
        {"whole day before the first day", wholeDay("2024-04-09", "2024-04-09"), false},
        {"whole days spanning the window", wholeDay("2024-01-01", "2024-12-31"), true},
        {"repeat ending on the first day", repeating("2023-01-01", "2024-04-10"), true},
        {"repeat ending before the first day", repeating("2023-01-01", "2024-04-09"), false},
        {"repeat without end", repeating("2020-01-01", ""), true},
        {"only the first date-time counts", twoDateTimes, false},
        {"date-times before dates", datesAndTimes, true},
        {"repeat information before date-times", repeatOverTimes, false},
        {"repeat information without condition", repeatWithoutCondition, false},
        {"no time at all", std::make_shared<PalvexSchedule>(), false},
        {"no schedule", nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.inside, client.isInSyncPeriod(c.schedule)) << c.name;
}

TEST(ScheduleWindow, MalformedStartOrEndThrows) {
    groupwaretest::InstallTree tree;
    tree.writeSettings({});
    iCal::ScopedFixedNow now(2024, 5, 10, 12, 0, 0);
    PalvexAPIClient client;
    // An empty start or repeat start date fails in boost's lexical cast. Letters in a date field
    // fail in clx's instead, so the exception type depends on how the text is malformed.
    EXPECT_THROW(client.isInSyncPeriod(timed("", "2024-05-01T10:00:00")), boost::bad_lexical_cast);
    EXPECT_THROW(client.isInSyncPeriod(repeating("", "2024-05-01")), boost::bad_lexical_cast);
    EXPECT_THROW(client.isInSyncPeriod(timed("2024-05-xxT10:00:00", "")), clx::bad_lexical_cast);
}

// ---- registration against the stand-in groupware ----

namespace {

class ScheduleRegistration : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gw = new StandinServer(); }
    static void TearDownTestSuite() {
        delete gw;
        gw = nullptr;
    }

    void SetUp() override {
        gw->reset();
        tree.writeSettings({{"HOST_URI", gw->baseUrl()}});
        // Window: 2024-04-10 to 2024-08-10.
        now.reset(new iCal::ScopedFixedNow(2024, 5, 10, 12, 0, 0));
        client.reset(new PalvexAPIClient());
    }
    void TearDown() override {
        client.reset();
        now.reset();
    }

    static SchedulePtr meeting() {
        // A normal event inside the window, given with explicit +09:00 offsets and two user
        // members.
        auto s = timed("2024-05-20T10:00:00+09:00", "2024-05-20T11:00:00+09:00");
        s->plan = "会議";
        s->detail = "定例 表ソ能";
        s->members = {member(1, "1"), member(1, "4")};
        return s;
    }

    std::string logText() const { return tree.logText(); }

    static StandinServer* gw;
    groupwaretest::InstallTree tree;
    std::unique_ptr<iCal::ScopedFixedNow> now;
    std::unique_ptr<PalvexAPIClient> client;
    VeltUser sato = account("sato", "sato-pass");
};

StandinServer* ScheduleRegistration::gw = nullptr;

}  // namespace

TEST_F(ScheduleRegistration, NewEventIsAddedAndThePointerReplacedByTheAnswer) {
    const SchedulePtr passed = meeting();
    SchedulePtr schedule = passed;
    // registerSchedule takes the pointer by reference. On success it points it at a new schedule
    // read from the answer, leaving the caller's object as it was.
    ASSERT_TRUE(client->registerSchedule(sato, schedule));

    ASSERT_NE(passed, schedule);
    EXPECT_EQ("-1", passed->id);  // the caller's object is left as it was
    EXPECT_EQ("-1", passed->version);
    EXPECT_EQ("1", schedule->id);
    EXPECT_EQ("1", schedule->version);
    EXPECT_EQ("会議", schedule->plan);
    EXPECT_EQ("定例 表ソ能", schedule->detail);
    ASSERT_EQ(2u, schedule->members.size());
    EXPECT_EQ("4", schedule->members[1]->id);
    ASSERT_EQ(1u, schedule->dateTimes.size());
    EXPECT_EQ("2024-05-20T10:00:00+09:00", schedule->dateTimes[0]->start);

    const auto requests = gw->requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("ScheduleAddEvents", requests[0].header("action"));
    EXPECT_EQ("page=PApiSchedule", requests[0].query);
    // On the wire the attributes are ordered by name and empty ones are omitted, so the sent
    // element is checked in that form.
    EXPECT_TRUE(contains(requests[0].body,
                         "<schedule_event allday=\"false\" detail=\"定例 表ソ能\" event_type=\"normal\" id=\"-1\" "
                         "plan=\"会議\" start_only=\"false\" version=\"-1\">"));

    const std::string log = logText();
    EXPECT_TRUE(contains(log, "USERSID[-1] " + sjis("▼スケジュール情報登録API問い合わせ開始")));
    EXPECT_TRUE(contains(log, "USERSID[-1] " + sjis("スケジュール情報登録API問い合わせが成功")));
    EXPECT_TRUE(contains(log, "USERSID[-1] " + sjis("▲スケジュール情報登録API問い合わせ終了")));

    // The registered event is changed through its groupware id.
    schedule->plan = "会議 (変更)";
    ASSERT_TRUE(client->registerSchedule(sato, schedule));
    EXPECT_EQ("1", schedule->id);
    EXPECT_EQ("2", schedule->version);
    EXPECT_EQ("会議 (変更)", schedule->plan);
    EXPECT_EQ("ScheduleModifyEvents", gw->requests().back().header("action"));
}

TEST_F(ScheduleRegistration, RepeatingEventIsChangedForAllOccurrences) {
    SchedulePtr schedule = repeating("2024-01-01", "2024-12-31");
    schedule->members = {member(1, "2")};
    ASSERT_TRUE(client->registerSchedule(sato, schedule));
    ASSERT_EQ("1", schedule->id);
    ASSERT_EQ("repeat", schedule->eventType);

    // Once registered, a change to the condition makes the next call a repeat modify covering all
    // occurrences.
    schedule->repeatInfo->condition->day = "5";
    ASSERT_TRUE(client->registerSchedule(sato, schedule));
    EXPECT_EQ("2", schedule->version);
    ASSERT_TRUE(schedule->repeatInfo && schedule->repeatInfo->condition);
    EXPECT_EQ("5", schedule->repeatInfo->condition->day);

    const auto sent = gw->requests().back();
    EXPECT_EQ("ScheduleModifyRepeatEvents", sent.header("action"));
    EXPECT_TRUE(contains(sent.body, "<operation date=\"\" type=\"all\">"));
    EXPECT_TRUE(contains(logText(), sjis("parse schedule_event(1)")));  // the original is read too
}

TEST_F(ScheduleRegistration, EventOutsideTheWindowIsNotSentAndCountsAsDone) {
    const SchedulePtr passed = timed("2024-08-11T09:00:00", "2024-08-11T10:00:00");
    SchedulePtr schedule = passed;
    // Outside the window nothing is sent, the pointer keeps the same object, and the call still
    // answers true.
    EXPECT_TRUE(client->registerSchedule(sato, schedule));
    EXPECT_EQ(passed, schedule);
    EXPECT_TRUE(gw->requests().empty());
    EXPECT_TRUE(contains(logText(), "USERSID[-1] " + sjis("同期範囲外のスケジュール登録です")));
}

TEST_F(ScheduleRegistration, RefusalsAndFailedExchangesAnswerFalseAndKeepThePointer) {
    struct Case {
        const char* name;
        std::function<void()> script;
        std::function<void(SchedulePtr&)> prepare;
        std::string logged;
    } cases[] = {
        {"fault", [] { gw->queueFault("10005", 1, "ScheduleAddEvents", "予定を登録できません"); }, nullptr,
         sjis("スケジュール情報登録API問い合わせが失敗\n10005: 予定を登録できません")},
        {"unknown member", nullptr, [](SchedulePtr& s) { s->members.push_back(member(1, "999")); },
         sjis("スケジュール情報登録API問い合わせが失敗\n10005: ")},
        {"change of an event the groupware does not have", nullptr, [](SchedulePtr& s) { s->id = "77"; },
         sjis("スケジュール情報登録API問い合わせが失敗\n10005: ")},
        {"answer that is not XML", [] { gw->queueMalformed(1); }, nullptr,
         sjis("スケジュール情報登録API問い合わせが失敗\n")},
        {"connection closed", [] { gw->queueClose(1); }, nullptr, sjis("スケジュール情報登録API問い合わせが失敗\n")},
    };
    for (const Case& c : cases) {
        gw->reset();
        // Only log text written after this point is searched, so lines from an earlier case cannot
        // satisfy a later one.
        const std::size_t logBefore = logText().size();
        if (c.script) c.script();
        const SchedulePtr passed = meeting();
        if (c.prepare) {
            // prepare edits the schedule through a copy of the pointer, so the object behind
            // passed is changed while staying the same object compared after the call.
            SchedulePtr p = passed;
            c.prepare(p);
        }
        SchedulePtr schedule = passed;
        EXPECT_FALSE(client->registerSchedule(sato, schedule)) << c.name;
        EXPECT_EQ(passed, schedule) << c.name;
        EXPECT_TRUE(contains(logText().substr(logBefore), testsupport::asLogged(c.logged))) << c.name;
    }
}

TEST_F(ScheduleRegistration, HttpErrorStatusAndBadDatesLeaveTheOperation) {
    // An HTTP error status escapes as a Norvane::Exception instead of being turned into false.
    gw->queueHttpStatus(500, 1);
    SchedulePtr schedule = meeting();
    EXPECT_THROW(client->registerSchedule(sato, schedule), Norvane::Exception);

    gw->reset();
    SchedulePtr badStart = timed("", "2024-05-20T11:00:00");
    EXPECT_THROW(client->registerSchedule(sato, badStart), boost::bad_lexical_cast);
    SchedulePtr badMember = meeting();
    badMember->members.push_back(member(9, "1"));
    EXPECT_THROW(client->registerSchedule(sato, badMember), std::logic_error);
    EXPECT_TRUE(gw->requests().empty());
    // Every start line has its end line, also when the operation left by an exception.
    const std::string log = logText();
    std::size_t starts = 0, ends = 0;
    for (std::size_t p = 0; (p = log.find(sjis("▼スケジュール情報登録"), p)) != std::string::npos; ++p) ++starts;
    for (std::size_t p = 0; (p = log.find(sjis("▲スケジュール情報登録"), p)) != std::string::npos; ++p) ++ends;
    // All three calls began the operation and left through an exception, so three start lines are
    // expected, each matched by an end line.
    EXPECT_EQ(3u, starts);
    EXPECT_EQ(starts, ends);
}
