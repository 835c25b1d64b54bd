#include "foundation/AlertMail.h"

// LOOMWAY_MAIL_SETTINGS_ONLY builds the settings part alone, for the web program: there the
// sending lives in the remote module (foundation/platform/RemoteModule.h), which is loaded only
// when a mail is sent, with the mail and TLS libraries beneath it.
#ifndef LOOMWAY_MAIL_SETTINGS_ONLY
#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/DigestEngine.h>
#include <Poco/Exception.h>
#include <Poco/HMACEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/SHA1Engine.h>
#include <Poco/StreamCopier.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MailRecipient.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetException.h>
#include <Poco/Environment.h>
#include <Poco/Net/MailStream.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/SocketStream.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <signal.h>
#include <sys/socket.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#endif

#include <algorithm>
#include <atomic>
#include <boost/lexical_cast.hpp>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "foundation/Cipher.h"
#include "foundation/Constants.h"
#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/SecretMask.h"
#include "foundation/StringUtil.h"
#include "foundation/platform/ExchangeDeadline.h"
#include "foundation/platform/IgnoreSigpipe.h"
#include "foundation/platform/RemoteModule.h"
#include "foundation/service/ServiceManager.h"
#include "foundation/service/SystemService.h"

namespace {

const char kSettingsSection[] = "SETTINGS";
const char kCipherKeySetting[] = "SMTP_PASSWORD_CIPHER_KEY";
const char kCipherList[] = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
const int kVerificationDepth = 9;
const std::uint16_t kDefaultPort = 25;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string code(const char* key) { return std::string(Norvane::Const::SECTION_MAIL) + "." + key; }

// The time limit of each SMTP step, in milliseconds.
std::atomic<long> stepLimitMs{30000};

#ifndef LOOMWAY_MAIL_SETTINGS_ONLY
bool holdsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::string base64(const std::string& bytes) {
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder.rdbuf()->setLineLength(0);
    encoder << bytes;
    encoder.close();
    return out.str();
}

std::size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead <= 0xDF) return 2;
    if (lead <= 0xEF) return 3;
    return 4;
}

std::string decodeBase64Text(const std::string& text) {
    std::istringstream in(text);
    Poco::Base64Decoder decoder(in);
    std::string bytes;
    Poco::StreamCopier::copyToString(decoder, bytes);
    return bytes;
}

Poco::Timespan stepLimit() { return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(stepLimitMs.load()) * 1000); }

// The bounds of one reply of the mail server. RFC 5321 allows 512 bytes a line; a line of up
// to 4096 bytes is still taken, as before. No server says more than a few dozen lines in one
// reply (the longest is the EHLO reply), so a reply past a few hundred lines is refused
// before it fills the memory.
const std::size_t kMaxReplyLineBytes = 4096;
const std::size_t kMaxReplyLines = 256;

// A connected socket to the server: the name lookup and the connection together within one
// step limit, and every later read and write (the greeting, each reply) within it as well.
// The resolver's own waits (seconds per server, try and address family) have no bound of
// their own, so the name is resolved here within the limit, and the connection waits only
// for what is left of it.
Poco::Net::StreamSocket connectToServer(const std::string& host, std::uint16_t port) {
    const std::chrono::milliseconds limit(stepLimitMs.load());
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string address;
    try {
        address = platform::resolveHostWithin(host, limit);
    } catch (const platform::ResolveTimeout& e) {
        throw Poco::TimeoutException(e.what());
    } catch (const std::runtime_error& e) {
        throw Poco::Net::HostNotFoundException(e.what());
    }
    const auto left = std::max(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()),
        std::chrono::milliseconds(1));
    Poco::Net::StreamSocket socket;
    socket.connect(Poco::Net::SocketAddress(address, port),
                   Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(left.count()) * 1000));
    socket.setReceiveTimeout(stepLimit());
    socket.setSendTimeout(stepLimit());
    return socket;
}

// Runs one part of the mail exchange that waits for `replies` replies of the server, within
// that many step limits as a whole: the socket's own timeouts bound each read alone, so a
// server that sends a byte now and then would otherwise keep a reply going for ever. When the
// limit passes, the socket is shut down and the part ends with a timeout.
template <class Part>
void withinSteps(int socket, int replies, Part part) {
    if (platform::ExchangeDeadline::active()) {  // inside another bounded exchange: it bounds this one too
        part();
        return;
    }
    platform::ExchangeDeadline deadline(std::chrono::milliseconds(stepLimitMs.load() * replies));
    platform::ExchangeDeadline::watch(socket);
    try {
        part();
    } catch (const Poco::Exception&) {
        if (deadline.expired()) throw Poco::TimeoutException("the mail server did not answer within the time limit");
        throw;
    }
    if (deadline.expired()) throw Poco::TimeoutException("the mail server did not answer within the time limit");
}

// One SMTP session over a connected socket (RFC 5321), with STARTTLS (RFC 3207). Each reply is
// read within its step limit and within the bounds above. The session says QUIT only when
// asked (quit()), within one step limit; dropping it sends nothing and waits for nothing: the
// socket is shut and closed.
class SmtpConversation {
public:
    explicit SmtpConversation(const Poco::Net::StreamSocket& socket)
        : _socket(socket), _fd(socket.impl()->sockfd()) {}
    ~SmtpConversation() {
        // Shut first: closing a protected channel writes its close alert, which must neither
        // wait for a server that reads nothing nor meet a connection that is gone.
        ::shutdown(_fd, SHUT_RDWR);
        try {
            _socket.close();
        } catch (...) {
            // The peer is gone.
        }
    }
    SmtpConversation(const SmtpConversation&) = delete;
    SmtpConversation& operator=(const SmtpConversation&) = delete;

    // The greeting, within one step limit; a code other than 2xx is a refusal.
    void readGreeting() {
        std::string reply;
        int status = 0;
        _inStep = false;
        withinSteps(_fd, 1, [&] { status = readReply(reply); });
        if (status / 100 != 2) throw Poco::Net::SMTPException("The mail service is unavailable", reply, status);
    }

    // EHLO, and HELO when the server refuses EHLO for good; within one step limit each.
    void hello() {
        const std::string name = Poco::Environment::nodeName();
        std::string reply;
        int status = command("EHLO " + name, reply);
        if (status / 100 == 5) status = command("HELO " + name, reply);
        if (status / 100 != 2) throw Poco::Net::SMTPException("Login failed", reply, status);
    }

    // Sends one command line and reads its reply within one step limit; answers the code.
    int command(const std::string& line, std::string& reply) {
        int status = 0;
        withinSteps(_fd, 1, [&] {
            _inStep = false;
            sendAll(line + "\r\n");
            status = readReply(reply);
        });
        return status;
    }

    // STARTTLS: false when the server refuses it; otherwise the protected channel replaces
    // the plain one (the handshake within one step limit) and what the server said before it
    // is forgotten.
    bool startTls(const Poco::Net::Context::Ptr& context) {
        std::string reply;
        const int status = command("STARTTLS", reply);
        if (status / 100 != 2) return false;
        _inStep = false;  // a failed handshake leaves no channel to say QUIT on
        withinSteps(_fd, 1, [&] { _socket = Poco::Net::SecureStreamSocket::attach(_socket, context); });
        _socket.setReceiveTimeout(stepLimit());
        _socket.setSendTimeout(stepLimit());
        _buffer.clear();
        _inStep = true;
        return true;
    }

    // MAIL, one RCPT per recipient, DATA, the message and its final dot, each reply within its
    // step limit.
    void sendMessage(const Poco::Net::MailMessage& message) {
        std::string reply;
        int status = command("MAIL FROM:" + pathOf(message.getSender()), reply);
        if (status / 100 != 2) throw Poco::Net::SMTPException("Cannot send message", reply, status);
        for (const Poco::Net::MailRecipient& recipient : message.recipients()) {
            const std::string path = "<" + recipient.getAddress() + ">";
            status = command("RCPT TO:" + path, reply);
            if (status / 100 != 2) throw Poco::Net::SMTPException("Recipient rejected: " + path, reply, status);
        }
        status = command("DATA", reply);
        if (status / 100 != 3) throw Poco::Net::SMTPException("Cannot send message data", reply, status);
        withinSteps(_fd, 1, [&] {
            _inStep = false;
            Poco::Net::SocketOutputStream socketStream(_socket);
            Poco::Net::MailOutputStream mailStream(socketStream);  // dot-stuffing, final dot line
            message.write(mailStream);
            mailStream.close();
            socketStream.flush();
            if (!socketStream.good()) throw Poco::Net::SMTPException("The message could not be sent");
            status = readReply(reply);
        });
        if (status / 100 != 2) throw Poco::Net::SMTPException("The server rejected the message", reply, status);
    }

    // QUIT and its reply, within one step limit.
    void quit() {
        std::string reply;
        command("QUIT", reply);
    }

    // After a failure: QUIT within one step limit when the session is in step, nothing
    // otherwise; failures of the QUIT itself are dropped.
    void quitQuietly() {
        if (!_inStep) return;
        try {
            quit();
        } catch (...) {
            // The session is dropped either way.
        }
    }

private:
    // "<address>" of a sender "Name <address>" or "address".
    static std::string pathOf(const std::string& sender) {
        const std::string::size_type open = sender.find('<');
        return open == std::string::npos ? "<" + sender + ">" : sender.substr(open);
    }

    void sendAll(const std::string& text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const int sent = _socket.sendBytes(text.data() + at, static_cast<int>(text.size() - at));
            if (sent <= 0) throw Poco::Net::SMTPException("The mail server closed the connection");
            at += static_cast<std::size_t>(sent);
        }
    }

    // One line of the server without its line end (CR LF, or LF alone).
    std::string readLine() {
        for (;;) {
            const std::string::size_type end = _buffer.find('\n');
            if (end != std::string::npos) {
                if (end > kMaxReplyLineBytes + 1) break;
                std::string line = _buffer.substr(0, end);
                _buffer.erase(0, end + 1);
                if (!line.empty() && line[line.size() - 1] == '\r') line.erase(line.size() - 1);
                return line;
            }
            if (_buffer.size() > kMaxReplyLineBytes + 1) break;
            char chunk[1024];
            const int received = _socket.receiveBytes(chunk, sizeof chunk);
            if (received <= 0) throw Poco::Net::SMTPException("The mail server closed the connection");
            _buffer.append(chunk, static_cast<std::size_t>(received));
        }
        throw Poco::Net::SMTPException(
            formatString("A line of the mail server's reply is longer than %d bytes", static_cast<int>(kMaxReplyLineBytes)));
    }

    // One reply: lines "ddd-text" up to the last line "ddd text" (or "ddd"). Answers the code;
    // `reply` gets the lines joined by line feeds.
    int readReply(std::string& reply) {
        reply.clear();
        for (std::size_t count = 1;; ++count) {
            if (count > kMaxReplyLines) {
                throw Poco::Net::SMTPException(formatString("The mail server's reply is longer than %d lines",
                                                            static_cast<int>(kMaxReplyLines)));
            }
            const std::string line = readLine();
            if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
                !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])) ||
                (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
                throw Poco::Net::SMTPException("The mail server's reply cannot be read");
            }
            if (!reply.empty()) reply += '\n';
            reply += line;
            if (line.size() == 3 || line[3] == ' ') {
                _inStep = true;
                return std::atoi(line.substr(0, 3).c_str());
            }
        }
    }

    Poco::Net::StreamSocket _socket;  // the plain socket, or after STARTTLS the protected one
    const int _fd;
    std::string _buffer;  // received, not yet read as lines
    bool _inStep = true;  // the last command has its whole reply: a QUIT may follow
};

// The text of a refused AUTH step for the log: the reply code and the enhanced status code
// (RFC 3463) only. A server may quote what it got, which is the credential.
std::string refusedLogin(const std::string& reply) {
    const std::string first = reply.substr(0, reply.find('\n'));
    std::string text = first.substr(0, 3);
    // "d.ddd.ddd" after the code, followed by a blank or the end of the line.
    std::size_t at = 4;
    int parts = 0;
    while (at < first.size() && parts < 3) {
        const std::size_t start = at;
        while (at < first.size() && at - start < 3 && std::isdigit(static_cast<unsigned char>(first[at]))) ++at;
        if (at == start || (parts == 0 && at - start != 1)) break;
        ++parts;
        if (parts < 3) {
            if (at >= first.size() || first[at] != '.') break;
            ++at;
        }
    }
    if (parts == 3 && (at == first.size() || first[at] == ' ')) text += " " + first.substr(4, at - 4);
    return text;
}

// Sends one AUTH step and checks the reply's code; answers the reply text. A refusal names
// the code only (refusedLogin).
std::string expectReply(SmtpConversation& session, const std::string& command, int code, const char* what) {
    std::string reply;
    const int status = session.command(command, reply);
    if (status != code) throw Poco::Net::SMTPException(what, refusedLogin(reply), status);
    return reply;
}

// The text after the code of a 334 reply: the Base64 challenge.
std::string challengeOf(const std::string& reply) { return reply.size() > 4 ? reply.substr(4) : std::string(); }

template <class Engine>
std::string cramResponse(const std::string& username, const std::string& password, const std::string& challenge) {
    Poco::HMACEngine<Engine> hmac(password);
    hmac.update(challenge);
    return base64(username + " " + Poco::DigestEngine::digestToHex(hmac.digest()));
}

// Logs in with the method, by the standards rather than by one server's wording (RFC 4954):
//   PLAIN:     AUTH PLAIN <base64 of NUL user NUL password>               -> 235
//   LOGIN:     AUTH LOGIN -> 334, <base64 user> -> 334, <base64 password> -> 235, whatever
//              text the two challenges carry
//   CRAM-MD5, CRAM-SHA1: AUTH CRAM-xxx -> 334 <challenge>, <base64 of "user hexdigest"> -> 235
void logIn(SmtpConversation& session, int method, const std::string& username, const std::string& password) {
    switch (method) {
        case SmtpSetting::AUTH_PLAIN:
            expectReply(session, "AUTH PLAIN " + base64(std::string(1, '\0') + username + '\0' + password), 235,
                        "Login using PLAIN failed");
            break;
        case SmtpSetting::AUTH_LOGIN:
            expectReply(session, "AUTH LOGIN", 334, "Login using LOGIN failed");
            expectReply(session, base64(username), 334, "Login using LOGIN failed");
            expectReply(session, base64(password), 235, "Login using LOGIN failed");
            break;
        case SmtpSetting::AUTH_CRAM_MD5:
        case SmtpSetting::AUTH_CRAM_SHA1: {
            const bool md5 = method == SmtpSetting::AUTH_CRAM_MD5;
            const char* what = md5 ? "Login using CRAM-MD5 failed" : "Login using CRAM-SHA1 failed";
            const std::string reply = expectReply(session, md5 ? "AUTH CRAM-MD5" : "AUTH CRAM-SHA1", 334, what);
            const std::string challenge = decodeBase64Text(challengeOf(reply));
            expectReply(session,
                        md5 ? cramResponse<Poco::MD5Engine>(username, password, challenge)
                            : cramResponse<Poco::SHA1Engine>(username, password, challenge),
                        235, what);
            break;
        }
        default: break;
    }
}

// Makes the TLS handshake itself check that the server's certificate names `host` (an IP
// address against the certificate's addresses, any other text against its DNS names), so a
// server with another host's certificate is refused before anything is sent.
void requireHostName(const Poco::Net::Context::Ptr& context, const std::string& host) {
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context->sslContext());
    Poco::Net::IPAddress address;
    const int set = Poco::Net::IPAddress::tryParse(host, address) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                                                   : X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    if (set != 1) {
        throw Poco::Net::SSLException("the mail server host cannot be checked against its certificate", host);
    }
}

#endif

}  // namespace

// ---- SmtpSetting ----

SmtpSetting::SmtpSetting(Norvane::Service::SystemService* service) : _service(service) {}

std::string SmtpSetting::value(const char* key) const { return _service->getValue(code(key)); }

std::string SmtpSetting::getHost() const { return value(Norvane::Const::KEY_SMTP_HOST); }

std::uint16_t SmtpSetting::getPort() const { return parsePort(value(Norvane::Const::KEY_SMTP_PORT)); }

int SmtpSetting::getAuthMethod() const { return parseAuthMethod(value(Norvane::Const::KEY_SMTP_AUTH)); }

std::string SmtpSetting::getAuthName() const { return authName(getAuthMethod()); }

std::string SmtpSetting::getUsername() const {
    if (getAuthMethod() == AUTH_NONE) return std::string();
    return value(Norvane::Const::KEY_SMTP_USERNAME);
}

std::string SmtpSetting::getPassword() const {
    if (getAuthMethod() == AUTH_NONE) return std::string();
    const std::string stored = value(Norvane::Const::KEY_SMTP_PASSWORD);
    const std::string fromFile =
        _service->getIniValue(Norvane::Const::SECTION_MAIL, Norvane::Const::KEY_SMTP_PASSWORD);
    // The settings file holds the password in plain text; the settings service answers the
    // file's value when the system table has none.
    if (stored.empty() || stored == fromFile) return stored;
    // Stored by the alert-mail page: enciphered, zero bytes escaped.
    return decryptString(_service->getIniValue(kSettingsSection, kCipherKeySetting), stored, true);
}

bool SmtpSetting::isTls() const { return isYesSetting(value(Norvane::Const::KEY_SMTP_TLS)); }

std::string SmtpSetting::authName(int method) {
    switch (method) {
        case AUTH_CRAM_MD5: return "CRAM_MD5";
        case AUTH_CRAM_SHA1: return "CRAM_SHA1";
        case AUTH_LOGIN: return "LOGIN";
        case AUTH_PLAIN: return "PLAIN";
        default: return "NONE";
    }
}

int SmtpSetting::parseAuthMethod(const std::string& value) {
    const std::string name = upper(value);
    if (name == "CRAM_MD5" || name == "CRAM-MD5" || name == "MD5") return AUTH_CRAM_MD5;
    if (name == "CRAM_SHA1" || name == "CRAM-SHA1" || name == "SHA1") return AUTH_CRAM_SHA1;
    if (name == "LOGIN") return AUTH_LOGIN;
    if (name == "PLAIN") return AUTH_PLAIN;
    return AUTH_NONE;
}

std::uint16_t SmtpSetting::parsePort(const std::string& value) {
    const std::string text = trim(value);
    // Digits only: the number cast would read "-1" as 65535.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return kDefaultPort;
    try {
        return boost::lexical_cast<std::uint16_t>(text);
    } catch (const boost::bad_lexical_cast&) {
        return kDefaultPort;
    }
}

// ---- MailSetting ----

MailSetting::MailSetting() : MailSetting(&Norvane::Service::ServiceManager::instance().systemService) {}

MailSetting::MailSetting(Norvane::Service::SystemService* service)
    : _smtp(new SmtpSetting(service)), _service(service) {}

bool MailSetting::isAlertEnabled() const {
    return isYesSetting(_service->getValue(code(Norvane::Const::KEY_ALERT_ENABLE)));
}

std::string MailSetting::getAlertFrom() const { return _service->getValue(code(Norvane::Const::KEY_ALERT_FROM)); }

std::string MailSetting::getAlertTo() const { return _service->getValue(code(Norvane::Const::KEY_ALERT_TO)); }

std::string MailSetting::getSmtpHost() const { return _smtp->getHost(); }

std::string MailSetting::getSmtpAuthName() const { return _smtp->getAuthName(); }

std::string MailSetting::getSmtpUsername() const { return _smtp->getUsername(); }

// ---- sending ----

long smtpStepLimitMs() { return stepLimitMs.load(); }

long setSmtpStepLimitMs(long milliseconds) { return stepLimitMs.exchange(milliseconds); }

bool isYesSetting(const std::string& value) {
    const std::string v = upper(value);
    return v == "TRUE" || v == "YES" || v == "Y";
}

#ifndef LOOMWAY_MAIL_SETTINGS_ONLY
std::string encodeMimeSubject(const std::string& utf8) {
    const std::string open = "=?UTF-8?b?";
    std::string result = open;
    std::string chunk;
    std::size_t limit = 39;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t length = std::min(utf8Length(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
        if (chunk.size() + length > limit) {
            result += base64(chunk) + "?=\r\n " + open;
            chunk.clear();
            limit = 45;
        }
        chunk.append(utf8, at, length);
        at += length;
    }
    result += base64(chunk) + "?=";
    return result;
}

namespace {

AlertMailResult deliverAlertMail(const std::string& subject, const std::string& body, const MailSetting& setting,
                                 const std::string& recipient) {
    if (!setting.isAlertEnabled()) return AlertMailResult::DISABLED;
    const std::string sender = setting.getAlertFrom();
    // A line break in an address would start a header or an SMTP command of its own.
    if (holdsLineBreak(sender) || holdsLineBreak(recipient)) {
        Logger::error("Failed to send mail. (a mail address holds a line break)");
        return AlertMailResult::FAILED;
    }
    try {
        Poco::Net::MailMessage message;
        message.setSender(sender);
        message.addRecipient(Poco::Net::MailRecipient(Poco::Net::MailRecipient::PRIMARY_RECIPIENT, recipient));
        message.setSubject(encodeMimeSubject(ms932ToUtf8(subject)));
        message.set("MIME-Version", "1.0");
        message.setContentType("text/plain; charset=UTF-8");
        message.setContent(ms932ToUtf8(body), Poco::Net::MailMessage::ENCODING_BASE64);
        return sendSmtpMail(setting.getSmtpSetting(), message) ? AlertMailResult::SENT : AlertMailResult::FAILED;
    } catch (const Poco::Exception& e) {
        Logger::error(formatString("Failed to send mail. (%s)", e.displayText()));
    } catch (const Norvane::Exception& e) {
        Logger::error(formatString("Failed to send mail. (%s)", e._message));
    } catch (const std::exception& e) {
        Logger::error(formatString("Failed to send mail. (%s)", std::string(e.what())));
    }
    return AlertMailResult::FAILED;
}

}  // namespace

AlertMailResult sendAlertMail(const std::string& subject, const std::string& body, const MailSetting& setting,
                              const std::string& recipient) {
    return deliverAlertMail(subject, body, setting, recipient);
}

// The remote module's entry for the web program's sendAlertMail.
extern "C" int loomway_remote_send_alert_mail(const std::string& subject, const std::string& body,
                                              const MailSetting& setting, const std::string& recipient) {
    return static_cast<int>(deliverAlertMail(subject, body, setting, recipient));
}

bool sendSmtpMail(const SmtpSetting& setting, const Poco::Net::MailMessage& message) {
    // What the server is sent to log in: any reply logged below may repeat it.
    Norvane::SecretMask sent;
    try {
        const std::string host = setting.getHost();
        const std::uint16_t port = setting.getPort();
        const int method = setting.getAuthMethod();
        const std::string username = setting.getUsername();
        const bool tls = setting.isTls();
        Logger::debug(formatString("SMTP_HOST    : %s", host));
        Logger::debug(formatString("SMTP_PORT    : %d", static_cast<int>(port)));
        Logger::debug(formatString("SMTP_AUTH    : %s", SmtpSetting::authName(method)));
        Logger::debug(formatString("SMTP_USERNAME: %s", username));
        Logger::debug(formatString("SMTP_TLS     : %s", std::string(tls ? "Y" : "N")));
        const std::string password = setting.getPassword();
        sent.add(password);
        sent.addEncodedText(std::string(1, '\0') + username + '\0' + password);

        // A write to a connection that the server or the step limit ended fails with EPIPE.
        const platform::IgnoreSigpipe ignoreBrokenPipe;
        SmtpConversation session(connectToServer(host, port));
        try {
            session.readGreeting();
            session.hello();
            if (tls) {
                // Verify the chain against the system's authorities and the name against the host.
                Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
                                                                       Poco::Net::Context::VERIFY_RELAXED,
                                                                       kVerificationDepth, true, kCipherList));
                context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
                requireHostName(context, host);
                if (!session.startTls(context)) {
                    Logger::error("Failed to STARTTLS.");
                    session.quitQuietly();
                    return false;
                }
                session.hello();  // again over the protected channel (RFC 3207)
            }
            logIn(session, method, username, password);
            session.sendMessage(message);
        } catch (...) {
            // A refusal in step is followed by QUIT, within its own step limit; the session
            // is then dropped without waiting for anything more.
            session.quitQuietly();
            throw;
        }
        session.quit();
        return true;
    } catch (const Poco::Exception& e) {
        Logger::error(formatString("Failed to send mail. (%s)", sent.mask(e.displayText())));
    } catch (const Norvane::Exception& e) {
        Logger::error(formatString("Failed to send mail. (%s)", sent.mask(e._message)));
    } catch (const std::exception& e) {
        Logger::error(formatString("Failed to send mail. (%s)", sent.mask(e.what())));
    }
    return false;
}

#else  // LOOMWAY_MAIL_SETTINGS_ONLY

AlertMailResult sendAlertMail(const std::string& subject, const std::string& body, const MailSetting& setting,
                              const std::string& recipient) {
    if (!setting.isAlertEnabled()) return AlertMailResult::DISABLED;
    typedef int (*Send)(const std::string&, const std::string&, const MailSetting&, const std::string&);
    Send send = nullptr;
    try {
        send = reinterpret_cast<Send>(remoteModuleSymbol("loomway_remote_send_alert_mail"));
    } catch (const RemoteModuleError& e) {
        Logger::error(formatString("Failed to send mail. (%s)", std::string(e.what())));
        return AlertMailResult::FAILED;
    }
    return static_cast<AlertMailResult>(send(subject, body, setting, recipient));
}

#endif  // LOOMWAY_MAIL_SETTINGS_ONLY
