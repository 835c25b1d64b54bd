#include "groupware/VeltLocalSession.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Pipe.h>
#include <Poco/Process.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/SecretMask.h"
#include "foundation/StringUtil.h"
#include "foundation/platform/IgnoreSigpipe.h"
#include "foundation/service/ServiceManager.h"
#include "groupware/PalvexAPIBaseResponse.h"
#include "groupware/PalvexAPITexts.h"

namespace Norvane {
namespace API {

namespace {

const std::string& noCgiNameText() {
    static const std::string text = utf8ToMs932("アクセス先のCGI名を正常に取得できませんでした。");
    return text;
}

const std::string& badOutputText() {
    static const std::string text = utf8ToMs932("Palvex Office からレスポンスを正常に取得できませんでした。");
    return text;
}

// The limit of one run when the session's timeout sets none (0 or less).
constexpr std::chrono::seconds kUnlimitedRun(300);
// The pause between two looks at a program that has closed its output but not yet ended.
constexpr std::chrono::milliseconds kReapPause(10);
constexpr std::size_t kChunk = 4096;

enum class ExchangeEnd { COMPLETE, TIMED_OUT, TOO_LARGE };

// Writes `input` to the program's standard input and reads its standard output and standard
// error to their ends, all at once, so that no pipe can fill up and stall the program or us.
// Stops early when `end` passes or the output grows past the largest answer that is read.
ExchangeEnd exchange(Poco::Pipe& in, Poco::Pipe& out, Poco::Pipe& err, const std::string& input, std::string& output,
                     std::string& errors, std::chrono::steady_clock::time_point end) {
    // A program that ends without reading its whole input must not take the web program down.
    platform::IgnoreSigpipe sigpipeGuard;
    const int inFd = in.writeHandle();
    const int outFd = out.readHandle();
    const int errFd = err.readHandle();
    bool inOpen = true;
    bool outOpen = true;
    bool errOpen = true;
    std::size_t written = 0;

    const int flags = fcntl(inFd, F_GETFL);
    if (flags == -1 || fcntl(inFd, F_SETFL, flags | O_NONBLOCK) == -1) {
        throw Poco::SystemException("cannot configure the input pipe", std::strerror(errno), errno);
    }
    if (input.empty()) {
        in.close(Poco::Pipe::CLOSE_WRITE);
        inOpen = false;
    }

    char buffer[kChunk];
    while (inOpen || outOpen || errOpen) {
        struct pollfd fds[3];
        nfds_t count = 0;
        int inIndex = -1, outIndex = -1, errIndex = -1;
        if (inOpen) {
            inIndex = static_cast<int>(count);
            fds[count++] = {inFd, POLLOUT, 0};
        }
        if (outOpen) {
            outIndex = static_cast<int>(count);
            fds[count++] = {outFd, POLLIN, 0};
        }
        if (errOpen) {
            errIndex = static_cast<int>(count);
            fds[count++] = {errFd, POLLIN, 0};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ExchangeEnd::TIMED_OUT;
        const int ready = poll(fds, count, static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX)));
        if (ready == -1) {
            if (errno == EINTR) continue;
            throw Poco::SystemException("cannot wait for the CGI program", std::strerror(errno), errno);
        }
        if (ready == 0) continue;  // the time check above ends the run

        if (inIndex >= 0 && fds[inIndex].revents != 0) {
            const std::size_t size = std::min(kChunk, input.size() - written);
            const ssize_t n = ::write(inFd, input.data() + written, size);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            } else if (n == -1 && errno != EAGAIN && errno != EINTR) {
                // The program no longer reads its input (EPIPE): what it wrote is still read.
                written = input.size();
            }
            if (written >= input.size()) {
                in.close(Poco::Pipe::CLOSE_WRITE);
                inOpen = false;
            }
        }
        const struct {
            int index;
            int fd;
            bool* open;
            std::string* text;
        } readers[] = {{outIndex, outFd, &outOpen, &output}, {errIndex, errFd, &errOpen, &errors}};
        for (const auto& reader : readers) {
            if (reader.index < 0 || fds[reader.index].revents == 0) continue;
            const ssize_t n = ::read(reader.fd, buffer, sizeof buffer);
            if (n > 0) {
                reader.text->append(buffer, static_cast<std::size_t>(n));
                if (reader.text->size() > PalvexAPIBaseResponse::kMaxAnswerBytes) return ExchangeEnd::TOO_LARGE;
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                *reader.open = false;
            }
        }
    }
    out.close(Poco::Pipe::CLOSE_READ);
    err.close(Poco::Pipe::CLOSE_READ);
    return ExchangeEnd::COMPLETE;
}

// A started program, which is always waited for: it may run until `end`; a program that is
// still running then (or when the run fails) is killed (SIGKILL) and reaped, so that it
// neither runs on nor stays behind as a zombie.
class RunningProgram {
public:
    explicit RunningProgram(const Poco::ProcessHandle& handle) : _handle(handle) {}
    ~RunningProgram() {
        if (!_reaped) kill();
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Waits for the program to end until `end`; kills it then. True when it ended by itself.
    bool finish(std::chrono::steady_clock::time_point end) {
        for (;;) {
            try {
                if (Poco::Process::tryWait(_handle) != -1) {
                    _reaped = true;
                    return true;
                }
            } catch (const Poco::Exception&) {
                _reaped = true;  // not a child of ours any more: nothing to reap
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_for(kReapPause);
        }
        kill();
        return false;
    }

    void kill() {
        if (_reaped) return;
        try {
            Poco::Process::kill(_handle);
        } catch (const Poco::Exception&) {
        }
        try {
            Poco::Process::wait(_handle);
        } catch (const Poco::Exception&) {
        }
        _reaped = true;
    }

private:
    Poco::ProcessHandle _handle;
    bool _reaped = false;
};

}  // namespace

VeltLocalSession::VeltLocalSession() = default;

VeltLocalSession::~VeltLocalSession() = default;

std::ostream& VeltLocalSession::sendRequest(Poco::Net::HTTPRequest& request) {
    _responseStream.reset();
    _method = request.getMethod();
    _uri = request.getURI();
    _requestContentType = request.getContentType();
    if (_requestContentType == Poco::Net::HTTPMessage::UNKNOWN_CONTENT_TYPE) _requestContentType.clear();

    Poco::Net::NameValueCollection cookies;
    request.getCookies(cookies);
    _cookie.clear();
    for (const auto& cookie : cookies) _cookie += cookie.first + "=" + cookie.second + "; ";

    _requestStream = std::make_shared<std::ostringstream>();
    return *_requestStream;
}

std::istream& VeltLocalSession::receiveResponse(Poco::Net::HTTPResponse& response) {
    runCgi();
    _requestStream.reset();
    response.setStatus(_status);  // an empty status (the program did not run) throws SyntaxException
    response.setReason(_reason);
    response.setContentType(_contentType);
    _responseStream = std::make_shared<std::istringstream>(_body);
    return *_responseStream;
}

void VeltLocalSession::runCgi() {
    const std::string body = _requestStream ? _requestStream->str() : std::string();

    const std::string name = getCgiFileName(_uri);
    Logger::debug("cgi file name: " + name);
    const std::size_t question = name.find('?');
    const std::string file = name.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : name.substr(question + 1);

    const std::string root = Service::ServiceManager::instance().getRootPath();
    std::string path = root;
    if (!path.empty() && path.back() != '/') path += '/';
    path += file;
    Logger::debug("cgi path: " + path);

    Poco::Process::Env env;
    env["REQUEST_METHOD"] = _method;
    env["CONTENT_LENGTH"] = std::to_string(body.size());
    env["CONTENT_TYPE"] = _requestContentType;
    env["QUERY_STRING"] = query;
    env["HTTP_COOKIE"] = _cookie;

    // The whole run, from the start to the program's end, within the session's timeout.
    const long long limitMs = getTimeout().totalMilliseconds();
    const std::chrono::milliseconds limit =
        limitMs > 0 ? std::chrono::milliseconds(limitMs) : std::chrono::milliseconds(kUnlimitedRun);
    const std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + limit;

    std::string output;
    std::string errors;
    try {
        // A program file that is missing or cannot be run is found here: a started child
        // would only fail after the fork, leaving no trace of the reason.
        Poco::File program(path);
        if (file.empty() || file == "." || file == ".." || !program.exists() || !program.isFile() ||
            !program.canExecute()) {
            throw Poco::FileNotFoundException("CGI program not found or not executable", path);
        }
        Poco::Pipe in;
        Poco::Pipe out;
        Poco::Pipe err;
        RunningProgram running(Poco::Process::launch(path, Poco::Process::Args(), root, &in, &out, &err, env));
        const ExchangeEnd exchangeEnd = exchange(in, out, err, body, output, errors, end);
        if (exchangeEnd == ExchangeEnd::TOO_LARGE) {
            running.kill();
            Logger::error("error: " + palvexTexts().answerTooLarge);
            throw Norvane::Exception(palvexTexts().answerTooLarge);
        }
        if (exchangeEnd == ExchangeEnd::COMPLETE && !running.finish(end)) {
            // It answered in full but did not end: the answer stands, the program goes.
            Logger::warn(formatString("the CGI program did not end within %d seconds and was killed",
                                      static_cast<int>(limit.count() / 1000)));
        }
        if (exchangeEnd == ExchangeEnd::TIMED_OUT) {
            running.kill();
            throw Poco::TimeoutException(formatString("the CGI program did not end within %d seconds and was killed",
                                                      static_cast<int>(limit.count() / 1000)),
                                         path);
        }
    } catch (const Poco::TimeoutException& e) {
        // No answer to read: the exchange fails as a timeout of the groupware.
        Logger::error("error: " + e.displayText());
        throw;
    } catch (const Poco::Exception& e) {
        Logger::error("error: " + e.displayText());
        return;
    }

    // The program got the request body, which carries the account's password: what it says
    // back is logged without it (its status line's reason is masked where it is logged).
    if (Logger::enabled(Logger::LEVEL_DEBUG)) {
        Logger::debug("response message: " + maskedShiftJis(output));
    }
    if (!errors.empty()) Logger::warn("error message: " + maskedShiftJis(errors));
    parseCgiOutput(output);
}

std::string VeltLocalSession::getCgiFileName(const std::string& uri) {
    const std::size_t slash = uri.rfind('/');
    if (slash == std::string::npos || slash + 1 == uri.size()) {
        Logger::error(noCgiNameText());
        throw Norvane::NorvaneException(noCgiNameText());
    }
    return uri.substr(slash + 1);
}

void VeltLocalSession::parseCgiOutput(const std::string& output) {
    // The header block ends at the first empty line, as CGI defines it; a body that holds
    // empty lines of its own stays whole.
    std::size_t headerEnd = std::string::npos;
    std::size_t bodyStart = std::string::npos;
    for (std::size_t i = output.find('\n'); i != std::string::npos; i = output.find('\n', i + 1)) {
        if (i + 1 < output.size() && output[i + 1] == '\n') {
            headerEnd = i + 1;
            bodyStart = i + 2;
            break;
        }
        if (i + 2 < output.size() && output[i + 1] == '\r' && output[i + 2] == '\n') {
            headerEnd = i + 1;
            bodyStart = i + 3;
            break;
        }
    }
    if (headerEnd == std::string::npos) {
        Logger::error(badOutputText());
        throw Norvane::NorvaneException(badOutputText());
    }
    const std::string header = output.substr(0, headerEnd);
    parseStatus(header);
    parseContentType(header);
    _body = output.substr(bodyStart);
}

namespace {

// The value of the first header line "<name>: value\r\n" of `header`; false when there is none.
bool headerValue(const std::string& header, const std::string& name, std::string& value) {
    const std::string prefix = name + ": ";
    std::size_t lineStart = 0;
    while (lineStart < header.size()) {
        const std::size_t lineEnd = header.find("\r\n", lineStart);
        if (lineEnd == std::string::npos) return false;
        // A line ended by a bare LF is not a header line of this form: skip it.
        const std::size_t bareLf = header.find('\n', lineStart);
        if (bareLf < lineEnd) {
            lineStart = bareLf + 1;
            continue;
        }
        if (header.compare(lineStart, prefix.size(), prefix) == 0) {
            value = header.substr(lineStart + prefix.size(), lineEnd - lineStart - prefix.size());
            return true;
        }
        lineStart = lineEnd + 2;
    }
    return false;
}

}  // namespace

void VeltLocalSession::parseStatus(const std::string& header) {
    _status = "200";
    _reason.clear();
    std::string value;
    if (!headerValue(header, "Status", value)) return;
    if (value.size() < 4 || value[3] != ' ') return;
    for (int i = 0; i < 3; ++i) {
        if (value[static_cast<std::size_t>(i)] < '0' || value[static_cast<std::size_t>(i)] > '9') return;
    }
    _status = value.substr(0, 3);
    _reason = value.substr(4);
}

void VeltLocalSession::parseContentType(const std::string& header) {
    _contentType.clear();
    std::string value;
    if (headerValue(header, "Content-Type", value)) _contentType = value;
}

}  // namespace API
}  // namespace Norvane
