/*
 * Runs a small SMTP server for tests on a thread of its own. The constructor binds a listening
 * socket to port 0 and starts run, which polls the listener every 50 ms so that it sees the
 * destructor's stop flag, accepts one connection at a time and hands it to serve. serve reads CR
 * LF lines through LineReader, answers each command, and keeps the state of that connection: the
 * message being built, whether the client has logged in and whether TLS is on. Command lines,
 * accepted messages and the refused-login count are shared with the test thread under _mutex and
 * are read back as copies.
 */
#include "tests/support/SmtpServer.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/DigestEngine.h>
#include <Poco/HMACEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/SHA1Engine.h>
#include <Poco/Timespan.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace testsupport {

namespace {

// Casting to unsigned char keeps toupper defined for bytes above 127; only ASCII letters change.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The address inside "<...>", or the text after the colon when there are no brackets.
std::string pathOf(const std::string& argument) {
    const std::string::size_type open = argument.find('<');
    // With no '<', open is npos and the bracket branch is skipped, so searching from 0 only
    // matters when there is a '<'.
    const std::string::size_type close = argument.find('>', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos) return argument.substr(open + 1, close - open - 1);
    const std::string::size_type colon = argument.find(':');
    // "FROM:<a@b> SIZE=10" gives "a@b" above; "TO:c@d" gives "c@d" here; text without a colon is
    // returned whole.
    return colon == std::string::npos ? argument : argument.substr(colon + 1);
}

// Line reader over a socket: lines without their CR LF; false at the end of the connection.
class LineReader {
public:
    // Holds a reference, so the socket must outlive the reader; serve relies on this to read
    // through the socket variable it later replaces with the TLS one.
    explicit LineReader(Poco::Net::StreamSocket& socket) : _socket(socket) {}

    // Bytes received but not yet read as lines (a client must not send ahead of STARTTLS).
    bool pending() const { return !_buffer.empty(); }

    // Hands out a buffered complete line before receiving more; a lone LF does not end a line, and
    // an unfinished line left at the end of the connection is dropped.
    bool next(std::string& line) {
        for (;;) {
            const std::string::size_type end = _buffer.find("\r\n");
            if (end != std::string::npos) {
                line = _buffer.substr(0, end);
                _buffer.erase(0, end + 2);
                return true;
            }
            char chunk[4096];
            int n = 0;
            try {
                n = _socket.receiveBytes(chunk, sizeof chunk);
            } catch (const Poco::Exception&) {
                // The 10-second receive timeout set in run arrives here as an exception and ends
                // the connection like a close does.
                return false;
            }
            if (n <= 0) return false;
            _buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    Poco::Net::StreamSocket& _socket;
    std::string _buffer;
};

void reply(Poco::Net::StreamSocket& socket, const std::string& text) {
    const std::string line = text + "\r\n";
    socket.sendBytes(line.data(), static_cast<int>(line.size()));
}

template <class Engine>
std::string hmacHex(const std::string& key, const std::string& text) {
    // Keyed with the password and fed the challenge; the hex digest is what the CRAM client's
    // answer is compared with.
    Poco::HMACEngine<Engine> hmac(key);
    hmac.update(text);
    return Poco::DigestEngine::digestToHex(hmac.digest());
}

}  // namespace

std::string base64Encode(const std::string& bytes) {
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    // A line length of 0 keeps the encoder from inserting line breaks, so the output fits on one
    // SMTP reply line.
    encoder.rdbuf()->setLineLength(0);
    encoder << bytes;
    // close writes out the last group and its padding; without it the final bytes would be missing
    // from the result.
    encoder.close();
    return out.str();
}

std::string base64Decode(const std::string& text) {
    std::istringstream in(text);
    Poco::Base64Decoder decoder(in);
    std::string result;
    char c;
    while (decoder.get(c)) result.push_back(c);
    return result;
}

std::string SmtpMessage::header(const std::string& name) const {
    const std::string::size_type headerEnd = data.find("\r\n\r\n");
    // The head keeps the CR LF of its last header line, so every line in the loop ends with CR LF;
    // without an empty line the whole data is searched.
    const std::string head = data.substr(0, headerEnd == std::string::npos ? data.size() : headerEnd + 2);
    const std::string wanted = upper(name) + ":";
    std::string::size_type at = 0;
    while (at < head.size()) {
        std::string::size_type end = head.find("\r\n", at);
        if (end == std::string::npos) end = head.size();
        // The colon is part of the comparison, so "Subject" does not match a "Subject-Extra:"
        // line.
        if (upper(head.substr(at, wanted.size())) == wanted) {
            // Take continuation lines (starting with a blank or tab) along.
            std::string::size_type stop = end;
            // For "Subject: a\r\n b\r\n" the value becomes "a\r\n b": folded lines keep their CR
            // LF as received.
            while (stop + 2 < head.size() && (head[stop + 2] == ' ' || head[stop + 2] == '\t')) {
                std::string::size_type next = head.find("\r\n", stop + 2);
                stop = next == std::string::npos ? head.size() : next;
            }
            std::string value = head.substr(at + wanted.size(), stop - at - wanted.size());
            // Only leading blanks are removed, not tabs; a value of blanks alone gives an empty
            // string.
            const std::string::size_type first = value.find_first_not_of(' ');
            return first == std::string::npos ? std::string() : value.substr(first);
        }
        at = end + 2;
    }
    return std::string();
}

std::string SmtpMessage::body() const {
    const std::string::size_type headerEnd = data.find("\r\n\r\n");
    // Everything after the first empty line; data without one has an empty body.
    return headerEnd == std::string::npos ? std::string() : data.substr(headerEnd + 4);
}

SmtpServer::SmtpServer(SmtpServerOptions options) : _options(std::move(options)) {
    // Port 0 lets the system choose a free port, read back on the next line; connections made
    // before the thread accepts wait in the listen queue.
    _listener.reset(new Poco::Net::ServerSocket(Poco::Net::SocketAddress(_options.address, 0)));
    _port = _listener->address().port();
    _thread = std::thread([this]() { run(); });
}

SmtpServer::~SmtpServer() {
    // An idle thread sees the flag within one 50 ms poll, but join also waits for a connection
    // being served to end, which the receive timeout bounds per read.
    _stop = true;
    if (_thread.joinable()) _thread.join();
    _listener->close();
}

std::vector<SmtpMessage> SmtpServer::messages() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _messages;
}

std::vector<std::string> SmtpServer::commands() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _commands;
}

int SmtpServer::refusedLogins() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _refused;
}

void SmtpServer::run() {
    while (!_stop) {
        try {
            if (!_listener->poll(Poco::Timespan(0, 50 * 1000), Poco::Net::Socket::SELECT_READ)) continue;
            Poco::Net::StreamSocket socket = _listener->acceptConnection();
            socket.setReceiveTimeout(Poco::Timespan(10, 0));
            serve(socket);
            // Closing here ends the client's connection after QUIT, after a closed stream or after
            // serve returns mid-command.
            socket.close();
        } catch (const Poco::Exception&) {
            // A broken connection ends that connection only.
        }
    }
}

void SmtpServer::serve(Poco::Net::StreamSocket& plain) {
    // The connection: the plain socket, or after STARTTLS the protected one over it.
    Poco::Net::StreamSocket socket = plain;
    LineReader reader(socket);
    const bool canTls = !_options.certFile.empty() && !_options.keyFile.empty();
    // Only the user name turns login on; an empty password is then compared as it is.
    const bool authRequired = !_options.username.empty();
    SmtpMessage current;
    bool loggedIn = false;
    std::string line;
    auto record = [this](const std::string& text) {
        std::lock_guard<std::mutex> lock(_mutex);
        _commands.push_back(text);
    };
    auto refuseLogin = [&]() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            ++_refused;
        }
        reply(socket, "535 5.7.8 Authentication credentials invalid");
    };
    // The caller checks the password or digest and passes the result; the mechanism and user stay
    // on current, so every later message on the connection carries them.
    auto checkLogin = [&](const std::string& mechanism, const std::string& user, bool ok) {
        if (!ok || user != _options.username) {
            refuseLogin();
            return;
        }
        loggedIn = true;
        current.authMechanism = mechanism;
        current.authUser = user;
        reply(socket, "235 2.7.0 Authentication successful");
    };

    reply(socket, "220 localhost ESMTP test server");
    while (reader.next(line)) {
        record(line);
        // "MAIL FROM:<x>" gives verb "MAIL" and argument "FROM:<x>"; a line without a blank is all
        // verb with an empty argument.
        const std::string verb = upper(line.substr(0, line.find(' ')));
        const std::string argument = line.find(' ') == std::string::npos ? std::string() : line.substr(line.find(' ') + 1);
        if (verb == "EHLO") {
            reply(socket, "250-localhost");
            // Once the connection runs under TLS, STARTTLS is no longer listed.
            if ((_options.advertiseStartTls || canTls) && !current.tls) reply(socket, "250-STARTTLS");
            reply(socket, "250-AUTH PLAIN LOGIN CRAM-MD5 CRAM-SHA1");
            reply(socket, "250 8BITMIME");
        } else if (verb == "HELO") {
            reply(socket, "250 localhost");
        } else if (verb == "STARTTLS") {
            // Lines already buffered behind STARTTLS came before the upgrade and would otherwise
            // be read as if they came over TLS, so the upgrade is refused.
            if (!canTls || current.tls || reader.pending()) {
                reply(socket, "454 4.7.0 TLS not available");
                continue;
            }
            reply(socket, "220 2.0.0 Ready to start TLS");
            // VERIFY_NONE: the server asks for no client certificate.
            Poco::Net::Context::Ptr context(new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE,
                                                                   _options.keyFile, _options.certFile, "",
                                                                   Poco::Net::Context::VERIFY_NONE));
            context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
            // attach runs the server side of the handshake on the existing connection; a failed
            // handshake throws, which run catches, ending only this connection.
            socket = Poco::Net::SecureStreamSocket::attach(socket, context);
            // Everything said before the upgrade is forgotten (RFC 3207).
            current = SmtpMessage();
            current.tls = true;
            // A login made before the upgrade no longer counts, so MAIL needs a new AUTH.
            loggedIn = false;
        } else if (verb == "AUTH") {
            const std::string mechanism = upper(argument.substr(0, argument.find(' ')));
            // "AUTH PLAIN dGVzdA==" gives mechanism "PLAIN" and initial response "dGVzdA==".
            const std::string initial = argument.find(' ') == std::string::npos ? std::string() : argument.substr(argument.find(' ') + 1);
            if (mechanism == "PLAIN") {
                std::string response = initial;
                if (response.empty()) {
                    reply(socket, "334 ");
                    // The connection ended instead of answering the challenge: serve stops.
                    if (!reader.next(response)) return;
                    record(response);
                }
                const std::string decoded = base64Decode(response);
                // authzid NUL authcid NUL password
                const std::string::size_type first = decoded.find('\0');
                const std::string::size_type second = first == std::string::npos ? first : decoded.find('\0', first + 1);
                if (second == std::string::npos) {
                    refuseLogin();
                    continue;
                }
                // "\0mailer\0secret" gives user "mailer" and password "secret"; the authorisation
                // identity before the first NUL is ignored.
                const std::string user = decoded.substr(first + 1, second - first - 1);
                checkLogin("PLAIN", user, decoded.substr(second + 1) == _options.password);
            } else if (mechanism == "LOGIN") {
                std::string user;
                std::string password;
                if (!initial.empty()) {
                    user = base64Decode(initial);
                } else {
                    reply(socket, "334 " + base64Encode("Username:"));
                    std::string answer;
                    if (!reader.next(answer)) return;
                    record(answer);
                    user = base64Decode(answer);
                }
                reply(socket, "334 " + base64Encode("Password:"));
                std::string answer;
                if (!reader.next(answer)) return;
                record(answer);
                password = base64Decode(answer);
                checkLogin("LOGIN", user, password == _options.password);
            } else if (mechanism == "CRAM-MD5" || mechanism == "CRAM-SHA1") {
                // For port 40125 the challenge is "<40125.4711@localhost>", the same for every
                // login on this server.
                const std::string challenge = "<" + std::to_string(_port) + ".4711@localhost>";
                reply(socket, "334 " + base64Encode(challenge));
                std::string answer;
                if (!reader.next(answer)) return;
                record(answer);
                const std::string decoded = base64Decode(answer);
                // The digest follows the last blank, so a user name with blanks stays whole;
                // without a blank the digest is empty and never equals the non-empty hex digest.
                const std::string::size_type blank = decoded.rfind(' ');
                const std::string user = blank == std::string::npos ? decoded : decoded.substr(0, blank);
                const std::string digest = blank == std::string::npos ? std::string() : decoded.substr(blank + 1);
                const std::string expected = mechanism == "CRAM-MD5"
                                                 ? hmacHex<Poco::MD5Engine>(_options.password, challenge)
                                                 : hmacHex<Poco::SHA1Engine>(_options.password, challenge);
                checkLogin(mechanism, user, digest == expected);
            } else {
                reply(socket, "504 5.5.4 Unrecognized authentication type");
            }
        } else if (verb == "MAIL") {
            if (authRequired && !loggedIn) {
                reply(socket, "530 5.7.0 Authentication required");
                continue;
            }
            // MAIL starts a new transaction: recipients and data are cleared, but login and TLS
            // details stay on current.
            current.mailFrom = pathOf(argument);
            current.rcptTo.clear();
            current.data.clear();
            reply(socket, "250 2.1.0 Ok");
        } else if (verb == "RCPT") {
            // Recipients are accepted without a preceding MAIL.
            current.rcptTo.push_back(pathOf(argument));
            reply(socket, "250 2.1.5 Ok");
        } else if (verb == "DATA") {
            reply(socket, "354 End data with <CR><LF>.<CR><LF>");
            std::string data;
            std::string dataLine;
            bool ended = false;
            while (reader.next(dataLine)) {
                if (dataLine == ".") {
                    ended = true;
                    break;
                }
                // Dot-unstuffing: a line "..x" is stored as ".x".
                if (!dataLine.empty() && dataLine[0] == '.') dataLine.erase(0, 1);
                data += dataLine + "\r\n";
            }
            // The connection ended before the final dot line: nothing is stored and serve stops.
            if (!ended) return;
            current.data = data;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                // A copy is stored; current keeps its sender and recipients, so a second DATA
                // without MAIL stores the same envelope again.
                _messages.push_back(current);
            }
            reply(socket, "250 2.0.0 Ok: queued");
        } else if (verb == "RSET" || verb == "NOOP") {
            reply(socket, "250 2.0.0 Ok");
        } else if (verb == "QUIT") {
            reply(socket, "221 2.0.0 Bye");
            return;
        } else {
            // Unknown verbs, an empty line among them, are answered 500 and the connection stays
            // open.
            reply(socket, "500 5.5.2 Command not recognized");
        }
    }
}

}  // namespace testsupport
