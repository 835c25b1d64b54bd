#pragma once
// Page "ahl" (administrators only): the synchronisation history of the system, the last seven
// days, newest first, one page of ADMIN_HISTORY_LIST_PAGE_SHOW_NUM rows at a time with a page
// bar. Only reads.
//
// The page number `page_no` (GET parameter) is read by the atoi rule: "3x" is page 3, "abc" and
// "0" are page 1; negative numbers stay and show the first rows.
#include <boost/shared_ptr.hpp>

#include "web/PageController.h"
#include "web/page/HistoryRows.h"

namespace Norvane {
namespace CGI {
namespace Page {

class AdminHistoryList : public HistoryListPage {
public:
    AdminHistoryList();
    ~AdminHistoryList() override;

    void execute() override;
    void assign(boost::shared_ptr<PageContents> contents) override;

    // The rows of the shown page and the number of rows of the whole list.
    void loadHistory();
    // ADMIN_HISTORY_LIST_PAGE_SHOW_NUM, 50 when unusable.
    int getPageSize() const;
    // `page_no` by the atoi rule, 0 made 1.
    int getPageNo() const;
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
