#pragma once
// One schedule event (appointment) of the groupware as its schedule service exchanges it:
// texts, members (users, organizations, facilities), a customer, repeat information, the times
// at which it takes place and the follow-up comments. Written as a `schedule_event` element
// into a registration request and read back from the `schedule_event` element of the answer.
//
// Texts hold UTF-8 as the groupware gives and takes them. Dates are "YYYY-MM-DD"; date-times
// are "YYYY-MM-DDThh:mm:ss", followed by "Z" (UTC), "+09:00" or nothing.
#include <Poco/DOM/AutoPtr.h>

#include <memory>
#include <string>
#include <vector>

namespace Poco {
namespace XML {
class Document;
class Element;
}  // namespace XML
}  // namespace Poco

namespace Norvane {
namespace Entity {

// The groupware's schedule vocabulary.
namespace ScheduleConst {
// id and version of an event that is not yet in the groupware.
constexpr const char NEW_ID[] = "-1";
constexpr const char NEW_VERSION[] = "-1";
// Event types.
constexpr const char EVENT_TYPE_NORMAL[] = "normal";
constexpr const char EVENT_TYPE_REPEAT[] = "repeat";
constexpr const char EVENT_TYPE_TEMPORARY[] = "temporary";
constexpr const char EVENT_TYPE_BANNER[] = "banner";
// Public types.
constexpr const char PUBLIC_TYPE_PUBLIC[] = "public";
constexpr const char PUBLIC_TYPE_PRIVATE[] = "private";
// Repeat condition types.
constexpr const char REPEAT_DAY[] = "day";
constexpr const char REPEAT_WEEKDAY[] = "weekday";
constexpr const char REPEAT_WEEK[] = "week";
constexpr const char REPEAT_1ST_WEEK[] = "1stweek";
constexpr const char REPEAT_2ND_WEEK[] = "2ndweek";
constexpr const char REPEAT_3RD_WEEK[] = "3rdweek";
constexpr const char REPEAT_4TH_WEEK[] = "4thweek";
constexpr const char REPEAT_LAST_WEEK[] = "lastweek";
constexpr const char REPEAT_MONTH[] = "month";
// Member types.
constexpr int MEMBER_USER = 1;
constexpr int MEMBER_ORGANIZATION = 2;
constexpr int MEMBER_FACILITY = 3;
// Date-time patterns.
constexpr const char DATETIME_LOCAL[] = "%Y-%m-%dT%H:%M:%S";
constexpr const char DATETIME_UTC[] = "%Y-%m-%dT%H:%M:%SZ";
constexpr const char DATETIME_JST[] = "%Y-%m-%dT%H:%M:%S+09:00";
constexpr const char DATETIME_BASIC[] = "%Y%m%dT%H%M%S";
// Date patterns.
constexpr const char DATE_EXTENDED[] = "%Y-%m-%d";
constexpr const char DATE_BASIC[] = "%Y%m%d";
constexpr const char DATE_BASIC_FIXED[] = "%4Y%2m%2d";
// Further patterns of the groupware's texts.
constexpr const char TIME_BASIC[] = "%H%M%S";
constexpr const char TIME_EXTENDED[] = "%H:%M:%S";
constexpr const char DATETIME_BASIC_FIXED[] = "%4Y%2m%2dT%2H%2M%2S";
constexpr const char TIME_BASIC_FIXED[] = "%2H%2M%2S";
// Japan time is UTC + 9 hours.
constexpr int JST_OFFSET_SECONDS = 32400;
}  // namespace ScheduleConst

// "YYYY-MM-DDThh:mm:ss[Z|+09:00]" as "YYYYMMDDThhmmss" in Japan time (a UTC time moves by nine
// hours; one with "+09:00" or without a zone is taken as Japan time). Empty for an empty text.
// Fields that the text does not reach keep the current local values; a numeric field holding
// letters throws clx::bad_lexical_cast.
std::string toBasicDateTime(const std::string& text);
// "YYYY-MM-DD" as "YYYYMMDD"; empty for an empty text.
std::string toBasicDate(const std::string& text);
// "YYYYMMDD" as "YYYY-MM-DD"; empty for an empty text.
std::string toExtendedDate(const std::string& text);

class PalvexSchedule {
public:
    class Member {
    public:
        int type = 0;  // ScheduleConst::MEMBER_USER, _ORGANIZATION or _FACILITY
        std::string id;
        std::string order;
    };

    class Customer {
    public:
        std::string name;
        std::string zipcode;
        std::string address;
        std::string map;
        std::string route;
        std::string routeTime;
        std::string routeFare;
        std::string phone;
    };

    class RepeatInfo {
    public:
        class Condition {
        public:
            std::string basicStartDate() const { return toBasicDate(startDate); }
            std::string basicEndDate() const { return toBasicDate(endDate); }

            std::string type;
            std::string startDate;
            std::string endDate;
            std::string startTime;
            std::string endTime;
            std::string day;
            std::string week;
        };
        // One occurrence left out of the repetition.
        class ExclusiveDatetime {
        public:
            std::string start;
            std::string end;
        };

        std::shared_ptr<Condition> condition;  // may be empty
        std::vector<std::shared_ptr<ExclusiveDatetime>> exclusiveDatetimes;
    };

    class DateTime {
    public:
        std::string basicStart() const { return toBasicDateTime(start); }
        std::string basicEnd() const { return toBasicDateTime(end); }

        std::string start;
        std::string end;
        std::string facilityId;
    };

    class Date {
    public:
        std::string basicStart() const { return toBasicDate(start); }
        std::string basicEnd() const { return toBasicDate(end); }

        std::string start;
        std::string end;
    };

    // A follow-up comment; read from answers, never written.
    class Follow {
    public:
        std::string id;
        std::string version;
        std::string text;
        std::string userId;  // of the `creator` child
        std::string name;
        std::string date;
    };

    PalvexSchedule();

    // A new `schedule_event` element of `document`, not yet attached. Throws std::logic_error
    // "'Member::type'に不正な値が設定されています" (Shift-JIS) for a member type other than 1, 2, 3.
    Poco::XML::AutoPtr<Poco::XML::Element> toElement(Poco::XML::Document& document) const;

    // A new schedule read from a `schedule_event` element (trace lines go to the log). Throws
    // std::logic_error "不正なノードが渡されました" (Shift-JIS) for a member element without a
    // `user`, `organization` or `facility` child.
    static std::shared_ptr<PalvexSchedule> fromElement(const Poco::XML::Element& element);

    std::string id;
    std::string eventType;
    std::string version;
    std::string publicType;
    std::string plan;
    std::string detail;
    std::string description;
    std::string timezone;
    bool allday;
    bool startOnly;
    std::vector<std::shared_ptr<Member>> members;
    std::shared_ptr<Customer> customer;      // may be empty
    std::shared_ptr<RepeatInfo> repeatInfo;  // may be empty
    std::vector<std::shared_ptr<DateTime>> dateTimes;
    std::vector<std::shared_ptr<Date>> dates;
    std::vector<std::shared_ptr<Follow>> follows;
};

}  // namespace Entity
}  // namespace Norvane
