#pragma once
// Page "uhl" (every logged-in user): the logged-in user's own synchronisation history, the
// last seven days, newest first, one page of USER_HISTORY_LIST_PAGE_SHOW_NUM rows at a time
// with a page bar and a link back to the calendar settings ("cs"). Only reads.
//
// The page number `page_no` (GET parameter) is a whole decimal int; anything else is page 1.
// A failure of the program's own kind is shown as the error part with the way back.
#include <boost/shared_ptr.hpp>

#include "web/PageController.h"
#include "web/page/HistoryRows.h"

namespace Norvane {
namespace CGI {
namespace Page {

class UserHistoryList : public HistoryListPage {
public:
    UserHistoryList();
    ~UserHistoryList() override;

    void execute() override;
    void assign(boost::shared_ptr<PageContents> contents) override;

    // The rows of the shown page and the number of rows of the whole list, for the users row
    // of the current user's groupware user id.
    void loadHistory();
    // USER_HISTORY_LIST_PAGE_SHOW_NUM, 50 when unusable (also the page size of "auhl").
    static int getPageSize();
    // `page_no` as a whole decimal int; missing or not a number: 1.
    int getPageNo() const;
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
