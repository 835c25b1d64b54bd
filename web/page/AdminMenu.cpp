/*
 * Fills the administrator menu part: its template and the CGI name that the template's links are
 * built from. Nothing is read or checked.
 */
#include "web/page/AdminMenu.h"

#include "foundation/Logger.h"
#include "foundation/StringUtil.h"

namespace Norvane {
namespace CGI {
namespace Page {

// Left outside an unnamed namespace so that the header's extern declaration refers to this
// definition.
const char kAdminMenuTemplate[] = "loomway_am.tpl";

AdminMenu::AdminMenu() { _adminOnly = true; }

AdminMenu::~AdminMenu() {}

void AdminMenu::assign(boost::shared_ptr<PageContents> contents) {
    Logger::trace("AdminMenu::assign()");
    contents->setTemplateFile(kAdminMenuTemplate);
    Logger::debug(formatString("output template: %s", std::string(kAdminMenuTemplate)));
    contents->setValue("CGI_NAME", getCgiName());
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
