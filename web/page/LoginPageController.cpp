/*
 * Builds the login page: execute only traces, so all output comes from assign, which sets the
 * login part as the template and the CGI name, and adds MESSAGE only when the message is not
 * empty.
 */
#include "web/page/LoginPageController.h"

#include "foundation/Logger.h"
#include "foundation/StringUtil.h"

namespace Norvane {
namespace CGI {
namespace Page {

const char kLoginTemplate[] = "loomway_l.tpl";

LoginPageController::LoginPageController(const std::string& message) : _message(message) {}

void LoginPageController::execute() { Logger::trace("LoginPagecontroller::execute()"); }

void LoginPageController::assign(boost::shared_ptr<PageContents> contents) {
    Logger::trace("LoginPageController::assign()");
    contents->setTemplateFile(kLoginTemplate);
    Logger::debug(formatString("output template: %s", std::string(kLoginTemplate)));
    contents->setValue("CGI_NAME", getCgiName());
    // An empty message leaves MESSAGE unset rather than blank.
    if (!_message.empty()) {
        contents->setValue("MESSAGE", _message);
    }
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
