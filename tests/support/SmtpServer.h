#pragma once
// A small SMTP server for tests: listens on 127.0.0.1 (or ::1) on a free port in a thread of
// its own, serves one connection at a time and records every message it accepts.
//
//   testsupport::SmtpServerOptions o;
//   o.username = "mailer"; o.password = "secret";   // AUTH required and checked
//   testsupport::SmtpServer smtp(o);
//   ... send to 127.0.0.1:smtp.port() ...
//   smtp.messages()[0].data                          // what followed DATA, dot-unstuffed
//
// It speaks EHLO/HELO, AUTH PLAIN, LOGIN, CRAM-MD5 and CRAM-SHA1, MAIL, RCPT, DATA, RSET, NOOP
// and QUIT. STARTTLS: with a certificate and key the server upgrades the connection (TLS 1.2
// or later); with advertiseStartTls alone it lists STARTTLS and refuses the command (454).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Poco {
namespace Net {
class ServerSocket;
class StreamSocket;
}  // namespace Net
}  // namespace Poco

namespace testsupport {

struct SmtpServerOptions {
    std::string username;          // both set: MAIL is refused until the client logged in
    std::string password;
    bool advertiseStartTls = false;  // EHLO lists STARTTLS; the command itself is refused
    std::string certFile;            // both set: STARTTLS is listed and served
    std::string keyFile;
    std::string address = "127.0.0.1";  // where it listens: "::1" for IPv6
};

// One message the server accepted.
struct SmtpMessage {
    std::string authMechanism;  // "" without login, else "PLAIN", "LOGIN", "CRAM-MD5", "CRAM-SHA1"
    std::string authUser;
    bool tls = false;           // the message came over a STARTTLS-protected channel
    std::string mailFrom;       // the address inside MAIL FROM:<...>
    std::vector<std::string> rcptTo;
    std::string data;           // header and body as received, CR LF line ends, without the final dot line

    // Header value by case-insensitive name (folded lines joined as received); empty when absent.
    std::string header(const std::string& name) const;
    // The body (after the first empty line).
    std::string body() const;
};

class SmtpServer {
public:
    explicit SmtpServer(SmtpServerOptions options = SmtpServerOptions());
    ~SmtpServer();
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    int port() const { return _port; }
    std::string host() const { return _options.address; }

    // Messages accepted so far.
    std::vector<SmtpMessage> messages() const;
    // Every command line the clients sent (AUTH answers included, as sent), in order.
    std::vector<std::string> commands() const;
    // Number of logins the server refused.
    int refusedLogins() const;

private:
    void run();
    void serve(Poco::Net::StreamSocket& socket);

    SmtpServerOptions _options;
    std::unique_ptr<Poco::Net::ServerSocket> _listener;
    int _port = 0;
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    std::vector<SmtpMessage> _messages;
    std::vector<std::string> _commands;
    int _refused = 0;
    std::thread _thread;
};

// Base64 of bytes and back (standard alphabet, no line breaks).
std::string base64Encode(const std::string& bytes);
std::string base64Decode(const std::string& text);

}  // namespace testsupport
