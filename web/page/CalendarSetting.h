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
// Loading, saving, the immediate synchronisation and the shared part of the form are those of
// CalendarSettingBase (see there for the save rules).
#include <boost/shared_ptr.hpp>
#include <string>

#include "web/page/CalendarSettingBase.h"

namespace Norvane {
namespace CGI {
namespace Page {

class CalendarSetting : public CalendarSettingBase {
public:
    CalendarSetting();
    ~CalendarSetting() override;

    void execute() override;

    const std::string& getNotice() const { return _notice; }

protected:
    const char* pageName() const override { return "CalendarSetting"; }
    int targetVelUserId() const override;
    bool caldavAccountRequired() const override { return true; }
    void assignInput(boost::shared_ptr<PageContents> contents) override;
    void assignBackLink(PageContents& contents, bool error) const override;

    void resumeAfterLogin();

    static bool isRepairMode();
    static std::string getRepairUrl();

    std::string _notice;
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
