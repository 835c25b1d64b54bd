#pragma once
// The stand-in groupware's SOAP 1.2 service: checks each request as the groupware would
// (envelope, WS-Security user name token, timestamp, action, page) and answers the base-service
// reads and the message-service thread creation from the directory, and registers schedule
// events (add, modify, modify a repeating event) in a store of its own.
#include "standin/core/Directory.h"

#include <picojson.h>

#include <ctime>
#include <mutex>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// Fault codes of the stand-in. 19108 is the groupware's refusal of a login name and password;
// the others are this stand-in's own codes for requests that the groupware would not accept.
namespace FaultCode {
constexpr const char* kLoginRefused = "19108";
constexpr const char* kMalformedRequest = "10001";
constexpr const char* kSecurityHeader = "10002";
constexpr const char* kTimestamp = "10003";
constexpr const char* kAction = "10004";
constexpr const char* kParameter = "10005";
}  // namespace FaultCode

struct ServiceInfo {
    const char* name;    // also the prefix of the answer element ("base", "message", ...)
    const char* path;    // namespace path, "/base/2008"
    const char* page;    // value of the "page" query parameter, "PApiBase"
};
const std::vector<ServiceInfo>& services();

// An element as the stand-in keeps it between requests: name, attributes in document order
// and element children (text content is not kept). Used for the stored schedule events.
struct StoredElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<StoredElement> children;

    std::string attribute(const std::string& attributeName) const;
    void setAttribute(const std::string& attributeName, const std::string& value);
};

struct SoapAnswer {
    std::string body;       // UTF-8 XML
    std::string action;     // the request's action, when it could be read
    std::string faultCode;  // empty for a normal answer
};

struct GroupwareOptions {
    std::string basePath = "/scripts/pvtev";  // the CGI program is basePath + "/tev.exe"
    std::string namespaceHost;                // empty: any host in the service namespaces
    long timestampSkewSeconds = 300;          // how far "Created" may lie in the future
};

class Groupware {
public:
    Groupware(Directory directory, GroupwareOptions options);

    const GroupwareOptions& options() const { return _options; }
    std::string soapPath() const { return _options.basePath + "/tev.exe"; }

    // Answers one SOAP request. `page` is the query's "page" value, `actionHeader` the HTTP
    // "action" header, `now` the current UTC time. Never throws for bad input: every refusal
    // is a SOAP fault in the answer.
    SoapAnswer handle(const std::string& page, const std::string& actionHeader,
                      const std::string& contentType, const std::string& body, std::time_t now);

    bool setPassword(const std::string& loginName, const std::string& password);
    void reset();  // the directory as loaded, no messages, no schedule events

    picojson::value messagesJson() const;
    picojson::value directoryJson() const;

    static std::string faultEnvelope(const std::string& code, const std::string& diagnosis);
    static std::string malformedEnvelope();

private:
    struct Message {
        std::string senderId;
        std::string senderLoginName;
        std::string threadId;
        picojson::object thread;
        picojson::array addressees;
        picojson::object content;
    };

    SoapAnswer process(const std::string& page, const std::string& actionHeader,
                       const std::string& contentType, const std::string& body, std::time_t now);

    mutable std::mutex _mutex;
    const Directory _loaded;
    Directory _directory;
    GroupwareOptions _options;
    std::vector<Message> _messages;
    long _nextThreadId = 1;
    // Schedule events registered through the schedule service, by event id.
    std::map<std::string, StoredElement> _schedules;
    long _nextScheduleId = 1;
};

}  // namespace standin
