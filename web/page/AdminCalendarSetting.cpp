/*
 * Serves the administrator's calendar-settings page for the user named by uid, on top of
 * CalendarSettingBase. execute reads the output type and the uid, loads that user, and then either
 * prepares the input form or runs the posted action. Any Norvane::Exception is kept by keepError
 * for the later output. The overrides aim the base at the uid's user, build the form's callback
 * query from that uid, and choose where the back link leads.
 */
#include "web/page/AdminCalendarSetting.h"

#include <boost/lexical_cast.hpp>
#include <cstdint>

#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "web/Request.h"

namespace {

const char kInputTemplate[] = "loomway_acsi.tpl";
// printf patterns that take _uid. For example, uid 42 gives "page=acs&uid=42" as the callback
// query and "&uid=42" as the back link's extra parameters.
const char kCallbackQueryPattern[] = "page=acs&uid=%d";
const char kOtherParamsPattern[] = "&uid=%d";
const char kThisPage[] = "acs";
const char kUserListPage[] = "aul";

}  // namespace

namespace Norvane {
namespace CGI {
namespace Page {

namespace Text = CalendarSettingText;

AdminCalendarSetting::AdminCalendarSetting() : _uid(0) { _adminOnly = true; }

AdminCalendarSetting::~AdminCalendarSetting() {}

void AdminCalendarSetting::execute() {
    traceCall("execute");
    try {
        _type = getOutputType();
        // Read before loadUser, which reaches the user through targetVelUserId, that is _uid. If
        // getUid throws, _uid stays 0, and assignBackLink then sends the user to the user list.
        _uid = getUid();
        loadUser();
        const std::string& method = _request->method();
        if (method == "GET") {
            // No return from status 21 here: only the user's own visit does that.
            _mode = MODE_INPUT;
            takeOverTokenIfReturned();
        } else if (method == "POST") {
            runPostAction();
        }
    } catch (const Norvane::Exception& e) {
        keepError(e);
    }
}

int AdminCalendarSetting::getUid() const {
    std::string text;
    if (_request->method() == "GET") {
        text = _request->getParam("uid");
    } else if (_request->method() == "POST") {
        text = _request->postParam("uid");
    } else {
        return 0;
    }
    std::int32_t uid = 0;
    try {
        // lexical_cast must consume the whole text. "12" parses, while "12a", "" and " 12" throw
        // bad_lexical_cast.
        uid = boost::lexical_cast<std::int32_t>(text);
    } catch (const boost::bad_lexical_cast& e) {
        Logger::error(formatString("uid param is invalid. : %s", std::string(e.what())));
        throw Norvane::Exception(Text::userNotSpecified());
    }
    // Groupware user ids begin at 1; anything below names nobody.
    if (uid < 1) {
        Logger::error(formatString("uid param is invalid. : %s", "not a user id (" + intToString(uid) + ")"));
        throw Norvane::Exception(Text::userNotSpecified());
    }
    return uid;
}

void AdminCalendarSetting::assignInput(boost::shared_ptr<PageContents> contents) {
    traceCall("assignInput");
    setPartTemplate(*contents, kInputTemplate);

    // Shows the id read from the loaded user, not the request text.
    contents->setValue("VEL_USER_ID", intToString(_users->getVelUserId()));
    contents->setValue("USER_NAME", _users->getName());
    assignCalendarForm(contents, formatString(kCallbackQueryPattern, _uid));
}

void AdminCalendarSetting::assignBackLink(PageContents& contents, bool error) const {
    // _uid is still 0 only when getUid failed or the method was neither GET nor POST. In either
    // case there is no user page to return to.
    if (error && _uid == 0) {
        contents.setValue("BACK_PAGE", kUserListPage);
        return;
    }
    contents.setValue("BACK_PAGE", kThisPage);
    contents.setValue("OTHER_PARAMS", formatString(kOtherParamsPattern, _uid));
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
