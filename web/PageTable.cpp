// The page table of the program: page code -> page controller.
//
// Each page enters one line here, for example
//     {"cs", &makePage<Page::CalendarSetting>},
// with the page's header included above. The administrator-only rule comes from the page's
// own _adminOnly flag. Codes of pages that are not listed get the unknown-page error.
// The codes of the program: am, aul, ahl, aam, acs, auhl (administrator pages), cs, uhl.
#include "web/Controller.h"
#include "web/page/AdminAlertMail.h"
#include "web/page/AdminMenu.h"
#include "web/page/AdminUserList.h"
#include "web/page/AdminCalendarSetting.h"
#include "web/page/CalendarSetting.h"
#include "web/page/AdminHistoryList.h"
#include "web/page/AdminUserHistoryList.h"
#include "web/page/UserHistoryList.h"

namespace Norvane {
namespace CGI {

namespace {

template <class Page>
boost::shared_ptr<PageController> makePage() {
    return boost::shared_ptr<PageController>(new Page());
}

}  // namespace

const std::vector<PageEntry>& pageTable() {
    static const std::vector<PageEntry> table = {
        {"cs", &makePage<Page::CalendarSetting>},
        {"aam", &makePage<Page::AdminAlertMail>},
        {"acs", &makePage<Page::AdminCalendarSetting>},
        {"ahl", &makePage<Page::AdminHistoryList>},
        {"auhl", &makePage<Page::AdminUserHistoryList>},
        {"uhl", &makePage<Page::UserHistoryList>},
        {"am", &makePage<Page::AdminMenu>},
        {"aul", &makePage<Page::AdminUserList>},
    };
    return table;
}

}  // namespace CGI
}  // namespace Norvane
