#pragma once
// The page framework: the base class of the page controllers, what a page fills into its part
// of the HTML page (PageContents), the JSON answer helpers and the settings getter of the pages.
//
// A page controller is made by the dispatch, gets the front controller and the request, runs
// execute (act on the request) and output (make the answer), and hands over its one header
// line and its body. The base output makes the HTML page: the outer template
// loomway_html.tpl with the page's part included through CONTENTS, which the page fills in
// assign.
//
// Every value set into a template is plain Shift-JIS text that the templates escape for HTML
// ({{NAME:h}}); only values that are HTML themselves (the page bar) are set unescaped and the
// templates show them as they are.
#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

#include "foundation/Exception.h"

class CGI;

namespace ctemplate {
class TemplateDictionary;
}

namespace Norvane {
namespace CGI {

class Request;

// Header line of HTML answers and of JSON answers.
extern const char kHtmlContentType[];  // "Content-Type: text/html; charset=Shift_JIS"
extern const char kJsonContentType[];  // "Content-Type: application/json; charset=Shift-JIS"

// The process name, "loomway.exe": the name in links and the form action.
extern const char kProcessName[];

// A page template that could not be expanded (missing, unreadable, malformed). Carries the
// message the user sees; the front controller shows a built-in page when even the error page
// cannot be expanded.
class TemplateException : public Norvane::Exception {
public:
    explicit TemplateException(const std::string& message);
    const char* getName() const noexcept override;
};

// What a page fills in its assign step: the CONTENTS include dictionary (owned by the page
// generator's root dictionary) and the page title.
class PageContents {
public:
    explicit PageContents(ctemplate::TemplateDictionary* contents);

    // The template file of the page's part (a file name in the page directory).
    void setTemplateFile(const std::string& fileName);
    // Sets a template variable.
    void setValue(const std::string& key, const std::string& value);
    // Shows a section once.
    void showSection(const std::string& sectionName);
    // Adds one instance of a section and sets each key of `values` in it (one row of a list).
    void addSection(const std::string& sectionName, const std::map<std::string, std::string>& values);

    // The CONTENTS dictionary itself, for what the helpers above do not cover.
    ctemplate::TemplateDictionary* dictionary() { return _contents; }

    const std::string& getTitle() const { return _title; }
    void setTitle(const std::string& title) { _title = title; }

private:
    ctemplate::TemplateDictionary* _contents;
    std::string _title;
};

class PageController {
public:
    PageController();
    virtual ~PageController();
    PageController(const PageController&) = delete;
    PageController& operator=(const PageController&) = delete;

    // Acts on the request. The base does nothing.
    virtual void execute();
    // Makes the answer. The base sets the header to the HTML content type and the body to
    // buildHTML.
    virtual void output();
    // Fills the page's part of the HTML page. The base does nothing.
    virtual void assign(boost::shared_ptr<PageContents> contents);

    // The HTML page of this controller: the outer page with the title "カレンダー同期",
    // CGI_NAME and the logout button (when shown), and the page's own part from assign.
    // Throws TemplateException when the templates cannot be expanded.
    std::string buildHTML();

    // The process name, "loomway.exe".
    std::string getCgiName() const;

    // Set by the front controller before execute.
    void setCgi(::CGI* cgi) { _cgi = cgi; }
    void setRequest(const Request* request) { _request = request; }

    bool isAdminOnly() const { return _adminOnly; }
    bool getShowLogout() const { return _showLogout; }
    void setShowLogout(bool showLogout) { _showLogout = showLogout; }
    const std::string& getErrorMessage() const { return _errorMessage; }
    void setErrorMessage(const std::string& message) { _errorMessage = message; }
    const std::string& getHeader() const { return _header; }
    const std::string& getBody() const { return _body; }

protected:
    bool _adminOnly;
    ::CGI* _cgi;
    const Request* _request;
    std::string _header;
    std::string _body;
    std::string _errorMessage;
    bool _showLogout;
};

// "Content-Type: application/json; charset=Shift-JIS".
std::string jsonContentType();

// The JSON result answer: {"status":"success"} for an empty message, otherwise
// {"status":"error","message":"..."} with the Shift-JIS message escaped by characters.
std::string createJsonResult(const std::string& message);

// The value of `key` in section SETTINGS of the settings file; empty when the file or the key
// is missing. Callers apply their own defaults.
std::string getSetting(const std::string& key);

// Checks of a posted setting before anything is stored; `message` names the field.
// A one-line value (an address, an account, a host name) holding a control byte (below 0x20,
// or DEL) throws Norvane::Exception with `message`: such a value would not read back as one
// line in the form or in the mail and calendar protocols.
void refuseControlBytes(const std::string& value, const std::string& message);
// A password may hold any printable byte, but not a zero byte: it throws the same way.
void refuseZeroByte(const std::string& value, const std::string& message);

}  // namespace CGI
}  // namespace Norvane
