// Schedule registration and the synchronisation-window test of the groupware client.
#include <Poco/Exception.h>

#include <boost/lexical_cast.hpp>
#include <stdexcept>

#include "foundation/SecretMask.h"
#include "foundation/StringUtil.h"
#include "groupware/PalvexAPIClient.h"
#include "groupware/PalvexAPILogger.h"
#include "groupware/PalvexAPIScheduleEntryRequest.h"
#include "groupware/PalvexAPIScheduleEntryResponse.h"
#include "groupware/PalvexAPITexts.h"

namespace Norvane {
namespace API {

namespace {

struct ScheduleTexts {
    OperationTexts registration;
    std::string outsideWindow;
};

const ScheduleTexts& scheduleTexts() {
    static const ScheduleTexts texts = [] {
        ScheduleTexts t;
        t.registration.start = utf8ToMs932("▼スケジュール情報登録API問い合わせ開始");
        t.registration.end = utf8ToMs932("▲スケジュール情報登録API問い合わせ終了");
        t.registration.success = utf8ToMs932("スケジュール情報登録API問い合わせが成功");
        t.registration.failure = utf8ToMs932("スケジュール情報登録API問い合わせが失敗\n%s");
        t.registration.failureWithCode = utf8ToMs932("スケジュール情報登録API問い合わせが失敗\n%s(%d)");
        t.outsideWindow = utf8ToMs932("同期範囲外のスケジュール登録です");
        return t;
    }();
    return texts;
}

// A whole number: decimal digits with an optional leading sign and nothing else; anything
// else (the empty text too) throws boost::bad_lexical_cast.
int dayNumber(const std::string& text) { return boost::lexical_cast<int>(text); }

// Takes the first eight characters, the YYYYMMDD part of a basic date-time; a shorter text is
// returned whole.
std::string dayPart(const std::string& basicDateTime) { return basicDateTime.substr(0, 8); }

}  // namespace

// The window test runs outside the try. Its boost::bad_lexical_cast on a non-numeric date
// therefore leaves the method, as does the invalid_argument for a null schedule. An event outside
// the window is only logged as a warning and returns true, with no request sent.
bool PalvexAPIClient::registerSchedule(const Entity::VeltUser& account,
                                       std::shared_ptr<Entity::PalvexSchedule>& schedule) {
    if (!schedule) throw std::invalid_argument("PalvexAPIClient::registerSchedule: no schedule");
    const ScheduleTexts& texts = scheduleTexts();
    const OperationTexts& t = texts.registration;
    PalvexAPILogger logger(account, t.start, t.end);

    if (!isInSyncPeriod(schedule)) {
        logger.warn(texts.outsideWindow);
        return true;
    }
    try {
        // A change of a repeating event always covers all its occurrences.
        PalvexAPIScheduleEntryRequest request(account, schedule, Const::RANGE_CODE_ALL, std::string());
        PalvexAPIScheduleEntryResponse response;
        invoke(request, response, true);
        if (response.isOk()) {
            // Hands the caller the event parsed from the answer, through the reference parameter.
            schedule = response._schedule;
            logger.debug(t.success);
            return true;
        }
        logger.error(formatString(t.failure, maskSentSecrets(response._errorMessage)), false);
    } catch (const Poco::Exception& e) {
        logger.error(formatString(t.failureWithCode, maskSentSecrets(e.displayText()), e.code()), false);
    }
    return false;
}

// Reads one start and one end as YYYYMMDD text: from the repeat condition, else the first
// date-time, else the first date. A schedule with none of these is outside. The texts are compared
// as whole numbers, which orders them like the calendar. The event is inside when it starts no
// later than _periodEndDate and ends no earlier than _periodBeginDate, so an event overlapping
// either edge counts. An empty end drops the second test, so an open-ended event is inside
// whenever it starts by _periodEndDate.
bool PalvexAPIClient::isInSyncPeriod(const std::shared_ptr<Entity::PalvexSchedule>& schedule) const {
    if (!schedule) return false;
    std::string start;
    std::string end;
    if (schedule->repeatInfo) {
        // Repeat information without a condition has nothing to compare: outside.
        const auto& condition = schedule->repeatInfo->condition;
        if (!condition) return false;
        start = condition->basicStartDate();
        end = condition->basicEndDate();
    } else if (!schedule->dateTimes.empty()) {
        // Only the first date-time counts, by its day in Japan time.
        const auto& first = schedule->dateTimes.front();
        start = dayPart(first->basicStart());
        end = dayPart(first->basicEnd());
    } else if (!schedule->dates.empty()) {
        const auto& first = schedule->dates.front();
        start = first->basicStart();
        end = first->basicEnd();
    } else {
        return false;
    }

    const int startDay = dayNumber(start);
    if (end.empty()) return startDay <= _periodEndDate;
    const int endDay = dayNumber(end);
    return startDay <= _periodEndDate && endDay >= _periodBeginDate;
}

}  // namespace API
}  // namespace Norvane
