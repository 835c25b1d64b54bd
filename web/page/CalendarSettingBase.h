#pragma once
// What the two calendar-settings pages share: the user's own page "cs" (CalendarSetting) and
// the administrator's page for any user "acs" (AdminCalendarSetting).
//
// Both load one user (the groupware user, the users row, the calendar target and the time
// zone), show the same form, take over the Google tokens that the authorisation relay
// returns, store the posted settings under the user's lock directory, ask for an immediate
// synchronisation, and answer in HTML or JSON. The pages differ in whose settings they show,
// in what they do on a GET, in a few form variables, in the back links of the notice and the
// error part, and in whether a CalDAV save with synchronisation on needs an account; those
// are the hooks below.
//
// Saving checks every posted field first; a refused field changes nothing. The writes of one
// save are made while this program holds the user's lock directory (holder 10), in this
// order: Google tokens removed (CalDAV target), stored calendar data removed (target changed),
// users row, calendar target, time zone. When the lock directory exists (the synchronisation
// service or another request holds the user) nothing is written and the lock message is
// shown. The stored CalDAV password never goes into a page; an empty password field keeps it.
#include <boost/shared_ptr.hpp>
#include <string>

#include "foundation/db/User.h"
#include "foundation/db/UserSettings.h"
#include "foundation/db/Users.h"
#include "web/PageController.h"

// The setting GOOGLE_APPS_FOR_WORK_DOMAIN (section SETTINGS of the settings file, read on
// every call): comma-separated pieces one of which a Google calendar id must begin or end
// with. Empty: any id.
std::string getGoogleAppsDomain();

// Whether a Google calendar id may be used with the domain setting `domains`: an empty id or
// an empty setting allows it; otherwise the id must begin or end with one of the pieces of
// the setting cut at "," (not trimmed; byte-wise, case-sensitive; an empty piece allows
// every id).
bool isAllowedGoogleCalendarId(const std::string& domains, const std::string& calendarId);

namespace Norvane {
namespace CGI {
namespace Page {

// The Shift-JIS texts of the calendar-settings pages.
namespace CalendarSettingText {
const std::string& calendarUrlMissing();   // "カレンダーURLが入力されていません。"
const std::string& calendarIdMissing();    // "カレンダーIDが入力されていません。"
const std::string& calendarIdPattern();    // "指定されたカレンダーIDは使用できません。「%s」が…"
const std::string& calendarIdUnreadable();  // "指定されたカレンダーIDは使用できません。「/」を含まない…"
const std::string& calendarIdControl();    // "カレンダーIDに改行やタブなどの制御文字を…"
const std::string& calendarUrlControl();   // "カレンダーURLに改行やタブなどの制御文字を…"
const std::string& accountControl();       // "アカウントに改行やタブなどの制御文字を…"
const std::string& googleAuthFailed();     // "Google認証に失敗しました。"
const std::string& passwordTakenOver();    // "Palvex Office のパスワード情報を反映しました。"
const std::string& updateDone();           // "更新が完了しました。"
const std::string& syncStarted();          // "同期処理を開始しました。"
const std::string& syncRunning();          // "現在同期中です。"
const std::string& statusDisabled();       // "管理者により無効とされています"
const std::string& statusRunning();        // "同期処理実行中"
const std::string& statusStopped();        // "同期停止中"
const std::string& statusSynchronizing();  // "同期中"
const std::string& userNotSpecified();     // "ユーザが指定されていません。"
}  // namespace CalendarSettingText

class CalendarSettingBase : public PageController {
public:
    // What assign shows.
    enum Mode { MODE_NONE = 0, MODE_INPUT = 1, MODE_COMPLETE = 2 };

    ~CalendarSettingBase() override;

    void output() override;
    void assign(boost::shared_ptr<PageContents> contents) override;

    // "json" when the request's type (query of a GET, body of a POST) is exactly "json".
    std::string getOutputType() const;

    int getMode() const { return _mode; }

protected:
    CalendarSettingBase();

    // ---- hooks of the pages ----

    // The class name that begins the page's log texts ("CalendarSetting").
    virtual const char* pageName() const = 0;
    // The groupware user id whose settings the page shows (called by loadUser once the
    // request's current user is known to exist).
    virtual int targetVelUserId() const = 0;
    // Whether a CalDAV save with synchronisation on needs the account.
    virtual bool caldavAccountRequired() const = 0;
    // The form of the page (template and every variable).
    virtual void assignInput(boost::shared_ptr<PageContents> contents) = 0;
    // Sets BACK_PAGE (and OTHER_PARAMS) of the notice part (error false) or the error part.
    virtual void assignBackLink(PageContents& contents, bool error) const = 0;

    // ---- shared steps ----

    // Logs "<page>::<what>()" at trace level.
    void traceCall(const char* what) const;

    // Reads the user of targetVelUserId from the groupware (as the request's own account) and
    // the user's users row, calendar target and time zone. Throws Norvane::Exception when the
    // groupware cannot give the user or the user has no users row.
    void loadUser();
    // The token step of a GET: when the query holds `token`, the relay's tokens are taken
    // over for the loaded user; a token that is not taken over throws "Google認証に失敗しました。".
    void takeOverTokenIfReturned();
    // A POST's action: update wins over sync; either sets MODE_COMPLETE. Without either the
    // mode stays.
    void runPostAction();
    void updateCalendarSetting();
    void lockAndSave(const std::string& postedStatus, bool changed, bool caldav);
    void synchronizeImmediately();
    // The Norvane::Exception handler of execute: logs the message and keeps it for the answer.
    void keepError(const Norvane::Exception& e);

    // The variables of the form from STATUS to CALENDAR_PASSWORD; the relay link calls back
    // with `callbackQuery`.
    void assignCalendarForm(boost::shared_ptr<PageContents> contents, const std::string& callbackQuery);
    // Logs the template and sets it as the page's part.
    void setPartTemplate(PageContents& contents, const char* templateFile) const;
    void assignComplete(boost::shared_ptr<PageContents> contents);
    void assignError(boost::shared_ptr<PageContents> contents);

    std::string getStatusText() const;
    std::string getOAuthEnabled() const;

    std::string _type;
    int _mode;
    boost::shared_ptr<Norvane::DB::Users> _users;
    boost::shared_ptr<Norvane::DB::User> _user;
    boost::shared_ptr<Norvane::DB::UserSettings> _userSettings;
    bool _running;
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
