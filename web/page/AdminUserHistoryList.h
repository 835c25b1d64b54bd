#pragma once
// Page "auhl" (administrators only): the synchronisation history of the user whose groupware
// user id the GET parameter `uid` gives, the last seven days, newest first, one page of
// USER_HISTORY_LIST_PAGE_SHOW_NUM rows at a time with a page bar and a link back to that
// user's calendar settings ("acs"). Only reads.
//
// A missing, non-numeric or non-positive `uid` shows the error part "ユーザが指定されていません。"
// and reads nothing. A `uid` that no users row carries shows an empty list. The page number
// `page_no` is read as on page "uhl".
#include <boost/shared_ptr.hpp>

#include "web/PageController.h"
#include "web/page/HistoryRows.h"

namespace Norvane {
namespace CGI {
namespace Page {

// "ユーザが指定されていません。" in Shift-JIS.
const std::string& userNotSpecifiedMessage();

class AdminUserHistoryList : public HistoryListPage {
public:
    AdminUserHistoryList();
    ~AdminUserHistoryList() override;

    void execute() override;
    void assign(boost::shared_ptr<PageContents> contents) override;

    // The rows of the shown page and the number of rows of the whole list, for the users row
    // of the groupware user id from `uid`.
    void loadHistory();
    // `uid` as a whole decimal int above 0; otherwise throws Norvane::Exception
    // "ユーザが指定されていません。".
    int getUid() const;
    // `page_no` as a whole decimal int; missing or not a number: 1.
    int getPageNo() const;

    int getVelUserId() const { return _velUserId; }

protected:
    int _velUserId;
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
