/*
 * Shows the logged-in user's own history one page at a time. execute reads the page number and
 * loads the rows through the base class, and keeps the message of any of the program's own
 * exceptions in _errorMessage. assign then renders either the list with page links or the error
 * part, and both carry the way back to cs.
 */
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
const char kPageSizeKey[] = "USER_HISTORY_LIST_PAGE_SHOW_NUM";
const char kBackPage[] = "cs";
}  // namespace

UserHistoryList::UserHistoryList() {
    _adminOnly = false;
    _showLogout = true;
}

UserHistoryList::~UserHistoryList() {}

int UserHistoryList::getPageSize() { return historyPageSize(kPageSizeKey); }

int UserHistoryList::getPageNo() const {
    int page = 1;
    std::string reason;
    // A bad page_no is only logged and never fails the page.
    if (!readWholePageNo(page, reason)) Logger::debug("page_no param is invalid : " + reason);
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
    // A missing CGI object, no current user, or a user id below 1 all end as a system error that
    // execute catches.
    if (!current || current->getPvUserId() < 1) {
        Logger::error("no current user.");
        throw Norvane::Exception(Message::systemError());
    }
    const int usersId = Norvane::Service::ServiceManager::instance()
                            .userService.getUsersByVelUserId(current->getPvUserId())
                            ->getId();
    Logger::debug(formatString("usersId: %d", usersId));
    loadUserHistory(usersId, getPageSize());
}

void UserHistoryList::assign(boost::shared_ptr<PageContents> contents) {
    Logger::trace("UserHistoryList::assign()");
    // A caught failure or a list that was never loaded both show the generic system error, not the
    // caught message.
    if (!_errorMessage.empty() || !_historyList) {
        assignErrorPart(*contents, Message::systemError());
        contents->setValue("BACK_PAGE", kBackPage);
        return;
    }
    // The size passed here must match the one used when loading, or the page bar and the rows
    // disagree.
    assignList(*contents, kTemplate, getPageSize(), formatString("%s?page=uhl", getCgiName()));
    contents->setValue("BACK_PAGE", kBackPage);
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
