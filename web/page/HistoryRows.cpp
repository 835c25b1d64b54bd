/*
 * Builds what the three history pages share. A page reads its page number with readWholePageNo and
 * its page size with historyPageSize. loadUserHistory then fetches that page's rows from the
 * history service and counts the whole list. assignList turns the rows into LOG_COLUMN sections
 * and adds the page bar, while assignErrorPart fills the error part on failure. _currentPage must
 * be set before loadUserHistory, because it sets the row offset. _historyList must be non-null
 * before logLoaded, which dereferences it.
 */
#include "web/page/HistoryRows.h"

#include <climits>
#include <ctime>
#include <exception>
#include <map>

#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeUtil.h"
#include "foundation/service/LogService.h"
#include "foundation/service/ServiceManager.h"
#include "web/Pager.h"
#include "web/Request.h"

namespace Norvane {
namespace CGI {
namespace Page {

namespace {

const char kStoredDateTime[] = "%Y-%m-%d %H:%M:%S";
const char kShownDateTime[] = "%Y/%m/%d %H:%M:%S";
const char kErrorClass[] = "error";

// Levels 30 and 40 show as information and 50 and 60 as errors; getLogTypeText leaves every other
// level blank.
const int LEVEL_INFO = 30;
const int LEVEL_NOTICE = 40;
const int LEVEL_ERROR = 50;
const int LEVEL_FATAL = 60;

}  // namespace

namespace HistoryText {

const std::string& information() {
    // Converted to Shift-JIS once, on the first call, and then kept.
    static const std::string text = utf8ToMs932("情報");
    return text;
}
const std::string& error() {
    static const std::string text = utf8ToMs932("エラー");
    return text;
}
const std::string& blank() {
    // An HTML entity, usable only because TYPE goes into the templates unescaped.
    static const std::string text = "&nbsp;";
    return text;
}

}  // namespace HistoryText

bool isErrorLevel(const Norvane::DB::Log& row) {
    return row.getLevel() == LEVEL_ERROR || row.getLevel() == LEVEL_FATAL;
}

std::string formatLogDateTime(const Norvane::DB::Log& row) {
    const std::string& stored = row.getUpdateDatetime();
    try {
        struct tm tm = parseTime(stored, kStoredDateTime);
        return formatTime(tm, kShownDateTime);
    } catch (const std::exception& e) {
        // A row the service wrote in another form is still shown, as stored (it is escaped
        // like every other row text).
        Logger::debug("update_datetime is unreadable: " + stored + " " + e.what());
        return stored;
    }
}

std::string getLogTypeText(const Norvane::DB::Log& row) {
    switch (row.getLevel()) {
        case LEVEL_INFO:
        case LEVEL_NOTICE:
            return HistoryText::information();
        case LEVEL_ERROR:
        case LEVEL_FATAL:
            return HistoryText::error();
        default:
            return HistoryText::blank();
    }
}

bool parseHistoryInt(const std::string& text, int& value, std::string& reason) {
    return parseInteger(text, value, reason, "out of the int range");
}

int atoiHistoryInt(const std::string& text) {
    // Skips the space and the characters tab through carriage return (tab, newline, vertical tab,
    // form feed, carriage return).
    std::string::size_type pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    long long magnitude = 0;
    // Stops at the first non-digit, so "12ab" gives 12 and "abc" gives 0.
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        // Stopping just above INT_MAX + 1 keeps the long long from overflowing on any number of
        // digits. INT_MAX + 1 is still allowed so that "-2147483648" can reach INT_MIN.
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return 0;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    // "2147483648" passes the loop but is above INT_MAX here, so it gives 0.
    if (signedValue > INT_MAX || signedValue < INT_MIN) return 0;
    return static_cast<int>(signedValue);
}

int historyPageSize(const std::string& key) {
    const std::string text = getSetting(key);
    int size = 0;
    std::string reason;
    if (!parseHistoryInt(text, size, reason)) {
        Logger::debug("bad param(KEY_" + key + "): " + text + " " + reason);
        return kDefaultHistoryPageSize;
    }
    if (size < 1) {
        // The page count divides by the page size.
        Logger::debug("bad param(KEY_" + key + "): " + text + " not above 0");
        return kDefaultHistoryPageSize;
    }
    return size;
}

std::int64_t historyPageCount(std::int64_t total, int pageSize) {
    // Guards the division below against a zero or negative size.
    if (pageSize < 1) pageSize = kDefaultHistoryPageSize;
    if (total <= 0) return 1;
    // Total 101 with size 50 gives 100 / 50 + 1 = 3 pages; a total of 100 gives 99 / 50 + 1 = 2.
    return (total - 1) / pageSize + 1;
}

std::int64_t historyOffset(int pageSize, int page) {
    // Page 3 with size 50 gives 100. The 64-bit product cannot overflow for large int sizes or
    // pages.
    return static_cast<std::int64_t>(pageSize) * (static_cast<std::int64_t>(page) - 1);
}

void addHistoryRows(PageContents& contents, const LogList* rows) {
    // A null list adds no sections.
    if (!rows) return;
    for (const Norvane::DB::Log& row : *rows) {
        std::map<std::string, std::string> values;
        values["ERROR"] = isErrorLevel(row) ? kErrorClass : "";
        values["DATETIME"] = formatLogDateTime(row);
        values["TYPE"] = getLogTypeText(row);
        values["CODE"] = row.getCode();
        values["DETAIL"] = row.getMessage();
        contents.addSection("LOG_COLUMN", values);
    }
}

void setHistoryPager(PageContents& contents, const std::string& baseUrl, int currentPage, std::int64_t pageCount) {
    Pager pager;
    pager.setBaseUrl(baseUrl);
    contents.setValue("PAGER", pager.createLinks(currentPage, pageCount));
}

int countHistory(int usersId) {
    Norvane::Service::LogService& service = Norvane::Service::ServiceManager::instance().logService;
    // The lock is held until the return, covering both getDAO and the count.
    Norvane::Service::LogService::ScopedLock lock(service.getMutex());
    Norvane::DB::LogDAO& dao = service.getDAO(usersId);
    // Users id 0 counts the system history rather than a user's.
    return usersId == 0 ? dao.countSystemLogs() : dao.countUserLogs(usersId);
}

namespace {
// The same file name as Error's template, kept local to this file.
const char kErrorTemplate[] = "loomway_e.tpl";
}  // namespace

HistoryListPage::HistoryListPage() : _currentPage(1), _totalLog(0) {}

HistoryListPage::~HistoryListPage() {}

bool HistoryListPage::readWholePageNo(int& page, std::string& reason) const {
    // Page 1 is set first, so every return leaves a usable number.
    page = 1;
    const std::string text = _request ? _request->getParam("page_no") : std::string();
    // No request, or no page_no, means page 1 and success.
    if (text.empty()) return true;
    if (!parseHistoryInt(text, page, reason)) {
        page = 1;
        return false;
    }
    return true;
}

void HistoryListPage::loadUserHistory(int usersId, int pageSize) {
    // The offset comes from _currentPage, which must already hold the shown page.
    const std::int64_t offset = historyOffset(pageSize, _currentPage);
    if (usersId > 0) {
        _historyList = Norvane::Service::ServiceManager::instance().logService.listUserLogs(usersId, pageSize, offset);
        _totalLog = countHistory(usersId);
    } else {
        // A fresh empty list keeps _historyList non-null for logLoaded and assignList.
        _historyList.reset(new LogList());
        _totalLog = 0;
    }
    logLoaded();
}

void HistoryListPage::logLoaded() const {
    // Dereferences _historyList, so it must not be null here.
    Logger::debug(formatString("_historyList->size() : %d", static_cast<int>(_historyList->size())));
    Logger::debug(formatString("_totalLog : %d", _totalLog));
}

void HistoryListPage::assignList(PageContents& contents, const char* templateFile, int pageSize,
                                 const std::string& baseUrl) const {
    contents.setTemplateFile(templateFile);
    Logger::debug(formatString("output template: %s", std::string(templateFile)));
    addHistoryRows(contents, _historyList.get());
    // An empty list counts as one page, so the bar still shows page 1.
    const std::int64_t pageCount = _totalLog > 0 ? historyPageCount(_totalLog, pageSize) : 1;
    setHistoryPager(contents, baseUrl, _currentPage, pageCount);
}

void HistoryListPage::assignErrorPart(PageContents& contents, const std::string& fallbackMessage) const {
    contents.setTemplateFile(kErrorTemplate);
    Logger::debug(formatString("output template: %s", std::string(kErrorTemplate)));
    // The caller's fallback is used only when no error message was kept.
    contents.setValue("MESSAGE", _errorMessage.empty() ? fallbackMessage : _errorMessage);
    // Shows the button; the caller then sets where it leads back to.
    contents.showSection("BUTTON_SECTION");
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
