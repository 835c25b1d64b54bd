#pragma once
// The front controller of the web program. One object per process, built by main: initialize
// takes the install tree from the program's own path, configures the logger and reads the
// request; run serves the request and writes the whole answer to standard output at the end:
//
//   [Set-Cookie: sync_session=<id>; Path=/; HttpOnly; SameSite=Lax[; Secure]]   (0 to 2 lines)
//   Content-Type: text/html; charset=Shift_JIS   (or application/json; charset=Shift-JIS)
//   <empty line>
//   <body>
//
// No status line and no Status, Location or Content-Length header: the web server supplies
// them. Every request ends with an answer: the login page, a page of the page table, or the
// error page. Failures outside the program's own exceptions are logged and shown as the error
// page with the generic system-error message; when even the error page cannot be made, a
// built-in page carries the message.
#include <boost/shared_ptr.hpp>
#include <string>

#include "foundation/db/QuilbysUser.h"
#include "foundation/db/Session.h"
#include "web/Authenticator.h"
#include "web/Controller.h"
#include "web/PageController.h"
#include "web/Request.h"

class CGI {
public:
    CGI();
    ~CGI();
    CGI(const CGI&) = delete;
    CGI& operator=(const CGI&) = delete;

    // Start-up from the program's own path (argv[0]): base directory, service manager, logger,
    // request from the process environment and standard input. Never throws: a failure is
    // logged where possible and makes run answer the error page.
    void initialize(const std::string& programPath);
    // The same with the request read from other sources (tests, benchmarks).
    void initialize(const std::string& programPath,
                    const Norvane::CGI::Request::EnvironmentReader& environment,
                    const Norvane::CGI::Request::BodyReader& body);

    // Serves the request and writes the answer (outputResponse). Never throws.
    void run();
    // Serves the request and builds the answer without writing it.
    void serve();

    // The page parameter: from the GET map for GET, the POST map for POST, else empty.
    std::string pickupPageParam() const;

    // Logs in from the request's uid and pass (POST map first, then GET map) and adds the
    // session cookie line. Throws Norvane::Exception "ログイン情報が不足しています。" when
    // neither map holds both, and whatever the login throws.
    void login();

    // Runs a page controller and takes over its header line and body.
    void runController(boost::shared_ptr<Norvane::CGI::PageController> controller);

    // Appends a header line (a line feed is added).
    void addHeader(const std::string& line);
    // Writes the answer once, to standard output or to the descriptor set below.
    void outputResponse();
    // Where outputResponse writes (standard output unless set). The entry point keeps the
    // answer apart from anything else written to standard output (the logger's echo).
    void setAnswerDescriptor(int fd) { _answerFd = fd; }
    // The answer: header text, an empty line, the body, a line feed.
    std::string responseText() const;

    // The session cookie line for a session id (with "; Secure" when `secure`).
    static std::string sessionCookieHeader(const std::string& sessionId, bool secure);

    // ---- state used by the login and the pages ----
    const Norvane::CGI::Request& getRequest() const { return _request; }
    boost::shared_ptr<Norvane::DB::Session> getCurrentSession() const { return _currentSession; }
    void setCurrentSession(boost::shared_ptr<Norvane::DB::Session> session) { _currentSession = session; }
    boost::shared_ptr<Norvane::DB::QuilbysUser> getCurrentUser() const { return _currentUser; }
    void setCurrentUser(boost::shared_ptr<Norvane::DB::QuilbysUser> user) { _currentUser = user; }
    // True when the current user's authority is 2.
    bool isAdministrator() const;
    const std::string& getHeader() const { return _header; }
    const std::string& getBody() const { return _body; }

    // The login implementation (replaced by tests).
    void setAuthenticator(boost::shared_ptr<Norvane::CGI::Authenticator> authenticator) {
        _authenticator = authenticator;
    }
    // The page table the dispatch uses (tests); nullptr means the program's own.
    void setPageTable(const std::vector<Norvane::CGI::PageEntry>* table) { _pageTable = table; }

private:
    void serveRequest();
    void dispatch();
    void showLoginPage(const std::string& message);
    void showErrorPage(const std::string& message);
    void removeContentTypeLines();

    boost::shared_ptr<Norvane::DB::Session> _currentSession;
    boost::shared_ptr<Norvane::DB::QuilbysUser> _currentUser;
    Norvane::CGI::Request _request;
    std::string _header;
    std::string _body;

    boost::shared_ptr<Norvane::CGI::Authenticator> _authenticator;
    const std::vector<Norvane::CGI::PageEntry>* _pageTable;
    bool _started;  // initialize completed
    int _answerFd;
};
