/*
 * Lists the system's synchronisation history for administrators through HistoryListPage. execute
 * fixes the page number. loadHistory then reads one page of system log rows from the log service
 * and counts the whole list. assign hands both to assignList with this page's template, page size
 * and base link.
 */
#include "web/page/AdminHistoryList.h"

#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/service/LogService.h"
#include "foundation/service/ServiceManager.h"
#include "web/Request.h"

namespace Norvane {
namespace CGI {
namespace Page {

namespace {
const char kTemplate[] = "loomway_ahl.tpl";
const char kPageSizeKey[] = "ADMIN_HISTORY_LIST_PAGE_SHOW_NUM";
}  // namespace

AdminHistoryList::AdminHistoryList() {
    _adminOnly = true;
    _showLogout = true;
}

AdminHistoryList::~AdminHistoryList() {}

int AdminHistoryList::getPageSize() const { return historyPageSize(kPageSizeKey); }

int AdminHistoryList::getPageNo() const {
    const std::string text = _request ? _request->getParam("page_no") : std::string();
    // Empty text is page 1 directly. Otherwise a conversion result of 0 is also raised to 1, while
    // negative numbers pass through unchanged.
    int page = text.empty() ? 1 : atoiHistoryInt(text);
    if (page == 0) page = 1;
    return page;
}

void AdminHistoryList::execute() {
    Logger::trace("AdminHistoryList::execute()");
    _currentPage = getPageNo();
    Logger::debug(formatString("_currentPage : %d", _currentPage));
    loadHistory();
}

void AdminHistoryList::loadHistory() {
    const int pageSize = getPageSize();
    // The offset is computed in 64 bits by historyOffset from the page size and the current page.
    const std::int64_t offset = historyOffset(pageSize, _currentPage);
    _historyList = Norvane::Service::ServiceManager::instance().logService.listSystemLogs(pageSize, offset);
    // Counted apart from the rows of the page, so the page bar reflects the whole list.
    _totalLog = countHistory(0);
    logLoaded();
}

void AdminHistoryList::assign(boost::shared_ptr<PageContents> contents) {
    Logger::trace("AdminHistoryList::assign()");
    // The base link of the page bar. For example, a CGI name of "x.cgi" gives "x.cgi?page=ahl".
    assignList(*contents, kTemplate, getPageSize(), getCgiName() + "?page=ahl");
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
