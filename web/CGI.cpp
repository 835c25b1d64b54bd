/*
 * Runs one CGI request from start to finish. initialize sets the service paths and the logger and
 * parses the request, and _started records whether that worked. run then serves the request and
 * writes the answer. serve wraps serveRequest and turns any escaping exception into the error
 * page. serveRequest picks the login page, a logout, or a POST login before dispatch hands the
 * page to a controller. Header lines build up in _header and the page in _body, and outputResponse
 * writes both to _answerFd.
 */
#include "web/CGI.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/Path.h"
#include "foundation/StringUtil.h"
#include "foundation/platform/ExecutablePath.h"
#include "foundation/platform/RemoteModule.h"
#include "foundation/service/ServiceManager.h"
#include "web/Controller.h"
#include "web/Messages.h"
#include "web/TextEscape.h"
#include "web/page/Error.h"
#include "web/page/LoginPageController.h"

namespace {

// Cookie name written by sessionCookieHeader after each successful login.
const char kSessionCookieName[] = "sync_session";

// The page shown when not even the error page can be made (its template is missing or
// unreadable): the message in a plain Shift-JIS document.
std::string builtInErrorPage(const std::string& message) {
    return "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"Shift_JIS\">\n<title>" +
           Norvane::CGI::escapeHtml(Norvane::CGI::Message::pageTitle()) + "</title>\n</head>\n<body>\n<p>" +
           Norvane::CGI::escapeHtml(message) + "</p>\n</body>\n</html>";
}

// A text for the log naming an exception that is not the program's own.
std::string describeException(const std::exception& e) { return std::string("exception: ") + e.what(); }

}  // namespace

// Answers go to standard output, the CGI reply channel. While _pageTable is null, dispatch uses
// decideController's default table.
CGI::CGI()
    : _authenticator(Norvane::CGI::createAuthenticator()), _pageTable(nullptr), _started(false), _answerFd(STDOUT_FILENO) {}

CGI::~CGI() {}

void CGI::initialize(const std::string& programPath) {
    // An empty BodyReader tells the overload below to call the parameterless parse, which reads
    // the real process input.
    initialize(programPath, [](const char* name) -> const char* { return std::getenv(name); },
               Norvane::CGI::Request::BodyReader());
}

void CGI::initialize(const std::string& programPath,
                     const Norvane::CGI::Request::EnvironmentReader& environment,
                     const Norvane::CGI::Request::BodyReader& body) {
    // Reset first, so a repeated initialize that fails leaves the object not started, and
    // serveRequest then shows the error page.
    _started = false;
    try {
        const std::string basePath = platform::getBaseDirectory(programPath);
        Norvane::Service::ServiceManager& manager = Norvane::Service::ServiceManager::instance();
        manager.rootPath = basePath;
        manager.processName = Norvane::CGI::kProcessName;

        const std::string iniPath = getPath(PathType::INI_FILE);
        Logger::configure(iniPath, Norvane::CGI::kProcessName);
        Logger::trace("CGI::initialize()");
        Logger::debug("cgiFilePath: " + programPath);
        Logger::debug("basePath: " + basePath);
        Logger::debug("iniPath: " + iniPath);

        // When both readers are given, the request is parsed from them instead of from the process
        // environment and input.
        if (body) {
            _request.parse(environment, body);
        } else {
            _request.parse();
        }
        _started = true;
    } catch (const std::exception& e) {
        Logger::error("initialize failed: " + describeException(e));
    } catch (...) {
        Logger::error("initialize failed: unknown exception.");
    }
}

void CGI::run() {
    // serve catches everything, so outputResponse always runs, sending either the page or the
    // error page.
    serve();
    outputResponse();
}

void CGI::serve() {
    try {
        serveRequest();
    } catch (const Norvane::Exception& e) {
        Logger::error("page error: " + e._message);
        showErrorPage(e._message);
    } catch (const std::exception& e) {
        Logger::error("system error: " + describeException(e));
        showErrorPage(Norvane::CGI::Message::systemError());
    } catch (...) {
        Logger::error("system error: unknown exception.");
        showErrorPage(Norvane::CGI::Message::systemError());
    }
}

void CGI::serveRequest() {
    if (!_started) {
        showErrorPage(Norvane::CGI::Message::systemError());
        return;
    }
    if (_request.isRefused()) {
        Logger::error("request refused: " + _request.refusalReason());
        showErrorPage(Norvane::CGI::Message::badRequest());
        return;
    }

    bool authenticated = false;
    // Any failure while checking the session counts as not logged in. RemoteModuleError is the
    // exception: it goes up to serve and ends on the system error page.
    try {
        authenticated = _authenticator->isAuthenticated(*this);
    } catch (const RemoteModuleError&) {
        throw;  // a broken installation is no failed login: the error page
    } catch (...) {
        authenticated = false;
    }

    if (authenticated) {
        // Logout removes the stored session and clears the current one. With no session, or a
        // session id of 0, nothing is removed, but the login page is still shown.
        if (pickupPageParam() == "logout") {
            if (_currentSession && _currentSession->getId() != 0) {
                Norvane::Service::ServiceManager::instance().sessionService.remove(_currentSession->getId());
                _authenticator->clearSession(*this);
            }
            showLoginPage(std::string());
            return;
        }
        Logger::trace("palvex: authenticated.");
    } else if (_request.method() != "POST") {
        Logger::trace("palvex: not authenticated.");
        showLoginPage(std::string());
        return;
    } else {
        try {
            login();
        } catch (const RemoteModuleError&) {
            throw;
        } catch (...) {
            Logger::trace("palvex: authentication failed.");
            showLoginPage(Norvane::CGI::Message::loginFailed());
            return;
        }
        // After a successful login, the request goes on to dispatch just like an authenticated
        // one.
        Logger::trace("palvex: authentication succeeded.");
    }
    dispatch();
}

// Page "login" logs in from the request's parameters and lands administrators on "am" and everyone
// else on "cs". Any other page loads the session from the cookie, and an empty page gets the same
// default. A Norvane::Exception is shown here, while other exceptions go up to serve.
void CGI::dispatch() {
    try {
        std::string page = pickupPageParam();
        if (page == "login") {
            login();
            page = isAdministrator() ? "am" : "cs";
        } else {
            _authenticator->loadSession(*this);
        }
        if (page.empty()) {
            page = isAdministrator() ? "am" : "cs";
        }
        // A page table set on this object takes the place of the default table.
        boost::shared_ptr<Norvane::CGI::PageController> controller =
            _pageTable ? Norvane::CGI::Controller::decideController(page, *this, *_pageTable)
                       : Norvane::CGI::Controller::decideController(page, *this);
        runController(controller);
    } catch (const Norvane::Exception& e) {
        Logger::error("page error: " + e._message);
        showErrorPage(e._message);
    }
}

// GET reads the page from the query string and POST from the body. Any other method gives an empty
// string, which dispatch maps to the default page.
std::string CGI::pickupPageParam() const {
    Logger::trace("CGI::pickupPageParam()");
    std::string page;
    if (_request.method() == "GET") {
        page = _request.getParam("page");
    } else if (_request.method() == "POST") {
        page = _request.postParam("page");
    }
    Logger::debug("page: " + page);
    return page;
}

// uid and pass in the POST body take precedence. Otherwise both must be in the query string (the
// option menu link), or a Norvane::Exception carries a fixed message.
void CGI::login() {
    Logger::trace("CGI::login()");
    bool posted = true;
    if (!_request.hasPostParam("uid")) {
        Logger::debug("uid (POST) is not defined.");
        posted = false;
    }
    if (!_request.hasPostParam("pass")) {
        Logger::debug("pass (POST) is not defined.");
        posted = false;
    }
    if (posted) {
        Logger::trace("CGI::login() - post login");
        _authenticator->login(_request.postParam("uid"), *this, _request.postParam("pass"));
    } else {
        bool linked = true;
        if (!_request.hasGetParam("uid")) {
            Logger::error("uid is not defined.");
            linked = false;
        }
        if (!_request.hasGetParam("pass")) {
            Logger::error("pass is not defined.");
            linked = false;
        }
        if (!linked) {
            Logger::error("Login params is invalid.");
            // Static, so the MS932 conversion runs only once per process.
            static const std::string message = utf8ToMs932("ログイン情報が不足しています。");
            throw Norvane::Exception(message);
        }
        Logger::trace("CGI::login() - option menu login");
        _authenticator->login(_request.getParam("uid"), *this, _request.getParam("pass"));
    }
    if (!_currentSession) {
        // A login that leaves no session would send a cookie that names nothing.
        Logger::error("login left no session.");
        throw Norvane::Exception(Norvane::CGI::Message::systemError());
    }
    // The session is saved before the cookie is sent, so the id the browser gets names a stored
    // session. The Secure flag is added only over HTTPS.
    Norvane::Service::ServiceManager::instance().sessionService.save(*_currentSession);
    addHeader(sessionCookieHeader(_currentSession->getSessionId(), _request.isHttps()));
}

// The order matters: execute runs the page's logic, output builds the header and body, and only
// then are they read. The controller's header is appended after any cookie line that login already
// added.
void CGI::runController(boost::shared_ptr<Norvane::CGI::PageController> controller) {
    controller->setCgi(this);
    controller->setRequest(&_request);
    controller->execute();
    controller->output();
    addHeader(controller->getHeader());
    _body = controller->getBody();
}

void CGI::showLoginPage(const std::string& message) {
    boost::shared_ptr<Norvane::CGI::Page::LoginPageController> page(
        new Norvane::CGI::Page::LoginPageController(message));
    // Used when there is no session, so no logout link is offered.
    page->setShowLogout(false);
    try {
        runController(page);
    } catch (const Norvane::Exception& e) {
        Logger::error("page error: " + e._message);
        showErrorPage(e._message);
    }
}

void CGI::showErrorPage(const std::string& message) {
    // The error page replaces whatever page was under way; cookie lines already added stay.
    removeContentTypeLines();
    try {
        Norvane::CGI::Page::Error page(message);
        page.setCgi(this);
        page.setRequest(&_request);
        page.output();
        addHeader(page.getHeader());
        _body = page.getBody();
    } catch (...) {
        Logger::error("error page could not be built.");
        addHeader(Norvane::CGI::kHtmlContentType);
        _body = builtInErrorPage(message);
    }
}

// Example: "Set-Cookie: a\nContent-Type: text/html\n" becomes "Set-Cookie: a\n". The check is
// case-sensitive on the first 13 characters, so a "content-type:" line stays. A last line without
// a newline is kept or dropped whole.
void CGI::removeContentTypeLines() {
    std::string kept;
    std::string::size_type start = 0;
    while (start < _header.size()) {
        std::string::size_type end = _header.find('\n', start);
        std::string::size_type next = end == std::string::npos ? _header.size() : end + 1;
        std::string line = _header.substr(start, next - start);
        if (line.compare(0, 13, "Content-Type:") != 0) kept += line;
        start = next;
    }
    _header = kept;
}

// Each header line ends in a newline. responseText adds one more, giving the blank line between
// header and body, as in "Content-Type: x\n\nbody\n".
void CGI::addHeader(const std::string& line) { _header += line + "\n"; }

std::string CGI::responseText() const { return _header + "\n" + _body + "\n"; }

void CGI::outputResponse() {
    const std::string text = responseText();
    // Anything still buffered in stdout goes out before the raw write. The loop handles partial
    // writes and retries on EINTR.
    std::fflush(stdout);
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(_answerFd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the server went away: nobody is left to answer
        written += static_cast<std::size_t>(n);
    }
}

// Example: ("abc", true) gives "Set-Cookie: sync_session=abc; Path=/; HttpOnly; SameSite=Lax;
// Secure".
std::string CGI::sessionCookieHeader(const std::string& sessionId, bool secure) {
    std::string line = std::string("Set-Cookie: ") + kSessionCookieName + "=" + sessionId +
                       "; Path=/; HttpOnly; SameSite=Lax";
    if (secure) line += "; Secure";
    return line;
}

bool CGI::isAdministrator() const {
    // False when there is no current user.
    return _currentUser && _currentUser->getAuthority() == Norvane::DB::QuilbysUser::AUTHORITY_ADMINISTRATOR;
}
