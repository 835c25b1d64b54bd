#pragma once
// Page "am": the administrator's start page. A fixed menu (loomway_am.tpl) whose links lead
// to the other administrator pages; administrators only.
#include "web/PageController.h"

namespace Norvane {
namespace CGI {
namespace Page {

// Template file of the menu part.
extern const char kAdminMenuTemplate[];  // "loomway_am.tpl"

class AdminMenu : public PageController {
public:
    AdminMenu();
    ~AdminMenu() override;

    // The menu part: its template and CGI_NAME (the process name, for the links).
    void assign(boost::shared_ptr<PageContents> contents) override;
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
