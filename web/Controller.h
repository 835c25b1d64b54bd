#pragma once
// Page dispatch: the page code of a request selects its page controller from the page table,
// and administrator pages go only to administrators.
//
// The page table lists each page code with the function that makes its controller. Pages
// enter it in PageTable.cpp; a code that is not listed is an unknown page.
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "web/PageController.h"

class CGI;

namespace Norvane {
namespace CGI {

typedef boost::shared_ptr<PageController> (*PageFactory)();

struct PageEntry {
    const char* code;    // compared exactly (case matters)
    PageFactory create;  // makes the page's controller; its _adminOnly says who may see it
};

// The pages of the program.
const std::vector<PageEntry>& pageTable();

class Controller {
public:
    // The controller of `pageCode` by the program's page table. Throws Norvane::Exception
    // "表示できるコンテンツがありません。" for a code outside the table and
    // "管理者でなければ表示できません。" for an administrator page when the current user of
    // `cgi` is not an administrator.
    static boost::shared_ptr<PageController> decideController(const std::string& pageCode, ::CGI& cgi);
    // The same with another table.
    static boost::shared_ptr<PageController> decideController(const std::string& pageCode, ::CGI& cgi,
                                                              const std::vector<PageEntry>& table);
};

}  // namespace CGI
}  // namespace Norvane
