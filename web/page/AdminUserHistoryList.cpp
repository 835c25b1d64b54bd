#include "web/page/AdminUserHistoryList.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/db/Users.h"
#include "foundation/service/LogService.h"
#include "foundation/service/ServiceManager.h"
#include "foundation/service/UserService.h"
#include "web/Request.h"
#include "web/page/UserHistoryList.h"

namespace Norvane {
namespace CGI {
namespace Page {

namespace {
const char kTemplate[] = "loomway_uhl.tpl";
const char kErrorTemplate[] = "loomway_e.tpl";
const char kBackPage[] = "acs";
// Where the error part leads back to when no user is named: the user list.
const char kErrorBackPage[] = "aul";
}  // namespace

const std::string& userNotSpecifiedMessage() {
    static const std::string text = utf8ToMs932("ユーザが指定されていません。");
    return text;
}

AdminUserHistoryList::AdminUserHistoryList() : _currentPage(1), _totalLog(0), _velUserId(0) {
    _adminOnly = true;
    _showLogout = true;
}

AdminUserHistoryList::~AdminUserHistoryList() {}

int AdminUserHistoryList::getUid() const {
    const std::string text = _request ? _request->getParam("uid") : std::string();
    int uid = 0;
    std::string reason;
    if (!parseHistoryInt(text, uid, reason)) {
        Logger::error("uid param is invalied : " + reason);
        throw Norvane::Exception(userNotSpecifiedMessage());
    }
    if (uid < 1) {
        Logger::error("uid param is invalied : not above 0");
        throw Norvane::Exception(userNotSpecifiedMessage());
    }
    return uid;
}

int AdminUserHistoryList::getPageNo() const {
    const std::string text = _request ? _request->getParam("page_no") : std::string();
    if (text.empty()) return 1;
    int page = 1;
    std::string reason;
    if (!parseHistoryInt(text, page, reason)) {
        Logger::debug("page_no param is invalid.");
        return 1;
    }
    return page;
}

void AdminUserHistoryList::execute() {
    Logger::trace("AdminUserHistoryList::execute()");
    try {
        _velUserId = getUid();
        _currentPage = getPageNo();
        Logger::debug(formatString("currentPage : %d", _currentPage));
        loadHistory();
    } catch (const Norvane::Exception& e) {
        Logger::error(e._message);
        _errorMessage = e._message;
    }
}

void AdminUserHistoryList::loadHistory() {
    Norvane::Service::ServiceManager& services = Norvane::Service::ServiceManager::instance();
    const int usersId = services.userService.getUsersByVelUserId(_velUserId)->getId();
    Logger::debug(formatString("usersId: %d", usersId));

    const int pageSize = UserHistoryList::getPageSize();
    const std::int64_t offset = historyOffset(pageSize, _currentPage);
    if (usersId > 0) {
        _historyList = services.logService.listUserLogs(usersId, pageSize, offset);
        _totalLog = countHistory(usersId);
    } else {
        // No users row for this groupware user: no history (users id 0 would be the
        // system's files).
        _historyList.reset(new LogList());
        _totalLog = 0;
    }
    Logger::debug(formatString("_historyList->size() : %d", static_cast<int>(_historyList->size())));
    Logger::debug(formatString("_totalLog : %d", _totalLog));
}

void AdminUserHistoryList::assign(boost::shared_ptr<PageContents> contents) {
    Logger::trace("AdminUserHistoryList::assign()");
    if (!_errorMessage.empty() || !_historyList) {
        // Nothing was read: the message and the way back instead of a list.
        contents->setTemplateFile(kErrorTemplate);
        Logger::debug(formatString("output template: %s", std::string(kErrorTemplate)));
        contents->setValue("MESSAGE", _errorMessage.empty() ? userNotSpecifiedMessage() : _errorMessage);
        contents->showSection("BUTTON_SECTION");
        if (_velUserId > 0) {
            contents->setValue("BACK_PAGE", kBackPage);
            contents->setValue("OTHER_PARAMS", formatString("&uid=%d", _velUserId));
        } else {
            contents->setValue("BACK_PAGE", kErrorBackPage);
        }
        return;
    }
    contents->setTemplateFile(kTemplate);
    Logger::debug(formatString("output template: %s", std::string(kTemplate)));
    addHistoryRows(*contents, _historyList.get());
    const std::int64_t pageCount =
        _totalLog > 0 ? historyPageCount(_totalLog, UserHistoryList::getPageSize()) : 1;
    setHistoryPager(*contents, formatString("%s?page=auhl&uid=%d", getCgiName(), _velUserId), _currentPage,
                    pageCount);
    contents->setValue("BACK_PAGE", kBackPage);
    contents->setValue("OTHER_OPTIONS", formatString("&uid=%d", _velUserId));
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
