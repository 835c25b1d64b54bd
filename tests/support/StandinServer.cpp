#include "tests/support/StandinServer.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/StreamCopier.h>
#include <picojson.h>

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

// `posix_spawn` is given this, so each child gets the test process's own environment.
extern char** environ;

namespace fs = boost::filesystem;

namespace testsupport {

namespace {

// Runs a program with arguments, standard output to /dev/null (and standard error to
// `errorFile` when given); returns its pid.
int spawn(const std::vector<std::string>& args, const std::string& errorFile = std::string()) {
    // The pointers point into `args`, which the caller keeps alive until `posix_spawn` has
    // returned; the const_cast only meets the C signature.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The file is created or truncated with mode 0600. Without `errorFile` the child writes its
    // error messages to the test's own standard error.
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // `posix_spawn` reports failure through its return value, not `errno`, so `rc` goes to
    // strerror.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// A missing or unreadable file yields an empty text, which leaves the error message without detail
// but does not throw.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program to its end, its messages kept in `errorFile`; throws with them when it fails.
void run(const std::vector<std::string>& args, const std::string& errorFile) {
    int pid = spawn(args, errorFile);
    int status = 0;
    // The wait is retried when a signal interrupts it, so the status belongs to the finished
    // child.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal also counts as failed. The message holds the command line and
    // whatever the child wrote to `errorFile`.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        throw std::runtime_error("command failed: " + line + "\n" + readAll(errorFile));
    }
}

std::string lower(std::string s) {
    // The cast to unsigned char keeps bytes above 0x7F out of tolower's undefined negative range.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only members whose value is a string are kept; numbers, lists and nested objects are dropped,
// and a non-object gives an empty map.
std::map<std::string, std::string> textMap(const picojson::value& v) {
    std::map<std::string, std::string> out;
    if (!v.is<picojson::object>()) return out;
    for (const auto& kv : v.get<picojson::object>())
        if (kv.second.is<std::string>()) out[kv.first] = kv.second.get<std::string>();
    return out;
}

std::string text(const picojson::object& o, const std::string& key) {
    auto it = o.find(key);
    // Answers an empty text both when the key is absent and when its value is not a string.
    return it != o.end() && it->second.is<std::string>() ? it->second.get<std::string>() : std::string();
}

picojson::array parseArray(const std::string& body) {
    picojson::value v;
    std::string err = picojson::parse(v, body);
    if (!err.empty() || !v.is<picojson::array>()) throw std::runtime_error("stand-in answered no JSON list: " + body);
    return v.get<picojson::array>();
}

// `extra` is taken by value, and "action" and "count" overwrite any keys of those names in it.
// Example: queueFault("19108") yields an object with action "fault", count 1 and code "19108". It
// has no soap_action member, so the rule applies to any request.
std::string ruleCommand(const std::string& action, int count, const std::string& soapAction,
                        picojson::object extra = picojson::object()) {
    extra["action"] = picojson::value(action);
    extra["count"] = picojson::value(static_cast<double>(count));
    if (!soapAction.empty()) extra["soap_action"] = picojson::value(soapAction);
    return picojson::value(extra).serialize();
}

}  // namespace

std::string StandinRequest::header(const std::string& name) const {
    // A linear scan over lower-cased names, and the first match wins. The map is keyed by names as
    // sent, so "Content-Type" and "content-type" can both be present.
    for (const auto& h : headers)
        if (lower(h.first) == lower(name)) return h.second;
    return std::string();
}

std::string StandinServer::defaultProgram() {
    return findBuildProgram("PALVEX_STANDIN", "standin/palvex-standin");
}

std::string StandinServer::demoDataFile() {
    // The build copies the demo data beside the program.
    return (fs::path(defaultProgram()).parent_path() / "demo-data.json").string();
}

StandinServer::StandinServer(StandinOptions options)
    : _options(std::move(options)), _process("palvex-standin") {
    // The defaults are filled in before the existence check, and the check throws before anything
    // is started.
    if (_options.program.empty()) _options.program = defaultProgram();
    if (_options.dataFile.empty()) _options.dataFile = demoDataFile();
    if (!fs::exists(_options.program))
        throw std::runtime_error("stand-in program not found: " + _options.program + " (build palvex-standin)");

    const std::string portFile = _process.portFile();

    std::vector<std::string> args{_options.program, "--data", _options.dataFile, "--port", "0", "--port-file", portFile};
    if (_options.generateUsers > 0) args.insert(args.end(), {"--generate-users", std::to_string(_options.generateUsers)});
    // `keyFile` is passed whenever `certFile` is set, even if it is empty; `secure()` looks at
    // `certFile` alone.
    if (!_options.certFile.empty()) args.insert(args.end(), {"--cert", _options.certFile, "--key", _options.keyFile});
    if (!_options.basicAuth.empty()) args.insert(args.end(), {"--basic-auth", _options.basicAuth});
    if (!_options.basePath.empty()) args.insert(args.end(), {"--base-path", _options.basePath});
    if (!_options.namespaceHost.empty()) args.insert(args.end(), {"--namespace-host", _options.namespaceHost});
    if (_options.verbose) args.push_back("--verbose");

    _process.start(args);
    // `_port` must be set before the health request, because `get` connects to `_port`.
    _port = _process.port();
    HttpAnswer health = get("/_standin/health");
    if (health.status != 200) throw std::runtime_error("palvex-standin does not answer: " + health.body);
}

StandinServer::~StandinServer() = default;

std::string StandinServer::baseUrl() const {
    return std::string(secure() ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port);
}

std::string StandinServer::soapTarget(const std::string& page) const {
    // `basePath` replaces "/scripts/pvtev" as a whole. Example: basePath "/gw" and page "PApiBase"
    // give "/gw/tev.exe?page=PApiBase". `page` is inserted without escaping.
    return (_options.basePath.empty() ? std::string("/scripts/pvtev") : _options.basePath) + "/tev.exe?page=" + page;
}

namespace {

HttpAnswer exchange(bool secure, int port, const std::string& method, const std::string& target,
                    const std::string* body, const std::vector<std::pair<std::string, std::string>>& headers) {
    // Each call opens its own session, so no connection is reused between exchanges.
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (secure) {
        // The static initialiser calls initializeSSL once per test process, on the first secure
        // exchange.
        static const bool sslReady = (Poco::Net::initializeSSL(), true);
        (void)sslReady;
        Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::CLIENT_USE, "", "", "", Poco::Net::Context::VERIFY_NONE, 9,
                                   false, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
        session.reset(new Poco::Net::HTTPSClientSession("127.0.0.1", static_cast<Poco::UInt16>(port), context));
    } else {
        session.reset(new Poco::Net::HTTPClientSession("127.0.0.1", static_cast<Poco::UInt16>(port)));
    }
    // Sixty seconds, long enough for a queued delay to play out before the session times out.
    session->setTimeout(Poco::Timespan(60, 0));
    Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& h : headers) request.set(h.first, h.second);
    // A GET gets no Content-Length; a POST declares the exact body size before the body is
    // streamed.
    if (body) request.setContentLength(static_cast<std::streamsize>(body->size()));
    std::ostream& out = session->sendRequest(request);
    if (body) out << *body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session->receiveResponse(response);
    HttpAnswer answer;
    // Any status is returned as it is; only transport errors from Poco escape as exceptions.
    answer.status = response.getStatus();
    answer.reason = response.getReason();
    answer.contentType = response.getContentType();
    Poco::StreamCopier::copyToString(in, answer.body);
    return answer;
}

}  // namespace

HttpAnswer StandinServer::post(const std::string& target, const std::string& body,
                               const std::vector<std::pair<std::string, std::string>>& headers) const {
    return exchange(secure(), _port, Poco::Net::HTTPRequest::HTTP_POST, target, &body, headers);
}

HttpAnswer StandinServer::get(const std::string& target) const {
    return exchange(secure(), _port, Poco::Net::HTTPRequest::HTTP_GET, target, nullptr, {});
}

void StandinServer::control(const std::string& jsonCommand) const {
    HttpAnswer a = post("/_standin/control", jsonCommand, {{"Content-Type", "application/json"}});
    if (a.status != 200) throw std::runtime_error("stand-in refused control command " + jsonCommand + ": " + a.body);
}

void StandinServer::queueFault(const std::string& code, int count, const std::string& soapAction,
                               const std::string& diagnosis) {
    picojson::object o;
    o["code"] = picojson::value(code);
    if (!diagnosis.empty()) o["diagnosis"] = picojson::value(diagnosis);
    control(ruleCommand("fault", count, soapAction, o));
}

void StandinServer::queueHttpStatus(int status, int count, const std::string& soapAction,
                                    const std::string& faultCode) {
    picojson::object o;
    // JSON numbers are doubles in picojson, hence the cast, as for "count" and "ms".
    o["status"] = picojson::value(static_cast<double>(status));
    if (!faultCode.empty()) o["code"] = picojson::value(faultCode);
    control(ruleCommand("http_status", count, soapAction, o));
}

void StandinServer::queueMalformed(int count, const std::string& soapAction) {
    control(ruleCommand("malformed", count, soapAction));
}

void StandinServer::queueDelay(long milliseconds, int count, const std::string& soapAction) {
    picojson::object o;
    o["ms"] = picojson::value(static_cast<double>(milliseconds));
    control(ruleCommand("delay", count, soapAction, o));
}

void StandinServer::queueClose(int count, const std::string& soapAction) {
    control(ruleCommand("close", count, soapAction));
}

void StandinServer::setPassword(const std::string& loginName, const std::string& password) {
    picojson::object o;
    // Built by hand rather than through `ruleCommand`, because it has no count and no SOAP action.
    o["action"] = picojson::value("set_password");
    o["login_name"] = picojson::value(loginName);
    o["password"] = picojson::value(password);
    control(picojson::value(o).serialize());
}

void StandinServer::clearRequests() { control("{\"action\":\"clear_requests\"}"); }

void StandinServer::reset() { control("{\"action\":\"reset\"}"); }

std::vector<StandinRequest> StandinServer::requests() const {
    HttpAnswer a = get("/_standin/requests");
    std::vector<StandinRequest> out;
    // Throws when the answer is not a JSON list. Elements that are not objects are skipped, and
    // headers with non-string values are lost.
    for (const auto& v : parseArray(a.body)) {
        if (!v.is<picojson::object>()) continue;
        const auto& o = v.get<picojson::object>();
        StandinRequest r;
        r.method = text(o, "method");
        r.uri = text(o, "uri");
        r.path = text(o, "path");
        r.query = text(o, "query");
        r.body = text(o, "body");
        auto h = o.find("headers");
        if (h != o.end()) r.headers = textMap(h->second);
        out.push_back(r);
    }
    return out;
}

std::string StandinServer::administrators() const {
    HttpAnswer a = get("/_standin/data");
    picojson::value v;
    std::string joined;
    // Unlike `requests` and `messages`, an unparsable answer or a missing list gives an empty text
    // rather than an exception, and the status is not checked.
    if (!picojson::parse(v, a.body).empty() || !v.is<picojson::object>()) return joined;
    const auto& o = v.get<picojson::object>();
    auto it = o.find("administrators");
    if (it == o.end() || !it->second.is<picojson::array>()) return joined;
    for (const auto& name : it->second.get<picojson::array>())
        if (name.is<std::string>()) joined += (joined.empty() ? "" : ",") + name.get<std::string>();
    return joined;
}

std::vector<StandinMessage> StandinServer::messages() const {
    HttpAnswer a = get("/_standin/messages");
    std::vector<StandinMessage> out;
    for (const auto& v : parseArray(a.body)) {
        if (!v.is<picojson::object>()) continue;
        const auto& o = v.get<picojson::object>();
        StandinMessage m;
        m.threadId = text(o, "thread_id");
        m.senderId = text(o, "sender_id");
        m.senderLoginName = text(o, "sender_login_name");
        if (o.count("thread")) m.thread = textMap(o.at("thread"));
        if (o.count("content")) m.content = textMap(o.at("content"));
        // An addressee that is not an object still adds an empty map, so the count of addressees
        // matches the list's length.
        if (o.count("addressees") && o.at("addressees").is<picojson::array>())
            for (const auto& a : o.at("addressees").get<picojson::array>()) m.addressees.push_back(textMap(a));
        out.push_back(m);
    }
    return out;
}

TestCertificates makeTestCertificates(const std::string& dir, const std::string& commonName,
                                      const std::vector<std::string>& altNames) {
    // The directory may already exist, and the same file names are overwritten on each call.
    fs::create_directories(dir);
    fs::path d(dir);
    TestCertificates c;
    c.caCertFile = (d / "ca.pem").string();
    c.serverCertFile = (d / "server.pem").string();
    c.serverKeyFile = (d / "server.key").string();
    const std::string caKey = (d / "ca.key").string();
    const std::string csr = (d / "server.csr").string();
    const std::string ext = (d / "server.ext").string();
    const std::string log = (d / "openssl.log").string();

    std::string san;
    for (const auto& n : altNames) san += (san.empty() ? "" : ",") + n;
    {
        // The inner scope closes the stream, so the extension file is complete on disk before
        // openssl reads it.
        std::ofstream out(ext);
        out << "basicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n";
        if (!san.empty()) out << "subjectAltName=" << san << "\n";
        if (!out) throw std::runtime_error("cannot write " + ext);
    }
    // EC keys: made in milliseconds, unlike RSA.
    run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", caKey, "-out", c.caCertFile, "-days", "2", "-subj", "/CN=Palomine Test CA", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}, log);
    // All three runs share `log`, and each run truncates it. An exception therefore holds only the
    // failing command's messages.
    run({"/usr/bin/openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", c.serverKeyFile, "-out", csr, "-subj", "/CN=" + commonName}, log);
    // "-CAcreateserial" writes a serial file beside the CA certificate in `dir`.
    run({"/usr/bin/openssl", "x509", "-req", "-in", csr, "-CA", c.caCertFile, "-CAkey", caKey, "-CAcreateserial",
         "-out", c.serverCertFile, "-days", "2", "-extfile", ext}, log);
    return c;
}

}  // namespace testsupport
