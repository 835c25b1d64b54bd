#pragma once
// Runs the built web program the way the web server does, for tests: lays out a temporary
// install tree (with the layout tool loomsync-layout), puts the program into it as
// loomway.exe, and execs it with a CGI environment, the request body on standard input and a
// timeout. The answer is split into header lines and body.
//
//   testsupport::CgiRunner cgi;                       // fresh install tree
//   testsupport::CgiAnswer a = cgi.run(testsupport::CgiRequest::get("page=cs"));
//   a.exitCode            -> 0
//   a.headers             -> {"Content-Type: text/html; charset=Shift_JIS"}
//   a.body                -> "<!DOCTYPE html>..."
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace testsupport {

struct CgiRequest {
    // The CGI environment of the program, exactly (nothing else is passed but PATH, TZ and
    // the sanitizer options of the test process). Erase a key to leave the variable unset.
    std::map<std::string, std::string> env;
    // Written to the program's standard input, which is closed afterwards.
    std::string body;
    // Milliseconds until the program is killed.
    int timeoutMs = 60000;  // a guard against hangs, generous for a loaded machine

    // A GET with the query (REQUEST_METHOD, QUERY_STRING, HTTP_HOST, SCRIPT_NAME, ...).
    static CgiRequest get(const std::string& query = std::string());
    // A POST of a form body with CONTENT_LENGTH = body size and CONTENT_TYPE
    // application/x-www-form-urlencoded. QUERY_STRING is `query`.
    static CgiRequest post(const std::string& body, const std::string& query = std::string());
    // Sets HTTP_COOKIE.
    CgiRequest& cookie(const std::string& cookieText);
    // Sets any variable.
    CgiRequest& set(const std::string& name, const std::string& value);
    // Unsets a variable.
    CgiRequest& unset(const std::string& name);
};

struct CgiAnswer {
    int exitCode = -1;      // exit status; -1 when the program did not exit normally
    int signal = 0;         // the signal that ended it, 0 when none
    bool timedOut = false;  // killed after the timeout
    std::string output;     // all of standard output
    std::string errors;     // all of standard error
    bool hasEmptyLine = false;         // the output holds the empty line ending the header
    std::vector<std::string> headers;  // header lines without their line feeds
    std::string body;                  // everything after the empty line

    // Values of the header lines with that name (case-insensitive), in order.
    std::vector<std::string> headerValues(const std::string& name) const;
    // The first value, or an empty text.
    std::string header(const std::string& name) const;
};

struct CgiRunnerOptions {
    // empty: $LOOMWAY_PROGRAM, else <build>/web/loomway found upwards from the test program
    std::string program;
    // empty: $LOOMSYNC_LAYOUT_PROGRAM, else <build>/deploy/loomsync-layout
    std::string layoutProgram;
    std::vector<std::string> layoutArguments;  // more options for the layout tool
    std::string logLevel = "TRACE";            // LOG_LEVEL of the new settings file
    bool layOut = true;  // false: an empty directory with the program only (no install tree)
};

class CgiRunner {
public:
    explicit CgiRunner(CgiRunnerOptions options = CgiRunnerOptions());
    CgiRunner(const CgiRunner&) = delete;
    CgiRunner& operator=(const CgiRunner&) = delete;

    // The directory that holds loomway.exe, and the program path inside it.
    const std::string& appDir() const { return _appDir; }
    std::string programPath() const { return _appDir + "/loomway.exe"; }
    // The install tree below it.
    std::string productDir() const { return _appDir + "/loomsync"; }
    std::string settingsPath() const { return productDir() + "/bin/loomsync.ini"; }
    std::string pageDir() const { return productDir() + "/page"; }
    std::string logPath() const { return productDir() + "/bin/loomway.log"; }

    // Sets KEY=value in section SETTINGS of the settings file, replacing the key's line when
    // there is one.
    void setSetting(const std::string& key, const std::string& value) const;

    // Runs the program once with argv[0] = programPath(), from the working directory
    // appDir() (as lighttpd runs CGI programs).
    CgiAnswer run(const CgiRequest& request) const;
    // The same with another argv[0] (the program is still the one in the tree) and working
    // directory.
    CgiAnswer run(const CgiRequest& request, const std::string& argv0, const std::string& workDir) const;

    // The built program and layout tool this runner uses.
    static std::string defaultProgram();
    static std::string defaultLayoutProgram();

private:
    TempDir _dir;
    std::string _appDir;
    std::string _program;
};

// Runs `program` with the arguments `argv` (argv[0] included) and exactly the environment
// `env`, feeding `input` on standard input and collecting both outputs until it exits or
// `timeoutMs` passes (then it is killed).
CgiAnswer runProcess(const std::string& program, const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env, const std::string& input, int timeoutMs,
                     const std::string& workDir = std::string());
// The same with argv[0] as the program.
CgiAnswer runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                     const std::string& input, int timeoutMs, const std::string& workDir = std::string());

// Splits a CGI answer (header lines, an empty line, the body) into `answer`.
void splitCgiOutput(const std::string& output, CgiAnswer& answer);

}  // namespace testsupport
