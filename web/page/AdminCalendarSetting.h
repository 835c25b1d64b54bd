#pragma once
// Page "acs" (administrators only): the calendar settings of any user, named by the groupware
// user id in `uid` (query of a GET, body of a POST).
//
// One request does one of these for that user:
//   GET                      the settings form; with `token` (and `oauth_nonce`) the Google
//                            tokens that the authorisation relay returned are taken over first
//                            (the relay link of the form calls back to this page for the same
//                            uid, so the tokens are stored for that user)
//   POST update              checks and stores the posted settings; the notice
//   POST sync                asks the synchronisation service for an immediate run; the notice
// and answers in JSON instead of HTML when the request's `type` is "json".
//
// Unlike the user's own page, a GET leaves a status of 21 (the groupware refused the user's
// stored password) as it is, and a CalDAV save with synchronisation on needs no account.
// The groupware is asked with the administrator's own account.
//
// A missing or unreadable `uid` gives "ユーザが指定されていません。" with the way back to the
// user list; any later failure leads back to this page for the same uid.
#include <boost/shared_ptr.hpp>
#include <string>

#include "web/page/CalendarSettingBase.h"

namespace Norvane {
namespace CGI {
namespace Page {

class AdminCalendarSetting : public CalendarSettingBase {
public:
    AdminCalendarSetting();
    ~AdminCalendarSetting() override;

    void execute() override;

    // The request's uid as a 32-bit number: the whole text must be decimal digits with an
    // optional sign, and the number at least 1. Anything else (missing, empty, a blank, out
    // of range, 0 or below) throws "ユーザが指定されていません。". Other methods than GET and
    // POST answer 0.
    int getUid() const;

    int uid() const { return _uid; }

protected:
    const char* pageName() const override { return "AdminCalendarSetting"; }
    int targetVelUserId() const override { return _uid; }
    bool caldavAccountRequired() const override { return false; }
    void assignInput(boost::shared_ptr<PageContents> contents) override;
    void assignBackLink(PageContents& contents, bool error) const override;

    int _uid;
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
