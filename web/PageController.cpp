/*
 * Supplies the shared base of the web pages. PageController::output calls buildHTML, which fills a
 * PageGenerator's contents with the page title and process name, lets the page's assign override
 * add its own values, and refuses a page the engine could not fully expand. PageContents wraps one
 * ctemplate dictionary for the pages. The free functions give the JSON content type and result
 * text, read SETTINGS values, and reject form values holding control or zero bytes.
 */
#include "web/PageController.h"

#include <ctemplate/template.h>

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/service/ServiceManager.h"
#include "web/Messages.h"
#include "web/PageGenerator.h"
#include "web/TextEscape.h"

namespace Norvane {
namespace CGI {

// Header lines for page output; buildHTML sets the HTML one before expanding.
const char kHtmlContentType[] = "Content-Type: text/html; charset=Shift_JIS";
const char kJsonContentType[] = "Content-Type: application/json; charset=Shift-JIS";
// Used for CGI_NAME when the service manager reports no process name.
const char kProcessName[] = "loomway.exe";

TemplateException::TemplateException(const std::string& message) : Norvane::Exception(message) {}

const char* TemplateException::getName() const noexcept { return "TemplateException"; }

// ---- PageContents ----

PageContents::PageContents(ctemplate::TemplateDictionary* contents) : _contents(contents) {}

void PageContents::setTemplateFile(const std::string& fileName) { _contents->SetFilename(fileName); }

void PageContents::setValue(const std::string& key, const std::string& value) {
    _contents->SetValue(key, value);
}

void PageContents::showSection(const std::string& sectionName) { _contents->ShowSection(sectionName); }

// Each call adds one new repeated row to the section with every pair set in it; an empty map still
// adds an empty row.
void PageContents::addSection(const std::string& sectionName,
                              const std::map<std::string, std::string>& values) {
    ctemplate::TemplateDictionary* row = _contents->AddSectionDictionary(sectionName);
    for (std::map<std::string, std::string>::const_iterator it = values.begin(); it != values.end(); ++it) {
        row->SetValue(it->first, it->second);
    }
}

// ---- PageController ----

PageController::PageController()
    : _adminOnly(false), _cgi(nullptr), _request(nullptr), _showLogout(true) {}

PageController::~PageController() {}

// The defaults do nothing or render; a page overrides execute for its work and assign for its
// template values.
void PageController::execute() {}

void PageController::output() { _body = buildHTML(); }

void PageController::assign(boost::shared_ptr<PageContents> /*contents*/) {}

std::string PageController::buildHTML() {
    Logger::trace("PageController::buildHTML()");
    PageGenerator generator;
    // The header is set before expansion, so it is HTML even when a TemplateException follows.
    _header = kHtmlContentType;
    boost::shared_ptr<PageContents> contents = generator.getContents();
    contents->setTitle(Message::pageTitle());
    contents->setValue("CGI_NAME", getCgiName());
    // assign runs after the title and CGI_NAME are set, so a page can set them again.
    assign(contents);
    generator.setShowLogout(_showLogout);
    std::string html = generator.output();
    if (!generator.expanded()) {
        // A page the engine could not finish (a template missing or unreadable) is never sent
        // as if it were whole.
        Logger::error("page template could not be expanded.");
        throw TemplateException(Message::pageUnavailable());
    }
    return html;
}

std::string PageController::getCgiName() const {
    std::string name = Norvane::Service::ServiceManager::instance().getProcessName();
    return name.empty() ? std::string(kProcessName) : name;
}

// ---- JSON and settings ----

std::string jsonContentType() { return kJsonContentType; }

std::string createJsonResult(const std::string& message) {
    // An empty message means success: an empty text gives {"status":"success"}, while "bad" gives
    // {"status":"error","message":"bad"}, the message escaped for JSON.
    if (message.empty()) return "{\"status\":\"success\"}";
    return "{\"status\":\"error\",\"message\":\"" + escapeJsonString(message) + "\"}";
}

std::string getSetting(const std::string& key) {
    // Always reads the SETTINGS section, through the system service.
    return Norvane::Service::ServiceManager::instance().systemService.getIniValue("SETTINGS", key);
}

void refuseControlBytes(const std::string& value, const std::string& message) {
    // A control byte as hasControlByte judges it throws the caller's message as
    // Norvane::Exception.
    if (hasControlByte(value)) throw Norvane::Exception(message);
}

void refuseZeroByte(const std::string& value, const std::string& message) {
    // Unlike refuseControlBytes, only a zero byte is refused here; tabs and line breaks pass.
    if (value.find('\0') != std::string::npos) throw Norvane::Exception(message);
}

}  // namespace CGI
}  // namespace Norvane
