/*
 * Turns a request's page code into its page controller by scanning the page table in order, and
 * throws the program's exception with the unknown-page message or the administrator-only message
 * when the code is not listed or the page is refused.
 */
#include "web/Controller.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "web/CGI.h"
#include "web/Messages.h"

namespace Norvane {
namespace CGI {

boost::shared_ptr<PageController> Controller::decideController(const std::string& pageCode, ::CGI& cgi) {
    return decideController(pageCode, cgi, pageTable());
}

boost::shared_ptr<PageController> Controller::decideController(const std::string& pageCode, ::CGI& cgi,
                                                               const std::vector<PageEntry>& table) {
    Logger::trace("Controller::decideController()");
    Logger::debug("page: " + pageCode);

    boost::shared_ptr<PageController> controller;
    // The first entry whose code matches wins, so a later entry with the same code is never
    // reached.
    for (std::vector<PageEntry>::const_iterator entry = table.begin(); entry != table.end(); ++entry) {
        if (pageCode == entry->code) {
            controller = entry->create();
            break;
        }
    }
    if (!controller) {
        Logger::error("page is unknown.");
        throw Norvane::Exception(Message::unknownPage());
    }
    // The permission check runs only after the controller is made, so an unknown code is reported
    // before any permission failure.
    if (cgi.isAdministrator() || !controller->isAdminOnly()) {
        return controller;
    }
    Logger::error("Don't have permission to view page.");
    throw Norvane::Exception(Message::administratorOnly());
}

}  // namespace CGI
}  // namespace Norvane
