#pragma once
// The client of the groupware's SOAP 1.2 interface. One client talks to one groupware
// installation through one HTTP or HTTPS session (kept alive between exchanges); every call
// is made as the groupware account (a VeltUser) that the caller passes in.
//
// Settings (section SETTINGS of loomsync.ini, read when the client is built):
//   ACCESS_METHOD        "local": run the groupware's CGI program (the tail of the request URL,
//                        e.g. "tev.exe") from the program's base directory (VeltLocalSession);
//                        anything else: HTTP(S)
//   HOST_URI             groupware address, "http://host[:port]" or "https://host[:port]"
//                        (empty: http://localhost)
//   HTTPS_CA_FILE        PEM file (or directory of hashed certificates) of the certificate
//                        authorities trusted for an https HOST_URI; empty: the system's store
//   BASIC_AUTH_USER / BASIC_AUTH_PASSWORD    HTTP basic authentication (empty user: none)
//   API_WAIT             pause in ms between sending and reading authentication, user-details,
//                        schedule and message requests (at most 3000; 0 or less: none)
//   API_LOOP_NUM         logged only
//   API_TIMEOUT          session timeout in seconds (default 60), also the limit of every
//                        exchange as a whole (300 when 0 or less): a groupware that has not
//                        answered in full by then is cut off (Poco::TimeoutException), a local
//                        program killed
//   VEL_PROXY_URI        proxy as a URI; when set it wins over VEL_PROXY_HOST / VEL_PROXY_PORT.
//                        HTTPS goes through a CONNECT tunnel that names the groupware's host;
//                        the limit of API_TIMEOUT covers the name resolution, the connect, the
//                        tunnel and the TLS handshake as well
//   VEL_PROXY_HOST / VEL_PROXY_PORT / VEL_PROXY_USER / VEL_PROXY_PASSWORD
//   SYNCHRONIZE_PERIOD_(DAY_)BEGIN / _END    the synchronisation window in months (also spelt
//                        without the H), from the system table first, then the settings file
//
// An https session verifies the server's certificate: the chain must lead to a trusted
// authority (depth 9) and the certificate must be issued for the HOST_URI's host.
//
// A HOST_URI that does not parse or has another scheme, a proxy address that cannot be used,
// an unreadable HTTPS_CA_FILE and a window setting that is not a whole number make the
// constructor throw Norvane::Exception with a message naming the setting (after an error line).
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/URI.h>

#include <memory>
#include <string>
#include <vector>

#include "ical/CICalendarDateTime.h"
#include "groupware/PalvexAPIBaseRequest.h"
#include "groupware/PalvexAPIBaseResponse.h"
#include "groupware/PalvexSchedule.h"
#include "groupware/PalvexMessage.h"
#include "groupware/VeltGroup.h"
#include "groupware/VeltUser.h"

namespace platform {
class ExchangeDeadline;
}

namespace Norvane {
namespace API {

class PalvexAPIClient {
public:
    PalvexAPIClient();
    virtual ~PalvexAPIClient();
    PalvexAPIClient(const PalvexAPIClient&) = delete;
    PalvexAPIClient& operator=(const PalvexAPIClient&) = delete;

    // ---- operations; each runs as `account` ----

    // Whether the groupware accepts the account's login name and password; on success the
    // account's _id becomes its groupware user id. Failures are logged and answer false.
    bool authenticate(Entity::VeltUser& account);
    // The number of users of a group ("all" or "": everybody; "0": users outside every
    // organization; otherwise an organization id), remembered for the next getUsers.
    // Failures are logged and answer 0.
    int getUsersCount(const Entity::VeltUser& account, const std::string& groupId);
    // Every user, in the groupware's order. Failures throw Norvane::Exception.
    std::vector<Entity::VeltUser> getAllUsers(const Entity::VeltUser& account);
    // One page (`offset`, at most `limit` users) of a group's users, recounting the group
    // first unless the previous exchange was its count. Failures throw Norvane::Exception.
    std::vector<Entity::VeltUser> getUsers(const Entity::VeltUser& account, const std::string& groupId,
                                           int offset, int limit);
    // One user's name and administrator mark (its _id stays empty). Failures throw.
    Entity::VeltUser getUserInfo(const Entity::VeltUser& account, int userId);
    // Every organization, flat, in the groupware's order. Failures throw Norvane::Exception.
    std::vector<Entity::VeltGroup> getGroups(const Entity::VeltUser& account);

    // Creates the message thread in the groupware, sent as `account` (the thread's writer).
    // True when the groupware answered without a fault; a fault or an HTTP/TLS/XML library
    // failure is logged and answers false; an HTTP status other than 200 throws.
    bool createMessage(const Entity::VeltUser& account, std::shared_ptr<Entity::PalvexMessage> message);

    // The notice for an account whose password the groupware refused (called by invoke): the
    // alert mail, then a groupware message to the user from an administrator's stored account.
    // True only when the groupware message was created.
    bool notifySyncProblem(const Entity::VeltUser& account);

    // The stored account that the notice is sent as: among the users rows other than
    // `refusedUsersId` whose groupware-user record marks an administrator (authority 2), the
    // one with the highest status above 0 (status 11 excluded; the lower id between equals).
    // Empty when there is none.
    std::shared_ptr<Entity::VeltUser> findAdministrator(int refusedUsersId);

    // Registers the schedule event in the groupware: added when its id is "-1", otherwise
    // changed (a repeating event for all its occurrences). On success `schedule` is replaced by
    // the event as the groupware answered it (the object passed in is not changed). True when
    // registered, and also, without any request, when the event lies outside the
    // synchronisation window; false when the groupware refused it or the exchange failed
    // (logged). An HTTP status other than 200 throws Norvane::Exception; a malformed date in
    // the event throws boost::bad_lexical_cast or clx::bad_lexical_cast; an unknown member type
    // throws std::logic_error; a null `schedule` throws std::invalid_argument.
    bool registerSchedule(const Entity::VeltUser& account, std::shared_ptr<Entity::PalvexSchedule>& schedule);
    // Whether the event touches the synchronisation window, by whole days (Japan time): the
    // repeat condition's dates, else the first date-time, else the first date; an event with
    // none of them (or a null pointer) is outside. An empty end means open-ended.
    bool isInSyncPeriod(const std::shared_ptr<Entity::PalvexSchedule>& schedule) const;

    // ---- the exchange ----

    // Sends `request` (built here) and reads the answer into `response`. Throws
    // Norvane::Exception for an HTTP status other than 200; lets the HTTP, TLS and XML
    // libraries' exceptions (Poco::Exception) through. A fault "19108" sets the account's users
    // status to 21 (unless it is 0 or 21) and starts the notice.
    void invoke(PalvexAPIBaseRequest& request, PalvexAPIBaseResponse& response, bool wait);

    // ---- settings ----

    // Builds the session from the settings file; false when HOST_URI does not parse, has no
    // host or a scheme other than http and https.
    bool openSession(const std::string& iniPath);
    // Host and port from a proxy URI, then setProxy; nothing for an empty text. A URI that
    // does not parse or has no host throws Norvane::Exception.
    void setProxyUri(const std::string& uri, const std::string& user, const std::string& password);
    // Applies the proxy when host is not empty and port is 0 or more (credentials when user is
    // not empty) and remembers the four values. A port above 65535 throws Norvane::Exception.
    void setProxy(const std::string& host, int port, const std::string& user, const std::string& password);
    // A whole-number setting: read from the start of the text (white space and sign allowed);
    // the default when empty, followed by other characters, or out of range.
    static int getIniIntValue(const std::string& section, const std::string& key, const std::string& iniPath,
                              int defaultValue);
    // The proxy port setting converted strictly; 8080 when empty or on any failure.
    static int getIniPortValue(const std::string& section, const std::string& key, const std::string& iniPath);

    // First ("begin") or last (any other kind) day of the synchronisation window: today (UTC)
    // moved back (begin, default 1) or forward (end, default 3) by the months of the setting.
    iCal::CICalendarDateTime loadSyncPeriodDate(const std::string& kind);

    // ---- state, for callers and tests ----
    Poco::Net::HTTPClientSession* getSession() const { return _session.get(); }
    const Poco::URI& getHostUri() const { return _hostUri; }
    int getApiWait() const { return _apiWait; }
    int getApiLoopNum() const { return _apiLoopNum; }
    int getExchangeSeconds() const { return _exchangeSeconds; }
    const std::string& getProxyHost() const { return _proxyHost; }
    int getProxyPort() const { return _proxyPort; }
    const std::string& getProxyUser() const { return _proxyUser; }
    const iCal::CICalendarDateTime& getPeriodBegin() const { return _periodBegin; }
    const iCal::CICalendarDateTime& getPeriodEnd() const { return _periodEnd; }
    int getPeriodBeginDate() const { return _periodBeginDate; }
    int getPeriodEndDate() const { return _periodEndDate; }
    const std::string& getCachedGroupId() const { return _cachedGroupId; }
    const std::vector<std::string>& getCachedUserIds() const { return _cachedUserIds; }

private:
    // Resolves the name that the session connects to (the proxy's, else the groupware's)
    // within what is left of the exchange, and has the session use the address.
    void resolveWithin(const platform::ExchangeDeadline& deadline);

    std::shared_ptr<Poco::Net::HTTPClientSession> _session;
    Poco::URI _hostUri;
    std::string _basicAuthUser;
    std::string _basicAuthPassword;
    int _apiWait;
    int _apiLoopNum;
    std::string _proxyHost;
    int _proxyPort;
    std::string _proxyUser;
    std::string _proxyPassword;
    iCal::CICalendarDateTime _periodBegin;
    int _periodBeginDate;
    iCal::CICalendarDateTime _periodEnd;
    int _periodEndDate;
    std::string _cachedGroupId;
    std::vector<std::string> _cachedUserIds;
    // Whether _cachedGroupId was set by the count of the exchange just before (an empty group
    // id is a real group id, so the text alone cannot tell).
    bool _cachedGroupValid;
    // The limit in seconds of each exchange as a whole (API_TIMEOUT; 300 when that sets none).
    int _exchangeSeconds;
};

}  // namespace API
}  // namespace Norvane
