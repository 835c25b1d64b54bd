#pragma once
// Alert mail over SMTP: the notice sent when the groupware refuses a user's stored password
// and the test mail of the administrator's alert-mail page.
//
// Every setting is read through the settings service (code "MAIL.<KEY>": the system table
// first, then key <KEY> of section MAIL in the settings file), on every call:
//
//   MAIL.SMTP_HOST      mail server host
//   MAIL.SMTP_PORT      port; trimmed, 0-65535 in decimal digits, otherwise 25
//   MAIL.SMTP_AUTH      CRAM_MD5 / CRAM-MD5 / MD5, CRAM_SHA1 / CRAM-SHA1 / SHA1, LOGIN, PLAIN
//                       (any case); anything else: no login
//   MAIL.SMTP_USERNAME  login name (unused without a login method)
//   MAIL.SMTP_PASSWORD  login password: plain text in the settings file; enciphered with the
//                       key text of SETTINGS.SMTP_PASSWORD_CIPHER_KEY when stored by the
//                       alert-mail page in the system table
//   MAIL.SMTP_TLS       TRUE / YES / Y (any case): upgrade the session with STARTTLS, verifying
//                       the server's certificate chain and name
//   MAIL.ALERT_ENABLE   TRUE / YES / Y (any case): alerts are sent
//   MAIL.ALERT_FROM     sender address
//   MAIL.ALERT_TO       recipient address
//
// Nothing is queued or retried: a mail that cannot be sent is logged and dropped. The callers
// may look at the result to tell the user what happened.
//
//     MailSetting setting;   // over the process-wide settings service
//     sendAlertMail(subjectSjis, bodySjis, setting, setting.getAlertTo());
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

namespace Poco {
namespace Net {
class MailMessage;
}
}  // namespace Poco

namespace Norvane {
namespace Service {
class SystemService;
}
}  // namespace Norvane

// The mail-server settings. Holds a pointer to the settings service; reads on every call.
class SmtpSetting {
public:
    // The login methods, numbered as the mail library's.
    enum AuthMethod { AUTH_NONE = 0, AUTH_CRAM_MD5 = 1, AUTH_CRAM_SHA1 = 2, AUTH_LOGIN = 3, AUTH_PLAIN = 4 };

    explicit SmtpSetting(Norvane::Service::SystemService* service);

    std::string getHost() const;
    // The port; 25 when the value is empty, not a number or out of range.
    std::uint16_t getPort() const;
    // 0 to 4 (AuthMethod).
    int getAuthMethod() const;
    // "CRAM_MD5", "CRAM_SHA1", "LOGIN", "PLAIN" or "NONE".
    std::string getAuthName() const;
    // Empty when the method is none.
    std::string getUsername() const;
    // The login password in plain text; empty when the method is none. Throws
    // Norvane::Exception when a stored (enciphered) password cannot be read because the key
    // setting is missing or too short.
    std::string getPassword() const;
    bool isTls() const;

    // The display name of a method number ("NONE" for unknown numbers).
    static std::string authName(int method);
    // The method number of a setting value (case-insensitive; unknown words give AUTH_NONE).
    static int parseAuthMethod(const std::string& value);
    // The port of a setting value (trimmed; 25 when it does not convert).
    static std::uint16_t parsePort(const std::string& value);

private:
    std::string value(const char* key) const;

    Norvane::Service::SystemService* _service;
};

// The alert settings, with the mail-server settings behind them. Copies share the SmtpSetting.
class MailSetting {
public:
    // Over the settings service of the process-wide service manager.
    MailSetting();
    explicit MailSetting(Norvane::Service::SystemService* service);

    bool isAlertEnabled() const;
    std::string getAlertFrom() const;
    std::string getAlertTo() const;

    std::string getSmtpHost() const;
    std::string getSmtpAuthName() const;
    std::string getSmtpUsername() const;

    const SmtpSetting& getSmtpSetting() const { return *_smtp; }

private:
    boost::shared_ptr<SmtpSetting> _smtp;
    Norvane::Service::SystemService* _service;
};

// What became of an alert mail.
enum class AlertMailResult {
    SENT = 0,      // the server accepted the message
    DISABLED = 1,  // alerts are switched off: nothing was sent
    FAILED = 2,    // refused or failed; the reason is in the log
};

// The time limit of each step of the SMTP exchange (the connection, the greeting, each reply
// and each write), 30 000 ms unless set. A server that accepts and then stays silent fails the
// mail after one limit. Tests shorten it; setSmtpStepLimitMs answers the limit before.
long smtpStepLimitMs();
long setSmtpStepLimitMs(long milliseconds);

// True for "TRUE", "YES" or "Y" in any case (the yes/no settings).
bool isYesSetting(const std::string& value);

// Sends one alert mail when alerts are switched on. `subject` and `body` are Shift-JIS texts;
// they go out as UTF-8 (the subject RFC 2047-encoded, the body text/plain; charset=UTF-8 in
// Base64, with MIME-Version: 1.0). `recipient` is one address. A sender or recipient holding CR or LF is refused.
// Never throws for a failed delivery; failures are logged.
AlertMailResult sendAlertMail(const std::string& subject, const std::string& body, const MailSetting& setting,
                              const std::string& recipient);

// Opens the SMTP session (with STARTTLS when set), logs in, sends `message` and closes.
// Failures are logged; answers whether the message was sent.
bool sendSmtpMail(const SmtpSetting& setting, const Poco::Net::MailMessage& message);

// The RFC 2047 "B" form of a UTF-8 text: "=?UTF-8?b?...?=" words of whole characters, the
// first holding at most 39 bytes and every further one at most 45, joined by CR LF and a blank.
std::string encodeMimeSubject(const std::string& utf8);
