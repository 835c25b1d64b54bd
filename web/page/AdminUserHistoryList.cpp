/*
 * Shows one user's synchronisation history to administrators. execute parses the groupware user id
 * and the page number, maps that id to its users row through the user service, and loads that
 * row's history with loadUserHistory. Any Norvane::Exception along the way is caught there and
 * kept in _errorMessage. assign then shows either the list, with the back link to the user's
 * calendar settings, or the error part with a back link chosen by whether a uid was read.
 */
#include "web/page/AdminUserHistoryList.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/db/Users.h"
#include "foundation/service/LogService.h"
#include "foundation/service/ServiceManager.h"
#include "foundation/service/UserService.h"
#include "web/Request.h"
#include "web/page/CalendarSettingBase.h"
#include "web/page/UserHistoryList.h"

namespace Norvane {
namespace CGI {
namespace Page {

namespace {
const char kTemplate[] = "loomway_uhl.tpl";
const char kBackPage[] = "acs";
// Where the error part leads back to when no user is named: the user list.
const char kErrorBackPage[] = "aul";
}  // namespace

// Reuses the calendar pages' text, so both pages word a missing user alike.
const std::string& userNotSpecifiedMessage() { return CalendarSettingText::userNotSpecified(); }

AdminUserHistoryList::AdminUserHistoryList() : _velUserId(0) {
    _adminOnly = true;
    _showLogout = true;
}

AdminUserHistoryList::~AdminUserHistoryList() {}

int AdminUserHistoryList::getUid() const {
    const std::string text = _request ? _request->getParam("uid") : std::string();
    int uid = 0;
    std::string reason;
    // parseHistoryInt supplies the reason that goes into the log line.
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
    int page = 1;
    std::string reason;
    // page starts at 1 and is left at 1 when readWholePageNo refuses the text.
    if (!readWholePageNo(page, reason)) Logger::debug("page_no param is invalid.");
    return page;
}

void AdminUserHistoryList::execute() {
    Logger::trace("AdminUserHistoryList::execute()");
    try {
        // uid comes first, so a bad uid stops the request before the page number or any reading.
        // _velUserId then stays 0.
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
    // The history rows are keyed by the users table id, so the groupware id is translated to that
    // id first.
    const int usersId =
        Norvane::Service::ServiceManager::instance().userService.getUsersByVelUserId(_velUserId)->getId();
    Logger::debug(formatString("usersId: %d", usersId));
    // The page size comes from UserHistoryList, so both user-history pages show the same number of
    // rows.
    loadUserHistory(usersId, UserHistoryList::getPageSize());
}

void AdminUserHistoryList::assign(boost::shared_ptr<PageContents> contents) {
    Logger::trace("AdminUserHistoryList::assign()");
    // _historyList is also empty when loadHistory never finished. Whatever the caught message was,
    // the part always shows the user-not-specified text.
    if (!_errorMessage.empty() || !_historyList) {
        // Nothing was read: the message and the way back instead of a list.
        assignErrorPart(*contents, userNotSpecifiedMessage());
        // A positive id means the uid was read, so the way back leads to that user's calendar
        // settings rather than to the user list.
        if (_velUserId > 0) {
            contents->setValue("BACK_PAGE", kBackPage);
            contents->setValue("OTHER_PARAMS", formatString("&uid=%d", _velUserId));
        } else {
            contents->setValue("BACK_PAGE", kErrorBackPage);
        }
        return;
    }
    assignList(*contents, kTemplate, UserHistoryList::getPageSize(),
               formatString("%s?page=auhl&uid=%d", getCgiName(), _velUserId));
    contents->setValue("BACK_PAGE", kBackPage);
    contents->setValue("OTHER_OPTIONS", formatString("&uid=%d", _velUserId));
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
