/*
 * Builds the error part. execute only logs a trace line, and assign sets the template
 * loomway_e.tpl and fills MESSAGE with the message given to the constructor, or with an empty
 * message when the default constructor was used.
 */
#include "web/page/Error.h"

#include "foundation/Logger.h"
#include "foundation/StringUtil.h"

namespace Norvane {
namespace CGI {
namespace Page {

const char kErrorTemplate[] = "loomway_e.tpl";

Error::Error() {}

Error::Error(const std::string& message) { _errorMessage = message; }

void Error::execute() { Logger::trace("Error::execute()"); }

void Error::assign(boost::shared_ptr<PageContents> contents) {
    Logger::trace("Error::assign()");
    contents->setTemplateFile(kErrorTemplate);
    Logger::debug(formatString("output template: %s", std::string(kErrorTemplate)));
    contents->setValue("MESSAGE", _errorMessage);
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
