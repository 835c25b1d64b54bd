/*
 * Holds the work shared by the calendar settings pages. loadUser fetches the target's groupware
 * info and its users, user and user-settings rows; updateCalendarSetting checks the posted form
 * and hands it to lockAndSave; synchronizeImmediately asks for a run; assign picks the error,
 * input or complete part. A subclass supplies the target id, the page name, whether a CalDAV
 * account is required, the input part and the back link. loadUser has to run before either POST
 * action, since both read _users and _user. Failures travel as Norvane::Exception and are kept by
 * keepError; output then sends the JSON result or the HTML.
 */
#include "web/page/CalendarSettingBase.h"

#include <map>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/IniFile.h"
#include "foundation/Logger.h"
#include "foundation/Path.h"
#include "foundation/SecretMask.h"
#include "foundation/StringUtil.h"
#include "foundation/db/Auth.h"
#include "foundation/db/QuilbysUser.h"
#include "foundation/service/ServiceManager.h"
#include "foundation/service/UserService.h"
#include "web/CGI.h"
#include "web/CgiAPIClient.h"
#include "web/Messages.h"
#include "web/OAuthExchange.h"
#include "web/Request.h"

namespace {

const char kSection[] = "SETTINGS";
const char kTypeHtml[] = "html";
const char kTypeJson[] = "json";
const char kNoticeTemplate[] = "loomway_notice.tpl";
const char kErrorTemplate[] = "loomway_e.tpl";
const char kChecked[] = "checked";
const char kCheckedAttribute[] = "checked=\"checked\"";
const char kDisabled[] = "disabled";
const char kSelected[] = "selected";
const char kPostedSync[] = "sync";
const char kTargetCalDav[] = "caldav";

// users.status values.
const int STATUS_STOPPED = 10;  // 10..19 stopped; below: switched off by an administrator
// Every check below treats 20 and above as synchronising and compares with <, so any value from 20
// up behaves the same.
const int STATUS_SYNCHRONIZING = 20;
// Written to users.trigger to ask the synchronisation service for a run now.
const int TRIGGER_IMMEDIATE = 10;

// calendar_auth_type values.
const int AUTH_CALDAV = 0;
// Stored when a CalDAV account is given; an empty account stores AUTH_CALDAV instead.
const int AUTH_CALDAV_ACCOUNT = 1;

Norvane::Service::UserService& userService() { return Norvane::Service::ServiceManager::instance().userService; }

// The auth types for which getOAuthEnabled looks for a stored token; for any other type the form
// shows OAuth as off.
bool isGoogleAuthType(int type) {
    switch (type) {
        case 2: case 3: case 4: case 5: case 50: case 51: case 100: case 101:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Empty when the ini file has no value, and an empty list lets isAllowedGoogleCalendarId accept
// any id.
std::string getGoogleAppsDomain() {
    return getIniValue("GOOGLE_APPS_FOR_WORK_DOMAIN", getPath(PathType::INI_FILE), kSection, "");
}

bool isAllowedGoogleCalendarId(const std::string& domains, const std::string& calendarId) {
    if (calendarId.empty() || domains.empty()) return true;
    std::vector<std::string> pieces;
    split(domains, ",", pieces);
    for (const std::string& piece : pieces) {
        // A piece longer than the id can match neither end, and skipping it keeps the end offset
        // from going below zero.
        if (piece.size() > calendarId.size()) continue;
        if (calendarId.compare(0, piece.size(), piece) == 0) return true;
        if (calendarId.compare(calendarId.size() - piece.size(), piece.size(), piece) == 0) return true;
    }
    return false;
}

namespace Norvane {
namespace CGI {
namespace Page {

namespace CalendarSettingText {

LOOMWAY_SJIS_TEXT(calendarUrlMissing, "カレンダーURLが入力されていません。")
LOOMWAY_SJIS_TEXT(calendarIdMissing, "カレンダーIDが入力されていません。")
LOOMWAY_SJIS_TEXT(calendarIdPattern,
                  "指定されたカレンダーIDは使用できません。「%s」が含まれるカレンダー ID を指定してください。")
LOOMWAY_SJIS_TEXT(calendarIdUnreadable,
                  "指定されたカレンダーIDは使用できません。「/」を含まないカレンダー ID を指定してください。")
LOOMWAY_SJIS_TEXT(calendarIdControl, "カレンダーIDに改行やタブなどの制御文字を含めることはできません。")
LOOMWAY_SJIS_TEXT(calendarUrlControl, "カレンダーURLに改行やタブなどの制御文字を含めることはできません。")
LOOMWAY_SJIS_TEXT(accountControl, "アカウントに改行やタブなどの制御文字を含めることはできません。")
LOOMWAY_SJIS_TEXT(googleAuthFailed, "Google認証に失敗しました。")
LOOMWAY_SJIS_TEXT(passwordTakenOver, "Palvex Office のパスワード情報を反映しました。")
LOOMWAY_SJIS_TEXT(updateDone, "更新が完了しました。")
LOOMWAY_SJIS_TEXT(syncStarted, "同期処理を開始しました。")
LOOMWAY_SJIS_TEXT(syncRunning, "現在同期中です。")
LOOMWAY_SJIS_TEXT(statusDisabled, "管理者により無効とされています")
LOOMWAY_SJIS_TEXT(statusRunning, "同期処理実行中")
LOOMWAY_SJIS_TEXT(statusStopped, "同期停止中")
LOOMWAY_SJIS_TEXT(statusSynchronizing, "同期中")
LOOMWAY_SJIS_TEXT(userNotSpecified, "ユーザが指定されていません。")

}  // namespace CalendarSettingText

namespace Text = CalendarSettingText;

// All three records start as empty objects, so their getters work before loadUser replaces them.
CalendarSettingBase::CalendarSettingBase()
    : _mode(MODE_NONE),
      _users(new Norvane::DB::Users()),
      _user(new Norvane::DB::User()),
      _userSettings(new Norvane::DB::UserSettings()),
      _running(false) {
    _showLogout = true;
}

CalendarSettingBase::~CalendarSettingBase() {}

void CalendarSettingBase::traceCall(const char* what) const {
    Logger::trace(std::string(pageName()) + "::" + what + "()");
}

std::string CalendarSettingBase::getOutputType() const {
    // Any other value, a missing one included, gives html.
    return requestParam(*_request, "type") == kTypeJson ? kTypeJson : kTypeHtml;
}

// Only the message is kept; the request carries on to output, which shows it in place of the
// mode's part.
void CalendarSettingBase::keepError(const Norvane::Exception& e) {
    Logger::error("error: " + e._message);
    _errorMessage = e._message;
}

void CalendarSettingBase::takeOverTokenIfReturned() {
    // A request without token does nothing here; a refused exchange ends the request with the
    // Google error.
    if (!_request->hasGetParam("token")) return;
    OAuthExchange exchange(_user, _cgi->getCurrentSession());
    if (!exchange.updateOAuthToken(_request->getParam("token"), _request->getParam(OAuthExchange::kNonceParam))) {
        throw Norvane::Exception(Text::googleAuthFailed());
    }
}

void CalendarSettingBase::runPostAction() {
    // update is checked before sync, so a body with both only updates; a POST with neither leaves
    // _mode at MODE_NONE and assign shows no part.
    if (_request->hasPostParam("update")) {
        updateCalendarSetting();
        _mode = MODE_COMPLETE;
    } else if (_request->hasPostParam("sync")) {
        synchronizeImmediately();
        _mode = MODE_COMPLETE;
    }
}

void CalendarSettingBase::loadUser() {
    traceCall("loadUser");
    // A page without a CGI object counts as having no user.
    boost::shared_ptr<Norvane::DB::QuilbysUser> current = _cgi ? _cgi->getCurrentUser()
                                                                : boost::shared_ptr<Norvane::DB::QuilbysUser>();
    if (!current) {
        Logger::error("no current user.");
        throw Norvane::Exception(Message::systemError());
    }
    // The groupware is asked with the request's own account, for the administrator's page too.
    boost::shared_ptr<CgiAPIClient> api = createCgiAPIClient();
    api->setAccountFromCgi(*_cgi);

    const int velUserId = targetVelUserId();
    // Fetched before the rows so the shown name is the groupware's current one.
    Norvane::Entity::VeltUser groupwareUser = api->getUserInfo(velUserId);

    Norvane::Service::UserService& service = userService();
    _users = service.getUsersByVelUserId(velUserId);
    if (_users->getId() < 1) {
        // Without a users row there is nothing to show or store (and a save would make one).
        // The administrator's login brings the groupware's users in.
        Logger::error("administrator has not authenticated.");
        static const std::string message = utf8ToMs932("管理者の認証が完了していません。");
        throw Norvane::Exception(message);
    }
    // The groupware's name is converted to Shift-JIS to match the page's other texts.
    const std::string name = utf8ToMs932(groupwareUser._name);
    _users->setName(name);

    _user = service.getUser(_users->getId());
    if (_user->getUsersId() < 1) {
        // No calendar target yet: a save makes the row of this user.
        _user->setUsersId(_users->getId());
        _user->setStatus(Norvane::DB::User::STATUS_ACTIVE);
    }
    _userSettings = service.getUserSettings(_users->getId());

    Logger::debug(formatString("pvUserId : %d", velUserId));
    Logger::debug(formatString("user id : %d", _users->getId()));
    // The name is the groupware's text: logged without what the groupware was sent.
    Logger::debug(formatString("user name : %s", Norvane::maskSentSecrets(name)));
    Logger::debug(formatString("calendar id : %s", _user->getGoogleCalendarId()));
    Logger::debug(formatString("timezone: %s", _userSettings->getTimezone()));
}

void CalendarSettingBase::updateCalendarSetting() {
    traceCall("updateCalendarSetting");
    const std::string status = _request->postParam("status");
    const std::string target = _request->postParam("target");
    const std::string timezone = trim(_request->postParam("timezone"));
    const std::string calendarUrl = trim(_request->postParam("calendar_url"));
    const std::string calendarId = trim(_request->postParam("calendar_id"));
    const std::string calendarPassword = trim(_request->postParam("calendar_password"));
    const std::string googleCalendarId = trim(_request->postParam("google_calendar_id"));

    // The password is logged as stars and the address through loggableUri, so neither reaches the
    // log whole.
    Logger::debug("status: " + status + ", timezone: " + timezone +
                  ", calendar_url: " + Norvane::loggableUri(calendarUrl) +
                  ", calendar_id: " + calendarId + ", calendar_password: *****, google_calendar_id: " +
                  googleCalendarId);
    Logger::debug("synchronizedTarget: " + target);

    // Any target other than exactly caldav takes the Google branch.
    const bool caldav = target == kTargetCalDav;
    bool changed = false;
    if (caldav) {
        // The fields are required only when the posted status turns synchronisation on; stopping
        // may leave them empty.
        if (status == kPostedSync) {
            if (calendarUrl.empty()) throw Norvane::Exception(Text::calendarUrlMissing());
            if (caldavAccountRequired() && calendarId.empty()) throw Norvane::Exception(Text::calendarIdMissing());
        }
        // The address, account and password are stored whole and shown again in the form
        // (all but the password), so what cannot come back as typed is refused here, before
        // the lock and before anything is written.
        refuseControlBytes(calendarUrl, Text::calendarUrlControl());
        refuseControlBytes(calendarId, Text::accountControl());
        refuseZeroByte(calendarPassword, Message::passwordHoldsNul());
        // Compared before the setter; a changed address makes lockAndSave drop the stored calendar
        // data.
        changed = _user->getCalendarUrl() != calendarUrl;
        _user->setCalendarUrl(calendarUrl);
        _user->setCalendarId(calendarId);
        // An empty field keeps the stored password, since the form never sends it back.
        if (!calendarPassword.empty()) {
            _user->setCalendarPassword(calendarPassword);
        }
        // An account "u1" stores AUTH_CALDAV_ACCOUNT (1); an empty account stores AUTH_CALDAV (0).
        _user->setCalendarAuthType(calendarId.empty() ? AUTH_CALDAV : AUTH_CALDAV_ACCOUNT);
    } else {
        if (status == kPostedSync && googleCalendarId.empty()) {
            throw Norvane::Exception(Text::calendarIdMissing());
        }
        // An id with a control byte would come back out of the stored address cut or blank,
        // and the next save of the unchanged form would then count as a changed id.
        refuseControlBytes(googleCalendarId, Text::calendarIdControl());
        const std::string domains = getGoogleAppsDomain();
        Logger::trace("Google Apps for Work domain : " + domains);
        if (!isAllowedGoogleCalendarId(domains, googleCalendarId)) {
            throw Norvane::Exception(formatString(Text::calendarIdPattern(), domains));
        }
        // The id is stored inside the Google CalDAV address, from which the form and the
        // synchronisation service read it back; an id that does not come back out of the
        // address (one with "/") would be lost, so it is refused like the other fields.
        Norvane::DB::User stored;
        stored.setGoogleCalendarId(googleCalendarId);
        // Setting the id on a scratch record and reading it back tests the round trip without
        // touching _user.
        if (!googleCalendarId.empty() && stored.getGoogleCalendarId() != googleCalendarId) {
            throw Norvane::Exception(Text::calendarIdUnreadable());
        }
        // A changed id makes lockAndSave drop the stored calendar data, as a changed address does.
        changed = _user->getGoogleCalendarId() != googleCalendarId;
        _user->setGoogleCalendarId(googleCalendarId);
    }

    // The settings row may be new, so its owner is set before it is saved.
    _userSettings->setUsersId(_users->getId());
    _userSettings->setTimezone(timezone);

    lockAndSave(status, changed, caldav);
}

void CalendarSettingBase::lockAndSave(const std::string& postedStatus, bool changed, bool caldav) {
    Norvane::Service::UserService& service = userService();
    const int usersId = _users->getId();
    // While this lock is held the synchronisation service and other requests keep out during the
    // auth, calendar and row changes; a held lock refuses the whole save before anything is
    // written.
    Norvane::Service::UserLockGuard guard(service, usersId, Norvane::Service::UserService::HOLDER_WEB);
    if (!guard.tryLock()) {
        throw Norvane::Exception(userLockedMessage());
    }

    if (caldav) {
        // A CalDAV target drops the user's stored auth row.
        service.removeAuth(_user->getUsersId());
    }
    if (changed) {
        Logger::info(formatString("USERSID[%d] RESET CALENDAR [%s]", usersId,
                                  Norvane::loggableUri(_user->getCalendarUrl())));
        service.removeCalendarData(usersId);
    }

    // The status is changed on the row as it stands now, so an administrator's switch-off made
    // since the page read it is kept.
    const int newStatus = postedStatus == kPostedSync ? STATUS_SYNCHRONIZING : STATUS_STOPPED;
    boost::shared_ptr<Norvane::DB::Users> row =
        service.updateUsers(usersId, [newStatus](Norvane::DB::Users& users) {
            // A switched-off user (below 10) is left alone and the write is skipped; the copy then
            // takes the unchanged stored status.
            if (users.getStatus() < STATUS_STOPPED) return false;
            users.setStatus(newStatus);
            return true;
        });
    // Thrown before saveUser, so when the row has gone the user and settings rows stay unsaved.
    if (row->getId() == 0) {
        Logger::error(formatString("USERSID[%d] users row disappeared.", usersId));
        throw Norvane::Exception(Message::systemError());
    }
    _users->setStatus(row->getStatus());
    _users->setTrigger(row->getTrigger());

    // Saved only after the status write, while the lock is still held.
    service.saveUser(*_user);
    service.saveUserSettings(*_userSettings);

    guard.release();
}

void CalendarSettingBase::synchronizeImmediately() {
    traceCall("synchronizeImmediately");
    Norvane::Service::UserService& service = userService();
    // A held lock means a run is going on; the notice then says so and no trigger is written.
    if (service.isLocked(_users->getId())) {
        _running = true;
        return;
    }
    _running = false;
    // Users below 20 get no trigger; the same check is made again on the fresh row inside the
    // write.
    if (_users->getStatus() < STATUS_SYNCHRONIZING) return;
    boost::shared_ptr<Norvane::DB::Users> row =
        service.updateUsers(_users->getId(), [](Norvane::DB::Users& users) {
            if (users.getStatus() < STATUS_SYNCHRONIZING) return false;
            users.setTrigger(TRIGGER_IMMEDIATE);
            return true;
        });
    // An id of 0 means no row came back; the loaded copy then keeps its old values.
    if (row->getId() != 0) {
        _users->setStatus(row->getStatus());
        _users->setTrigger(row->getTrigger());
    }
}

void CalendarSettingBase::output() {
    // The JSON answer carries only the error message, empty on success; no template part is built.
    if (_type == kTypeJson) {
        _header = jsonContentType();
        _body = createJsonResult(_errorMessage);
        return;
    }
    _body = buildHTML();
}

void CalendarSettingBase::assign(boost::shared_ptr<PageContents> contents) {
    traceCall("assign");
    // An error wins over the mode, whatever execute reached before it threw.
    if (!_errorMessage.empty()) {
        assignError(contents);
    } else if (_mode == MODE_INPUT) {
        assignInput(contents);
    } else if (_mode == MODE_COMPLETE) {
        assignComplete(contents);
    }
}

void CalendarSettingBase::setPartTemplate(PageContents& contents, const char* templateFile) const {
    contents.setTemplateFile(templateFile);
    Logger::debug(formatString("output template: %s", std::string(templateFile)));
}

void CalendarSettingBase::assignCalendarForm(boost::shared_ptr<PageContents> contents,
                                             const std::string& callbackQuery) {
    const int status = _users->getStatus();
    const bool locked = userService().isLocked(_users->getId());
    // Google when no address is stored or the stored one is a Google CalDAV address.
    const bool google = _user->getCalendarUrl().empty() || !_user->getGoogleCalendarUrl().empty();

    contents->setValue("STATUS", getStatusText());
    // The warning shows for a stopped or switched-off user, or while the user's lock is held.
    if (status < STATUS_SYNCHRONIZING || locked) {
        contents->showSection("STATUS_WARNING");
    }
    if (status >= STATUS_SYNCHRONIZING) {
        contents->showSection("IMMEDIATE_BUTTON");
    }
    contents->setValue("OAUTH_ENABLED", getOAuthEnabled());
    contents->setValue("STATUS_SYNC", status >= STATUS_SYNCHRONIZING ? kChecked : "");
    contents->setValue("STATUS_STOP", status >= STATUS_SYNCHRONIZING ? "" : kChecked);
    // A switched-off user gets a disabled status choice, since lockAndSave keeps any status below
    // 10 anyway.
    contents->setValue("STATUS_DISABLED", status < STATUS_STOPPED ? kDisabled : "");
    contents->setValue("TARGET_GOOGLE", google ? kCheckedAttribute : "");
    contents->setValue("TARGET_CALDAV", google ? "" : kCheckedAttribute);

    const std::vector<std::string> zones = Norvane::DB::UserSettings::getTimezoneList();
    for (const std::string& zone : zones) {
        std::map<std::string, std::string> item;
        // Each label is followed by its zone in parentheses, e.g. "<label>(Asia/Tokyo)"; the
        // user's stored zone is marked selected.
        item["LABEL"] = Norvane::DB::UserSettings::getTimezoneLabel(zone) + "(" + zone + ")";
        item["VALUE"] = zone;
        item["SELECTED"] = zone == _userSettings->getTimezone() ? kSelected : "";
        contents->addSection("TIMEZONE_ITEMS", item);
    }

    OAuthExchange exchange(_user, _cgi->getCurrentSession());
    // The link is built with callbackQuery, so the authorisation returns to the page that asked
    // for it.
    contents->setValue("AUTH_URL", exchange.createOAuthUrl(callbackQuery));

    if (google) {
        contents->setValue("GOOGLE_CALENDAR_ID", _user->getGoogleCalendarId());
    } else {
        contents->setValue("CALENDAR_URL", _user->getCalendarUrl());
        contents->setValue("CALENDAR_ID", _user->getCalendarId());
        // The stored password never goes into a page.
        contents->setValue("CALENDAR_PASSWORD", "");
    }
}

void CalendarSettingBase::assignComplete(boost::shared_ptr<PageContents> contents) {
    traceCall("assignComplete");
    contents->setTitle(Message::pageTitle());
    setPartTemplate(*contents, kNoticeTemplate);
    std::string message;
    // The message is chosen from the POST fields again; for sync, _running tells a run in progress
    // from a started one.
    if (_request->hasPostParam("update")) {
        message = Text::updateDone();
    } else if (_request->hasPostParam("sync")) {
        message = _running ? Text::syncRunning() : Text::syncStarted();
    }
    contents->showSection("BUTTON_SECTION");
    contents->setValue("MESSAGE", message);
    assignBackLink(*contents, false);
}

void CalendarSettingBase::assignError(boost::shared_ptr<PageContents> contents) {
    traceCall("assignError");
    contents->setTitle(Message::pageTitle());
    setPartTemplate(*contents, kErrorTemplate);
    contents->showSection("BUTTON_SECTION");
    contents->setValue("MESSAGE", _errorMessage);
    assignBackLink(*contents, true);
}

std::string CalendarSettingBase::getStatusText() const {
    const int status = _users->getStatus();
    // The order matters: a switched-off user shows as disabled even while locked; e.g. status 25
    // with the lock held shows the running text, and 15 without it the stopped text.
    if (status < STATUS_STOPPED) return Text::statusDisabled();
    if (userService().isLocked(_users->getId())) return Text::statusRunning();
    if (status < STATUS_SYNCHRONIZING) return Text::statusStopped();
    return Text::statusSynchronizing();
}

std::string CalendarSettingBase::getOAuthEnabled() const {
    const int type = _user->getCalendarAuthType();
    // Types outside the Google list, or a Google type with no auth row, give an empty value, which
    // means OAuth is off.
    if (!isGoogleAuthType(type)) return std::string();
    boost::shared_ptr<Norvane::DB::Auth> auth = userService().getAuth(_user->getUsersId());
    if (auth->getId() == 0) return std::string();
    // The relay type shows enabled; every other Google type shows enabled-old.
    return type == OAuthExchange::AUTH_TYPE_RELAY ? "enabled" : "enabled-old";
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
