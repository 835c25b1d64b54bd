#pragma once
// Page "cs": the logged-in user's own synchronisation settings.
//
// One request does one of these:
//   GET                      the settings form; with `token` (and `oauth_nonce`) the Google
//                            tokens that the authorisation relay returned are taken over first
//   POST page=login          the form, right after the login form
//   POST update              checks and stores the posted settings; the notice
//   POST sync                asks the synchronisation service for an immediate run; the notice
// and answers {"status":"success"} / {"status":"error","message":".."} instead of HTML when
// the request's `type` is "json".
//
// A GET (or the login form's POST) of a user whose status is 21 (the groupware refused the
// stored password) sets the status back to 20 and tells the user so.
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

// The Shift-JIS texts of the calendar-settings pages (also used by the administrator's page).
namespace CalendarSettingText {
const std::string& calendarUrlMissing();   // "カレンダーURLが入力されていません。"
const std::string& calendarIdMissing();    // "カレンダーIDが入力されていません。"
const std::string& calendarIdPattern();    // "指定されたカレンダーIDは使用できません。「%s」が…"
const std::string& googleAuthFailed();     // "Google認証に失敗しました。"
const std::string& passwordTakenOver();    // "Palvex Office のパスワード情報を反映しました。"
const std::string& updateDone();           // "更新が完了しました。"
const std::string& syncStarted();          // "同期処理を開始しました。"
const std::string& syncRunning();          // "現在同期中です。"
const std::string& statusDisabled();       // "管理者により無効とされています"
const std::string& statusRunning();        // "同期処理実行中"
const std::string& statusStopped();        // "同期停止中"
const std::string& statusSynchronizing();  // "同期中"
}  // namespace CalendarSettingText

class CalendarSetting : public PageController {
public:
    // What assign shows.
    enum Mode { MODE_NONE = 0, MODE_INPUT = 1, MODE_COMPLETE = 2 };

    CalendarSetting();
    ~CalendarSetting() override;

    void execute() override;
    void output() override;
    void assign(boost::shared_ptr<PageContents> contents) override;

    // "json" when the request's type (query of a GET, body of a POST) is exactly "json".
    std::string getOutputType() const;

    int getMode() const { return _mode; }
    const std::string& getNotice() const { return _notice; }

protected:
    void loadUser();
    void resumeAfterLogin();
    void updateCalendarSetting();
    void lockAndSave(const std::string& postedStatus, bool changed, bool caldav);
    void synchronizeImmediately();
    void takeOverToken();

    void assignInput(boost::shared_ptr<PageContents> contents);
    void assignComplete(boost::shared_ptr<PageContents> contents);
    void assignError(boost::shared_ptr<PageContents> contents);

    std::string getStatusText() const;
    std::string getOAuthEnabled() const;
    static bool isRepairMode();
    static std::string getRepairUrl();

    std::string _type;
    int _mode;
    std::string _notice;
    boost::shared_ptr<Norvane::DB::Users> _users;
    boost::shared_ptr<Norvane::DB::User> _user;
    boost::shared_ptr<Norvane::DB::UserSettings> _userSettings;
    bool _running;
    int _velUserId;
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
