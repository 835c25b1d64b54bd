#include "web/page/UserHistoryList.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/db/QuilbysUser.h"
#include "foundation/db/Users.h"
#include "foundation/service/LogService.h"
#include "foundation/service/ServiceManager.h"
#include "foundation/service/UserService.h"
#include "web/CGI.h"
#include "web/Messages.h"
#include "web/Request.h"

namespace Norvane {
namespace CGI {
namespace Page {

namespace {
const char kTemplate[] = "loomway_uhl.tpl";
const char kErrorTemplate[] = "loomway_e.tpl";
const char kPageSizeKey[] = "USER_HISTORY_LIST_PAGE_SHOW_NUM";
const char kBackPage[] = "cs";
}  // namespace

UserHistoryList::UserHistoryList() : _currentPage(1), _totalLog(0) {
    _adminOnly = false;
    _showLogout = true;
}

UserHistoryList::~UserHistoryList() {}

int UserHistoryList::getPageSize() { return historyPageSize(kPageSizeKey); }

int UserHistoryList::getPageNo() const {
    const std::string text = _request ? _request->getParam("page_no") : std::string();
    if (text.empty()) return 1;
    int page = 1;
    std::string reason;
    if (!parseHistoryInt(text, page, reason)) {
        Logger::debug("page_no param is invalid : " + reason);
        return 1;
    }
    return page;
}

void UserHistoryList::execute() {
    Logger::trace("UserHistoryList::execute()");
    try {
        _currentPage = getPageNo();
        Logger::debug(formatString("currentPage : %d", _currentPage));
        loadHistory();
    } catch (const Norvane::Exception& e) {
        Logger::error(e._message);
        _errorMessage = e._message;
    }
}

void UserHistoryList::loadHistory() {
    boost::shared_ptr<Norvane::DB::QuilbysUser> current =
        _cgi ? _cgi->getCurrentUser() : boost::shared_ptr<Norvane::DB::QuilbysUser>();
    if (!current || current->getPvUserId() < 1) {
        Logger::error("no current user.");
        throw Norvane::Exception(Message::systemError());
    }
    Norvane::Service::ServiceManager& services = Norvane::Service::ServiceManager::instance();
    const int usersId = services.userService.getUsersByVelUserId(current->getPvUserId())->getId();
    Logger::debug(formatString("usersId: %d", usersId));

    const int pageSize = getPageSize();
    const std::int64_t offset = historyOffset(pageSize, _currentPage);
    if (usersId > 0) {
        _historyList = services.logService.listUserLogs(usersId, pageSize, offset);
        _totalLog = countHistory(usersId);
    } else {
        // No users row: no history (users id 0 would be the system's files).
        _historyList.reset(new LogList());
        _totalLog = 0;
    }
    Logger::debug(formatString("_historyList->size() : %d", static_cast<int>(_historyList->size())));
    Logger::debug(formatString("_totalLog : %d", _totalLog));
}

void UserHistoryList::assign(boost::shared_ptr<PageContents> contents) {
    Logger::trace("UserHistoryList::assign()");
    if (!_errorMessage.empty() || !_historyList) {
        contents->setTemplateFile(kErrorTemplate);
        Logger::debug(formatString("output template: %s", std::string(kErrorTemplate)));
        contents->setValue("MESSAGE", _errorMessage.empty() ? Message::systemError() : _errorMessage);
        contents->showSection("BUTTON_SECTION");
        contents->setValue("BACK_PAGE", kBackPage);
        return;
    }
    contents->setTemplateFile(kTemplate);
    Logger::debug(formatString("output template: %s", std::string(kTemplate)));
    addHistoryRows(*contents, _historyList.get());
    const std::int64_t pageCount = _totalLog > 0 ? historyPageCount(_totalLog, getPageSize()) : 1;
    setHistoryPager(*contents, formatString("%s?page=uhl", getCgiName()), _currentPage, pageCount);
    contents->setValue("BACK_PAGE", kBackPage);
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
