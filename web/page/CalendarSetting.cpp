/*
 * Runs the user's own settings page on top of CalendarSettingBase. execute reads the output type
 * and loads the user first. A GET then resumes a password-refused user and takes over any returned
 * token. A POST from the login form only resumes, and any other POST runs the base's update or
 * sync action. Any Norvane::Exception thrown in execute is kept by keepError, so assign shows the
 * error part instead of the mode's part. The repair link and repair switch are read from the
 * SETTINGS section of the ini file on each call.
 */
#include "web/page/CalendarSetting.h"

#include "foundation/IniFile.h"
#include "foundation/Logger.h"
#include "foundation/Path.h"
#include "foundation/StringUtil.h"
#include "foundation/db/QuilbysUser.h"
#include "foundation/service/ServiceManager.h"
#include "foundation/service/UserService.h"
#include "web/CGI.h"
#include "web/Request.h"

namespace {

const char kSection[] = "SETTINGS";
const char kInputTemplate[] = "loomway_csi.tpl";
const char kCallbackQuery[] = "page=cs";
const char kBackPage[] = "cs";
const char kDefaultRepairBase[] = "/scripts/qovo";
const char kRepairProgram[] = "/qovor.exe";

// These must match the users.status values of CalendarSettingBase, where 20 and above counts as
// synchronising.
const int STATUS_SYNCHRONIZING = 20;
const int STATUS_PASSWORD_REFUSED = 21;

std::string iniSetting(const char* key) { return getIniValue(key, getPath(PathType::INI_FILE), kSection, ""); }

Norvane::Service::UserService& userService() { return Norvane::Service::ServiceManager::instance().userService; }

}  // namespace

namespace Norvane {
namespace CGI {
namespace Page {

namespace Text = CalendarSettingText;

CalendarSetting::CalendarSetting() { _adminOnly = false; }

CalendarSetting::~CalendarSetting() {}

// The page edits the session's own user, for administrators too; loadUser fetches the groupware
// info and all rows by this id.
int CalendarSetting::targetVelUserId() const { return _cgi->getCurrentUser()->getPvUserId(); }

void CalendarSetting::execute() {
    traceCall("execute");
    try {
        _type = getOutputType();
        loadUser();
        const std::string& method = _request->method();
        if (method == "GET") {
            resumeAfterLogin();
            // Runs after loadUser because the token takeover writes into the _user record that
            // loadUser filled.
            takeOverTokenIfReturned();
        } else if (method == "POST") {
            if (_request->postParam("page") == "login") {
                resumeAfterLogin();
            } else {
                runPostAction();
            }
        }
    } catch (const Norvane::Exception& e) {
        keepError(e);
    }
}

void CalendarSetting::resumeAfterLogin() {
    _mode = MODE_INPUT;
    // The mode is set first, so the form shows whether or not anything is resumed; checking the
    // loaded copy spares a write in the usual case.
    if (_users->getStatus() != STATUS_PASSWORD_REFUSED) return;
    // Checked again inside the write, which another process may have come before.
    bool resumed = false;
    boost::shared_ptr<Norvane::DB::Users> row =
        userService().updateUsers(_users->getId(), [&resumed](Norvane::DB::Users& users) {
            if (users.getStatus() != STATUS_PASSWORD_REFUSED) return false;
            users.setStatus(STATUS_SYNCHRONIZING);
            resumed = true;
            return true;
        });
    // An id of 0 means no row came back; the loaded copy then keeps its old status and trigger.
    if (row->getId() != 0) {
        _users->setStatus(row->getStatus());
        _users->setTrigger(row->getTrigger());
    }
    // resumed is set only when this request made the change, so a request that lost the race to
    // another process shows no notice.
    if (resumed) {
        _notice = Text::passwordTakenOver();
    }
}

void CalendarSetting::assignInput(boost::shared_ptr<PageContents> contents) {
    traceCall("assignInput");
    setPartTemplate(*contents, kInputTemplate);

    contents->setValue("VEL_USER_ID", intToString(targetVelUserId()));
    assignCalendarForm(contents, kCallbackQuery);

    // Only administrators get the back button section; everyone else gets the NOBACK variant.
    if (_cgi->isAdministrator()) {
        contents->showSection("BACK_BUTTON");
    } else {
        contents->showSection("NOBACK_BUTTON");
    }
    if (!_notice.empty()) {
        contents->showSection("NOTICE_SECTION");
        contents->setValue("NOTICE", _notice);
    }
    if (isRepairMode()) {
        contents->setValue("QOVOR", getRepairUrl());
        contents->showSection("REPAIR_SECTION");
    }
}

void CalendarSetting::assignBackLink(PageContents& contents, bool /*error*/) const {
    contents.setValue("BACK_PAGE", kBackPage);
}

bool CalendarSetting::isRepairMode() {
    const std::string value = iniSetting("REPAIR_MODE");
    // Only the exact strings true and TRUE turn repair mode on; True, 1 or yes leave it off.
    return value == "true" || value == "TRUE";
}

std::string CalendarSetting::getRepairUrl() {
    std::string base = iniSetting("BASE_PATH");
    // With no BASE_PATH the link is /scripts/qovo/qovor.exe; with BASE_PATH /x it is /x/qovor.exe.
    if (base.empty()) base = kDefaultRepairBase;
    return base + kRepairProgram;
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
