#pragma once
// What the three history pages (ahl, auhl, uhl) share: the row helpers of the list, the
// reading of the page number and the page size, the page count and the page bar.
//
// A history row shows its update time as "YYYY/MM/DD hh:mm:ss", its kind as a fixed HTML text
// (TYPE is placed into the templates unescaped, so it is only ever one of the texts below and
// never anything read from a row), its code and its message (plain texts, escaped by the
// templates). Rows of level 50 and 60 are marked as errors.
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

#include "foundation/db/Log.h"
#include "web/PageController.h"

namespace Norvane {
namespace CGI {
namespace Page {

// The page size used when the setting is missing, not a number, or 0 or less.
constexpr int kDefaultHistoryPageSize = 50;

// The history rows of one page.
typedef boost::ptr_vector<Norvane::DB::Log> LogList;

// The fixed texts of the TYPE column, in Shift-JIS.
namespace HistoryText {
const std::string& information();  // "情報"
const std::string& error();        // "エラー"
const std::string& blank();        // "&nbsp;"
}  // namespace HistoryText

// Level 50 or 60.
bool isErrorLevel(const Norvane::DB::Log& row);
// The update time "%Y-%m-%d %H:%M:%S" written as "%Y/%m/%d %H:%M:%S". A stored text that cannot
// be read that way is shown as it is stored.
std::string formatLogDateTime(const Norvane::DB::Log& row);
// "情報" for level 30 or 40, "エラー" for 50 or 60, "&nbsp;" for any other level.
std::string getLogTypeText(const Norvane::DB::Log& row);

// Reads a whole decimal int (an optional sign, then digits only, within the int range). On
// failure `reason` describes why.
bool parseHistoryInt(const std::string& text, int& value, std::string& reason);

// The atoi rule with an overflow check: leading blanks skipped, an optional sign, the leading
// digits; no digits, or digits beyond the int range, give 0.
int atoiHistoryInt(const std::string& text);

// The page size from the [SETTINGS] value of `key` (read on every call). Not a whole decimal
// int, or 0 or less: debug log "bad param(KEY_<key>): <text> <reason>" and 50.
int historyPageSize(const std::string& key);

// (total - 1) / pageSize + 1 for a total above 0, else 1. A page size of 0 or less counts as
// the default.
std::int64_t historyPageCount(std::int64_t total, int pageSize);

// The row offset of a page: pageSize * (page - 1), in 64 bits (negative for pages below 1,
// which the store reads as offset 0).
std::int64_t historyOffset(int pageSize, int page);

// Adds one LOG_COLUMN section per row, in order (ERROR, DATETIME, TYPE, CODE, DETAIL).
void addHistoryRows(PageContents& contents, const LogList* rows);

// Sets PAGER: the page bar for `currentPage` of `pageCount` pages with links on `baseUrl`.
void setHistoryPager(PageContents& contents, const std::string& baseUrl, int currentPage, std::int64_t pageCount);

// The number of rows of the system history (usersId 0) or of one user's history, counted under
// the history service's mutex, so that the prepared store does not change under the count.
int countHistory(int usersId);

// The base of the three history pages: the shown page number, the rows of that page and the
// number of rows of the whole list, with the steps the pages share.
class HistoryListPage : public PageController {
public:
    HistoryListPage();
    ~HistoryListPage() override;

    int getCurrentPage() const { return _currentPage; }
    int getTotalLog() const { return _totalLog; }

protected:
    // `page_no` as a whole decimal int: true with the number, or with 1 when it is missing;
    // false with 1 and `reason` set when it is not a whole decimal int.
    bool readWholePageNo(int& page, std::string& reason) const;
    // The rows of the current page and the row count of one users row's history. A users id
    // of 0 or less (no users row) gives no rows, as users id 0 would be the system's files.
    void loadUserHistory(int usersId, int pageSize);
    // Logs the number of rows read and the row count at debug level.
    void logLoaded() const;
    // The list part: `templateFile`, one LOG_COLUMN section per row and the page bar on
    // `baseUrl`.
    void assignList(PageContents& contents, const char* templateFile, int pageSize,
                    const std::string& baseUrl) const;
    // The error part: the error template, MESSAGE (`fallbackMessage` when no error message
    // was set) and the button; the caller sets where it leads back to.
    void assignErrorPart(PageContents& contents, const std::string& fallbackMessage) const;

    int _currentPage;
    boost::shared_ptr<LogList> _historyList;
    int _totalLog;
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
