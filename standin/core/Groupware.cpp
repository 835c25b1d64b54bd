/*
 * Answers SOAP 1.2 requests the way the groupware's API would, for a fixed set of base, message
 * and schedule actions. handle passes each request to process. process parses the envelope with
 * Poco's DOM and checks the WS-Security user name token and the timestamp. It then checks that the
 * body element, the WS-Addressing Action, the HTTP action header, the namespace and the page all
 * name the same action, and writes the reply through Answer and XmlOut. Every rejection is a
 * thrown Fault, which handle turns into a SOAP fault envelope. The directory, the stored threads,
 * the schedules and their id counters are state shared under _mutex; reset returns them to the
 * data loaded at construction.
 */
#include "standin/core/Groupware.h"

#include "standin/core/XmlOut.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Attr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>
#include <Poco/SAX/XMLReader.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace standin {

namespace {

const std::string kSoapNs = "http://www.w3.org/2003/05/soap-envelope";
const std::string kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
const std::string kXsdNs = "http://www.w3.org/2001/XMLSchema";
const std::string kSecurityNs = "http://schemas.xmlsoap.org/ws/2002/12/secext";
const std::string kUtilityNs = "http://schemas.xmlsoap.org/ws/2002/07/utility";
const std::string kAddressingNs = "http://schemas.xmlsoap.org/ws/2003/03/addressing";

using Poco::XML::Element;
using Poco::XML::Node;

// Thrown by refuse and caught only in handle; its code goes into the fault's Detail and into
// SoapAnswer.faultCode.
struct Fault {
    std::string code;
    std::string diagnosis;
};

[[noreturn]] void refuse(const char* code, const std::string& diagnosis) { throw Fault{code, diagnosis}; }

// Returns only direct element children, in document order; text, comments and deeper descendants
// are skipped.
std::vector<Element*> childElements(Node* parent) {
    std::vector<Element*> out;
    for (Node* n = parent->firstChild(); n; n = n->nextSibling())
        if (n->nodeType() == Node::ELEMENT_NODE) out.push_back(static_cast<Element*>(n));
    return out;
}

// Compares namespace URI and local name, so any prefix the client chose works; the first match
// wins.
Element* child(Node* parent, const std::string& ns, const std::string& local) {
    for (Element* e : childElements(parent))
        if (e->localName() == local && e->namespaceURI() == ns) return e;
    return nullptr;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "%Y-%m-%dT%H:%M:%SZ" read strictly; -1 when the text has another form.
std::time_t parseUtc(const std::string& text) {
    // The length of 20 and the digit-by-digit pattern check make sure every stoi below sees only
    // digits, so none of them can throw.
    if (text.size() != 20) return -1;
    static const char pattern[] = "dddd-dd-ddTdd:dd:ddZ";
    for (size_t i = 0; i < 20; ++i) {
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
            return -1;
    }
    std::tm tm{};
    tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(text.substr(8, 2));
    tm.tm_hour = std::stoi(text.substr(11, 2));
    tm.tm_min = std::stoi(text.substr(14, 2));
    tm.tm_sec = std::stoi(text.substr(17, 2));
    std::tm check = tm;
    // timegm reads the fields as UTC and writes the normalised values back into tm, which is why a
    // copy is kept.
    std::time_t t = timegm(&tm);
    // timegm normalises impossible dates (02-30); such a text is refused.
    if (tm.tm_year != check.tm_year || tm.tm_mon != check.tm_mon || tm.tm_mday != check.tm_mday ||
        tm.tm_hour != check.tm_hour || tm.tm_min != check.tm_min || tm.tm_sec != check.tm_sec)
        return -1;
    return t;
}

const ServiceInfo* serviceByPath(const std::string& path) {
    // Exact match on the path part of the namespace, e.g. "/schedule/2008" finds the schedule
    // service.
    for (const auto& s : services())
        if (path == s.path) return &s;
    return nullptr;
}

// The parameters that an action accepts; any other child of `parameters` is refused.
std::vector<Element*> parameterChildren(Element* parameters, const std::vector<std::string>& allowed) {
    std::vector<Element*> out;
    for (Element* e : childElements(parameters)) {
        // A parameter element with any namespace is refused even when its local name is allowed;
        // the message shows the qualified name as it was written.
        if (!e->namespaceURI().empty() ||
            std::find(allowed.begin(), allowed.end(), e->localName()) == allowed.end())
            refuse(FaultCode::kParameter, "不明なパラメータ要素です: " + e->nodeName());
        out.push_back(e);
    }
    return out;
}

std::vector<std::string> parameterTexts(Element* parameters, const std::string& name) {
    std::vector<std::string> out;
    // Every child of parameters must be named `name`. The full text content of each is returned in
    // request order, duplicates included.
    for (Element* e : parameterChildren(parameters, {name})) out.push_back(e->innerText());
    return out;
}

void requireBoolean(Element* e, const std::string& attr) {
    if (!e->hasAttribute(attr)) refuse(FaultCode::kParameter, e->nodeName() + " の属性 " + attr + " がありません");
    const std::string& v = e->getAttribute(attr);
    // Only the lower-case words are accepted: "1", "True" and an empty value are refused.
    if (v != "true" && v != "false")
        refuse(FaultCode::kParameter, e->nodeName() + " の属性 " + attr + " は true か false です: " + v);
}

picojson::object attributesOf(Element* e) {
    picojson::object out;
    Poco::AutoPtr<Poco::XML::NamedNodeMap> attrs = e->attributes();
    for (unsigned long i = 0; i < attrs->length(); ++i) {
        Node* a = attrs->item(i);
        const std::string& name = a->nodeName();
        // Namespace declarations are dropped as not being data; the other attributes are kept
        // under their qualified names.
        if (name == "xmlns" || name.compare(0, 6, "xmlns:") == 0) continue;
        // picojson::object is a map, so attribute order is lost here; attributeList restores a
        // fixed order on output.
        out[name] = picojson::value(a->nodeValue());
    }
    return out;
}

Attributes attributeList(const picojson::object& o, const std::vector<std::string>& order) {
    Attributes out;
    for (const auto& name : order) {
        auto it = o.find(name);
        // Names missing from the object are skipped, and names not in `order` are dropped. Every
        // value is a string, because attributesOf stores strings only.
        if (it != o.end()) out.emplace_back(name, it->second.get<std::string>());
    }
    return out;
}

// The answer of one action: envelope, header, body, "prefix:ActionResponse" and "returns".
class Answer {
public:
    Answer(const ServiceInfo& service, const std::string& nsUri, const std::string& action)
        : _prefix(service.name), _action(action) {
        // The service name doubles as the namespace prefix, e.g.
        // schedule:ScheduleAddEventsResponse, bound to the request's namespace URI.
        _xml.open("soap:Envelope", {{"xmlns:soap", kSoapNs},
                                    {"xmlns:xsi", kXsiNs},
                                    {"xmlns:xsd", kXsdNs},
                                    {"xmlns:" + _prefix, nsUri}});
        _xml.open("soap:Header");
        // The reply's WS-Addressing Action is the action name plus "Response", with the addressing
        // namespace as its default namespace.
        _xml.text("Action", action + "Response", {{"xmlns", kAddressingNs}});
        _xml.close();
        _xml.open("soap:Body");
        _xml.open(_prefix + ":" + action + "Response");
        // The constructor leaves returns open, so a handler writes only the result elements.
        // finish() later closes the four open elements, innermost first.
        _xml.open("returns");
    }
    XmlOut& xml() { return _xml; }
    std::string finish() {
        _xml.close();  // returns
        _xml.close();  // response element
        _xml.close();  // soap:Body
        _xml.close();  // soap:Envelope
        return _xml.str();
    }

private:
    std::string _prefix;
    std::string _action;
    XmlOut _xml;
};

void writeUser(XmlOut& xml, const User& u) {
    // The user element is self-closing when the user has no organizations. Otherwise it holds one
    // organization element per id, in the user's order.
    Attributes attrs{{"key", u.id}, {"version", u.version}, {"login_name", u.loginName},
                     {"name", u.name}, {"email", u.email}};
    if (u.organizations.empty()) {
        xml.empty("user", attrs);
        return;
    }
    xml.open("user", attrs);
    for (const auto& orgId : u.organizations) xml.empty("organization", {{"id", orgId}});
    xml.close();
}

void writeOrganization(XmlOut& xml, const Organization& o) {
    Attributes attrs{{"key", o.id}, {"version", o.version}, {"name", o.name}};
    // The parent attribute is written only for organizations that have a parent. members is always
    // present, and empty when no user belongs; children are not written.
    if (!o.parent.empty()) attrs.emplace_back("parent_organization", o.parent);
    xml.open("organization", attrs);
    if (o.members.empty()) {
        xml.empty("members");
    } else {
        xml.open("members");
        for (const auto& userId : o.members) xml.empty("user", {{"id", userId}});
        xml.close();
    }
    xml.close();
}

// ---- schedule events ----

StoredElement storeElement(Element* e, const std::string& name) {
    // Copies the element into a StoredElement so that it outlives the request's DOM document.
    // Attributes other than namespace declarations are kept under their qualified names, and child
    // elements are copied recursively under their node names. Text content is not kept.
    StoredElement out;
    out.name = name;
    Poco::AutoPtr<Poco::XML::NamedNodeMap> attrs = e->attributes();
    for (unsigned long i = 0; i < attrs->length(); ++i) {
        Node* a = attrs->item(i);
        const std::string& attrName = a->nodeName();
        if (attrName == "xmlns" || attrName.compare(0, 6, "xmlns:") == 0) continue;
        out.attributes.emplace_back(attrName, a->nodeValue());
    }
    for (Element* c : childElements(e)) out.children.push_back(storeElement(c, c->nodeName()));
    return out;
}

void writeStored(XmlOut& xml, const StoredElement& e) {
    // Mirror of storeElement: childless elements are written self-closing, so a stored event reads
    // back without any text.
    if (e.children.empty()) {
        xml.empty(e.name, e.attributes);
        return;
    }
    xml.open(e.name, e.attributes);
    for (const auto& c : e.children) writeStored(xml, c);
    xml.close();
}

// "dddd-dd-dd" with an optional "Thh:mm:ss" and an optional "Z" or "+09:00".
bool isScheduleTime(const std::string& text, bool withTime) {
    // With withTime false only the date may appear, so "dddd-dd-dd" followed by "Z" is refused.
    // With withTime true the time may be followed by nothing, "Z" or exactly "+09:00"; any other
    // offset is refused.
    const std::string datePattern = "dddd-dd-dd";
    const std::string timePattern = "dddd-dd-ddTdd:dd:dd";
    const std::string& pattern = withTime ? timePattern : datePattern;
    if (text.size() < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
            return false;
    }
    const std::string zone = text.substr(pattern.size());
    return zone.empty() || (withTime && (zone == "Z" || zone == "+09:00"));
}

void requireTime(Element* e, const std::string& attr, bool withTime, bool required) {
    // A missing optional attribute passes; a present one must have the right form, even when it is
    // empty.
    if (!e->hasAttribute(attr)) {
        if (required) refuse(FaultCode::kParameter, e->nodeName() + " の属性 " + attr + " がありません");
        return;
    }
    if (!isScheduleTime(e->getAttribute(attr), withTime))
        refuse(FaultCode::kParameter, e->nodeName() + " の属性 " + attr + " の日時の形式が正しくありません: " +
                                          e->getAttribute(attr));
}

// Checks a `schedule_event` as the groupware's schedule service would before storing it.
void checkScheduleEvent(Element* event, const Directory& directory) {
    // allday and start_only must both be present, each with true or false.
    requireBoolean(event, "allday");
    requireBoolean(event, "start_only");
    const std::string eventType = event->getAttribute("event_type");
    // An absent or empty event_type is allowed; the checks at the end treat it as non-repeating.
    if (!eventType.empty() && eventType != "normal" && eventType != "repeat" && eventType != "temporary" &&
        eventType != "banner")
        refuse(FaultCode::kParameter, "不明な予定の種類です: " + eventType);
    bool hasCondition = false;
    bool hasWhen = false;
    for (Element* part : childElements(event)) {
        const std::string name = part->nodeName();
        if (name == "members") {
            for (Element* member : childElements(part)) {
                std::vector<Element*> inner = childElements(member);
                // Each member must wrap exactly one element. Users and organizations must exist in
                // the directory; facility ids are not checked.
                if (member->nodeName() != "member" || inner.size() != 1)
                    refuse(FaultCode::kParameter, "members の中の不正な要素です: " + member->nodeName());
                const std::string kind = inner.front()->nodeName();
                const std::string id = inner.front()->getAttribute("id");
                if (kind == "user") {
                    if (!directory.findUserById(id)) refuse(FaultCode::kParameter, "参加者のユーザが存在しません: " + id);
                } else if (kind == "organization") {
                    if (!directory.findOrganization(id))
                        refuse(FaultCode::kParameter, "参加者の組織が存在しません: " + id);
                } else if (kind != "facility") {
                    refuse(FaultCode::kParameter, "member の中の不正な要素です: " + kind);
                }
            }
        } else if (name == "repeat_info") {
            for (Element* r : childElements(part)) {
                // A condition needs start_date and may have end_date, both dates without a time;
                // exclusive_datetimes is accepted without checks.
                if (r->nodeName() == "condition") {
                    hasCondition = true;
                    requireTime(r, "start_date", false, true);
                    requireTime(r, "end_date", false, false);
                } else if (r->nodeName() != "exclusive_datetimes") {
                    refuse(FaultCode::kParameter, "repeat_info の中の不正な要素です: " + r->nodeName());
                }
            }
        } else if (name == "when") {
            for (Element* w : childElements(part)) {
                // A datetime element needs full date-times and a date element needs dates only;
                // start is required and end is optional. An empty when leaves hasWhen false.
                const bool dateTime = w->nodeName() == "datetime";
                if (!dateTime && w->nodeName() != "date")
                    refuse(FaultCode::kParameter, "when の中の不正な要素です: " + w->nodeName());
                requireTime(w, "start", dateTime, true);
                requireTime(w, "end", dateTime, false);
                hasWhen = true;
            }
        } else if (name != "customer") {
            refuse(FaultCode::kParameter, "schedule_event の中の不正な要素です: " + name);
        }
    }
    // A repeat event needs a condition but no when. Every other type, an absent one included,
    // needs at least one entry inside when.
    if (eventType == "repeat" && !hasCondition)
        refuse(FaultCode::kParameter, "繰り返し予定に repeat_info > condition がありません");
    if (eventType != "repeat" && !hasWhen) refuse(FaultCode::kParameter, "予定に when がありません");
}

std::string nextVersion(const std::string& version) {
    // "3" gives "4", and "5x" gives "6" because stol reads leading digits. "0", negative numbers,
    // non-numbers and texts too large for long all give "1".
    long value = 0;
    try {
        value = std::stol(version);
    } catch (const std::exception&) {
        value = 0;
    }
    return std::to_string(value < 1 ? 1 : value + 1);
}

}  // namespace

std::string StoredElement::attribute(const std::string& attributeName) const {
    // An absent attribute and an empty one both give an empty text.
    for (const auto& a : attributes)
        if (a.first == attributeName) return a.second;
    return std::string();
}

void StoredElement::setAttribute(const std::string& attributeName, const std::string& value) {
    // Replacing in place keeps the attribute's position, so an id given as "-1" stays where the
    // client wrote it; a new name is appended.
    for (auto& a : attributes) {
        if (a.first == attributeName) {
            a.second = value;
            return;
        }
    }
    attributes.emplace_back(attributeName, value);
}

namespace {

}  // namespace

const std::vector<ServiceInfo>& services() {
    // Built once, on the first call, and shared by all callers; serviceByPath searches it in this
    // order.
    static const std::vector<ServiceInfo> table{
        {"base", "/base/2008", "PApiBase"},
        {"schedule", "/schedule/2008", "PApiSchedule"},
        {"address", "/address/2008", "PApiAddress"},
        {"workflow", "/workflow/2008", "PApiWorkflow"},
        {"mail", "/mail/2008", "PApiMail"},
        {"message", "/message/2008", "PApiMessage"},
        {"notification", "/notification/2008", "PApiNotification"},
        {"pvwebsrv", "/pvwebsrv/2008", "PApiPVWebSrv"},
        {"star", "/star/2008", "PApiStar"},
        {"todo", "/todo/2008", "PApiToDo"},
        {"memo", "/memo/2008", "PApiMemo"},
        {"util_api", "/util_api/2008", "PApiUtil"},
    };
    return table;
}

// Members are initialised in declaration order, so _loaded must be declared before _directory for
// it to copy the directory before the move.
Groupware::Groupware(Directory directory, GroupwareOptions options)
    : _loaded(directory), _directory(std::move(directory)), _options(std::move(options)) {}

bool Groupware::setPassword(const std::string& loginName, const std::string& password) {
    // The mutex is needed because process reads passwords under the same lock.
    std::lock_guard<std::mutex> lock(_mutex);
    return _directory.setPassword(loginName, password);
}

void Groupware::reset() {
    std::lock_guard<std::mutex> lock(_mutex);
    // Restores the directory as it was loaded, passwords included. Both counters restart at 1, so
    // thread and schedule ids are handed out again from "1".
    _directory = _loaded;
    _messages.clear();
    _nextThreadId = 1;
    _schedules.clear();
    _nextScheduleId = 1;
}

std::string Groupware::faultEnvelope(const std::string& code, const std::string& diagnosis) {
    XmlOut xml;
    // The code is always soap:Sender. The diagnosis appears twice: in the Reason text marked as
    // Japanese, and in Detail beside the code. The four closes at the end close Detail, Fault,
    // Body and Envelope.
    xml.open("soap:Envelope", {{"xmlns:soap", kSoapNs}, {"xmlns:xsi", kXsiNs}, {"xmlns:xsd", kXsdNs}});
    xml.open("soap:Body");
    xml.open("soap:Fault");
    xml.open("soap:Code");
    xml.text("soap:Value", "soap:Sender");
    xml.close();
    xml.open("soap:Reason");
    xml.text("soap:Text", diagnosis, {{"xml:lang", "ja"}});
    xml.close();
    xml.open("soap:Detail");
    xml.text("code", code);
    xml.text("diagnosis", diagnosis);
    xml.close();
    xml.close();
    xml.close();
    xml.close();
    return xml.str();
}

std::string Groupware::malformedEnvelope() {
    // Cut off in the middle of an element: not well-formed.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<soap:Envelope xmlns:soap=\"" + kSoapNs +
           "\">\r\n <soap:Body>\r\n  <base:BaseGetUsersByIdResponse xmlns:base=\"http://";
}

SoapAnswer Groupware::handle(const std::string& page, const std::string& actionHeader,
                             const std::string& contentType, const std::string& body, std::time_t now) {
    try {
        // Only Fault is caught; other exceptions reach the caller. The fault answer echoes the
        // HTTP action header, because the body's action may not have been read yet.
        return process(page, actionHeader, contentType, body, now);
    } catch (const Fault& f) {
        SoapAnswer a;
        a.action = actionHeader;
        a.faultCode = f.code;
        a.body = faultEnvelope(f.code, f.diagnosis);
        return a;
    }
}

SoapAnswer Groupware::process(const std::string& page, const std::string& actionHeader,
                              const std::string& contentType, const std::string& body, std::time_t now) {
    // A case-insensitive prefix test, so "application/soap+xml; charset=utf-8" passes; a shorter
    // text compares unequal.
    if (lower(contentType).compare(0, 20, "application/soap+xml") != 0)
        refuse(FaultCode::kMalformedRequest, "Content-Type が application/soap+xml ではありません: " + contentType);
    // A plain substring test before parsing, so a document type declaration is refused wherever
    // the text appears, even inside a comment or CDATA.
    if (body.find("<!DOCTYPE") != std::string::npos)
        refuse(FaultCode::kMalformedRequest, "SOAP メッセージに文書型宣言は使えません");

    Poco::AutoPtr<Poco::XML::Document> doc;
    try {
        Poco::XML::DOMParser parser;
        // Namespace processing is needed for the localName and namespaceURI comparisons below.
        parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
        doc = parser.parseString(body);
    } catch (const Poco::Exception& e) {
        refuse(FaultCode::kMalformedRequest, "XML を解析できません: " + e.displayText());
    }

    Element* envelope = doc->documentElement();
    if (!envelope || envelope->localName() != "Envelope" || envelope->namespaceURI() != kSoapNs)
        refuse(FaultCode::kMalformedRequest, "SOAP 1.2 の Envelope がありません");
    Element* header = child(envelope, kSoapNs, "Header");
    Element* soapBody = child(envelope, kSoapNs, "Body");
    // A missing header is reported as a security fault, because the header is where the token
    // lives.
    if (!header) refuse(FaultCode::kSecurityHeader, "SOAP ヘッダがありません");
    if (!soapBody) refuse(FaultCode::kMalformedRequest, "SOAP ボディがありません");

    // WS-Security user name token: the login name and the plain password.
    Element* security = child(header, kSecurityNs, "Security");
    Element* token = security ? child(security, kSecurityNs, "UsernameToken") : nullptr;
    Element* username = token ? child(token, kSecurityNs, "Username") : nullptr;
    Element* password = token ? child(token, kSecurityNs, "Password") : nullptr;
    // Only the presence of the password is checked here; below it is compared as plain text with
    // the directory's password.
    if (!username || !password)
        refuse(FaultCode::kSecurityHeader, "WS-Security の UsernameToken (Username, Password) がありません");

    // Timestamp: Created now (within the allowed clock skew), Expires one day later and not past.
    Element* timestamp = child(header, kUtilityNs, "Timestamp");
    Element* created = timestamp ? child(timestamp, kUtilityNs, "Created") : nullptr;
    Element* expires = timestamp ? child(timestamp, kUtilityNs, "Expires") : nullptr;
    if (!created || !expires) refuse(FaultCode::kTimestamp, "Timestamp (Created, Expires) がありません");
    std::time_t createdAt = parseUtc(created->innerText());
    std::time_t expiresAt = parseUtc(expires->innerText());
    if (createdAt < 0 || expiresAt < 0)
        refuse(FaultCode::kTimestamp, "Timestamp の形式が正しくありません: " + created->innerText() + " / " +
                                          expires->innerText());
    // One day later; a wall-clock day may be an hour shorter or longer where the clock shifts.
    if (expiresAt - createdAt < 86400 - 3600 || expiresAt - createdAt > 86400 + 3600)
        refuse(FaultCode::kTimestamp, "Expires は Created の 1 日後でなければなりません");
    // With a skew of 300 and now at 1000, a Created of up to 1300 passes and 1301 is refused. An
    // older Created is accepted as long as Expires is not yet past.
    if (createdAt > now + _options.timestampSkewSeconds) refuse(FaultCode::kTimestamp, "Created が未来の時刻です");
    if (expiresAt < now) refuse(FaultCode::kTimestamp, "リクエストの有効期限が切れています");

    Element* wsaAction = child(header, kAddressingNs, "Action");
    if (!wsaAction) refuse(FaultCode::kAction, "WS-Addressing の Action がありません");

    std::string loginName = username->innerText();
    std::string sender;
    {
        // The directory is read under the mutex because setPassword and reset may change it from
        // another thread. Only the id is copied out, so no pointer is used after the lock is
        // released.
        std::lock_guard<std::mutex> lock(_mutex);
        const User* u = _directory.findUserByLogin(loginName);
        if (!u || u->password != password->innerText())
            refuse(FaultCode::kLoginRefused, "ログイン名またはパスワードが正しくありません。");
        sender = u->id;
    }

    // The action: body element, WS-Addressing Action and HTTP "action" header agree; its
    // namespace names a service whose page is the one in the query.
    std::vector<Element*> bodyChildren = childElements(soapBody);
    // Whitespace and comments around the action are ignored; two elements, or none, are refused.
    if (bodyChildren.size() != 1) refuse(FaultCode::kAction, "SOAP ボディには要素が 1 つ必要です");
    Element* actionElement = bodyChildren.front();
    const std::string action = actionElement->localName();
    const std::string nsUri = actionElement->namespaceURI();
    // The body element's local name must equal the WS-Addressing Action text and the HTTP action
    // header exactly, case included.
    if (wsaAction->innerText() != action)
        refuse(FaultCode::kAction, "Action ヘッダ (" + wsaAction->innerText() + ") と要素 " + action + " が一致しません");
    if (actionHeader != action)
        refuse(FaultCode::kAction, "HTTP の action ヘッダ (" + actionHeader + ") と要素 " + action + " が一致しません");
    const ServiceInfo* service = nullptr;
    if (nsUri.compare(0, 7, "http://") == 0) {
        size_t slash = nsUri.find('/', 7);
        if (slash != std::string::npos && slash > 7) {
            std::string host = nsUri.substr(7, slash - 7);
            if (_options.namespaceHost.empty() || host == _options.namespaceHost)
                service = serviceByPath(nsUri.substr(slash));
        }
    }
    if (!service) refuse(FaultCode::kAction, "不明な名前空間です: " + nsUri);
    if (page != service->page)
        refuse(FaultCode::kAction, "page パラメータ (" + page + ") がサービス " + service->name + " と一致しません");

    // Looked up with the empty namespace, so a parameters element that has a namespace is not
    // found.
    Element* parameters = child(actionElement, "", "parameters");
    if (!parameters) refuse(FaultCode::kParameter, "名前空間なしの parameters 要素がありません");

    SoapAnswer result;
    result.action = action;
    const std::string serviceName = service->name;
    // The answer's opening elements are written before the lock is taken; a later refusal simply
    // discards them.
    Answer answer(*service, nsUri, action);
    XmlOut& xml = answer.xml();

    // Held until process returns, so each action reads and changes the directory, messages and
    // schedules as one step.
    std::lock_guard<std::mutex> lock(_mutex);
    if (serviceName == "base" && action == "BaseGetUsersByLoginName") {
        // Unknown login names are skipped without a fault. Users come back in request order, and a
        // name asked for twice is answered twice.
        for (const auto& name : parameterTexts(parameters, "login_name"))
            if (const User* u = _directory.findUserByLogin(name)) writeUser(xml, *u);
    } else if (serviceName == "base" && action == "BaseGetUsersById") {
        for (const auto& id : parameterTexts(parameters, "user_id"))
            if (const User* u = _directory.findUserById(id)) writeUser(xml, *u);
    } else if (serviceName == "base" && action == "BaseGetUserVersions") {
        // The user_item children are only checked for their names; the id and version of every
        // user is returned whatever was asked for. organization_item below works the same way.
        parameterChildren(parameters, {"user_item"});
        for (const auto& u : _directory.users())
            xml.empty("user_item", {{"id", u.id}, {"version", u.version}});
    } else if (serviceName == "base" && action == "BaseGetOrganizationVersions") {
        parameterChildren(parameters, {"organization_item"});
        for (const auto& o : _directory.organizations())
            xml.empty("organization_item", {{"id", o.id}, {"version", o.version}});
    } else if (serviceName == "base" && action == "BaseGetOrganizationsById") {
        for (const auto& id : parameterTexts(parameters, "organization_id"))
            if (const Organization* o = _directory.findOrganization(id)) writeOrganization(xml, *o);
    } else if (serviceName == "message" && action == "MessageCreateThreads") {
        std::vector<Element*> creates = parameterChildren(parameters, {"create_thread"});
        if (creates.empty()) refuse(FaultCode::kParameter, "create_thread がありません");
        std::vector<Message> made;
        // This first pass builds and checks every thread; nothing is numbered or stored until all
        // threads pass, so a fault leaves no thread stored and no id used.
        for (Element* create : creates) {
            Element* thread = child(create, "", "thread");
            if (!thread) refuse(FaultCode::kParameter, "create_thread に thread がありません");
            // confirm, snapshot and is_draft must each be true or false on the thread.
            for (const char* attr : {"confirm", "snapshot", "is_draft"}) requireBoolean(thread, attr);
            Message m;
            m.senderId = sender;
            m.senderLoginName = loginName;
            m.thread = attributesOf(thread);
            for (Element* e : childElements(thread)) {
                if (e->localName() == "addressee" && e->namespaceURI().empty()) {
                    const std::string userId = e->getAttribute("user_id");
                    if (!_directory.findUserById(userId))
                        refuse(FaultCode::kParameter, "宛先のユーザが存在しません: user_id=" + userId);
                    requireBoolean(e, "deleted");
                    requireBoolean(e, "confirmed");
                    m.addressees.push_back(picojson::value(attributesOf(e)));
                } else if (e->localName() == "content" && e->namespaceURI().empty()) {
                    // A second content element replaces the first.
                    m.content = attributesOf(e);
                } else {
                    refuse(FaultCode::kParameter, "thread の中の不明な要素です: " + e->nodeName());
                }
            }
            if (m.addressees.empty()) refuse(FaultCode::kParameter, "宛先がありません");
            made.push_back(std::move(m));
        }
        for (auto& m : made) {
            // Thread ids come from a counter shared by all requests; only reset() restarts it at
            // 1.
            m.threadId = std::to_string(_nextThreadId++);
            Attributes attrs{{"id", m.threadId}, {"version", "1"}};
            // Only subject and the three flags are echoed, in this order. Other thread attributes
            // are kept in the stored message but are not written back.
            for (const auto& a : attributeList(m.thread, {"subject", "confirm", "snapshot", "is_draft"}))
                attrs.push_back(a);
            xml.open("thread", attrs);
            for (const auto& a : m.addressees)
                xml.empty("addressee", attributeList(a.get<picojson::object>(),
                                                     {"user_id", "name", "deleted", "confirmed"}));
            xml.empty("content", attributeList(m.content, {"body", "html_body"}));
            xml.close();
            _messages.push_back(m);
        }
    } else if (serviceName == "schedule" && action == "ScheduleAddEvents") {
        std::vector<Element*> events = parameterChildren(parameters, {"schedule_event"});
        if (events.empty()) refuse(FaultCode::kParameter, "schedule_event がありません");
        for (Element* e : events) {
            checkScheduleEvent(e, _directory);
            // A new event may omit id or give "-1"; the real id is assigned below.
            if (e->hasAttribute("id") && e->getAttribute("id") != "-1")
                refuse(FaultCode::kParameter, "新しい予定の id は -1 です: " + e->getAttribute("id"));
        }
        // Ids and versions are assigned only after every event has passed. With the counter at 5,
        // two events get ids "5" and "6".
        for (Element* e : events) {
            StoredElement stored = storeElement(e, "schedule_event");
            stored.setAttribute("id", std::to_string(_nextScheduleId++));
            stored.setAttribute("version", "1");
            // Stored by the id text; later modify actions compare against this copy and replace
            // it.
            _schedules[stored.attribute("id")] = stored;
            writeStored(xml, stored);
        }
    } else if (serviceName == "schedule" &&
               (action == "ScheduleModifyEvents" || action == "ScheduleModifyRepeatEvents")) {
        const bool repeat = action == "ScheduleModifyRepeatEvents";
        // A repeating event comes inside an `operation` naming the occurrences that the change
        // covers; the stand-in applies every change to the whole event.
        std::vector<Element*> events;
        if (repeat) {
            for (Element* operation : parameterChildren(parameters, {"operation"})) {
                const std::string type = operation->getAttribute("type");
                if (type != "all" && type != "after" && type != "this")
                    refuse(FaultCode::kParameter, "operation の type は all, after, this のどれかです: " + type);
                if (!operation->hasAttribute("date"))
                    refuse(FaultCode::kParameter, "operation の属性 date がありません");
                // date must be present for every type, but its form is checked only for after and
                // this.
                if (type != "all") requireTime(operation, "date", false, true);
                std::vector<Element*> inner = childElements(operation);
                if (inner.size() != 1 || inner.front()->nodeName() != "schedule_event")
                    refuse(FaultCode::kParameter, "operation には schedule_event が 1 つ必要です");
                events.push_back(inner.front());
            }
        } else {
            events = parameterChildren(parameters, {"schedule_event"});
        }
        if (events.empty()) refuse(FaultCode::kParameter, "schedule_event がありません");
        for (Element* e : events) {
            checkScheduleEvent(e, _directory);
            auto found = _schedules.find(e->getAttribute("id"));
            if (found == _schedules.end())
                refuse(FaultCode::kParameter, "予定が存在しません: id=" + e->getAttribute("id"));
            // A stored repeat event may be changed only by ScheduleModifyRepeatEvents, and any
            // other event only by ScheduleModifyEvents. This is judged by the stored event_type,
            // not by the new one.
            if ((found->second.attribute("event_type") == "repeat") != repeat)
                refuse(FaultCode::kParameter, "繰り返し予定の変更は ScheduleModifyRepeatEvents で行います: id=" +
                                                  e->getAttribute("id"));
        }
        for (Element* e : events) {
            // Every id was found in the first pass, so [] adds no entry here. The whole stored
            // event is replaced by the request's copy, with the version raised from the stored
            // one, so attributes the request leaves out are not kept. An id given twice is changed
            // twice, and its version rises each time.
            StoredElement& stored = _schedules[e->getAttribute("id")];
            StoredElement original = stored;
            StoredElement modified = storeElement(e, "schedule_event");
            modified.setAttribute("version", nextVersion(original.attribute("version")));
            stored = modified;
            if (!repeat) {
                writeStored(xml, modified);
                continue;
            }
            original.name = "original";
            // Renaming the copies changes only the output; the stored event keeps the name
            // schedule_event.
            modified.name = "modified";
            xml.open("result");
            writeStored(xml, original);
            writeStored(xml, modified);
            xml.close();
        }
    } else {
        // Reached only after the parameters element was found. An action of a known service that
        // is not handled above is refused the same way as an unknown one.
        refuse(FaultCode::kAction, "このサーバでは扱えないアクションです: " + serviceName + " " + action);
    }
    result.body = answer.finish();
    return result;
}

picojson::value Groupware::messagesJson() const {
    // A snapshot taken under the mutex; thread, addressees and content hold the attributes as
    // attributesOf captured them.
    std::lock_guard<std::mutex> lock(_mutex);
    picojson::array list;
    for (const auto& m : _messages) {
        picojson::object o;
        o["thread_id"] = picojson::value(m.threadId);
        o["sender_id"] = picojson::value(m.senderId);
        o["sender_login_name"] = picojson::value(m.senderLoginName);
        o["thread"] = picojson::value(m.thread);
        o["addressees"] = picojson::value(m.addressees);
        o["content"] = picojson::value(m.content);
        list.push_back(picojson::value(o));
    }
    return picojson::value(list);
}

picojson::value Groupware::directoryJson() const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto texts = [](const std::vector<std::string>& v) {
        picojson::array a;
        for (const auto& s : v) a.push_back(picojson::value(s));
        return picojson::value(a);
    };
    picojson::object root;
    // Passwords and versions are left out of this view of the directory.
    root["administrators"] = texts(_directory.administrators());
    picojson::array users;
    for (const auto& u : _directory.users()) {
        picojson::object o;
        o["id"] = picojson::value(u.id);
        o["login_name"] = picojson::value(u.loginName);
        o["name"] = picojson::value(u.name);
        o["email"] = picojson::value(u.email);
        o["organizations"] = texts(u.organizations);
        users.push_back(picojson::value(o));
    }
    root["users"] = picojson::value(users);
    picojson::array orgs;
    for (const auto& g : _directory.organizations()) {
        picojson::object o;
        o["id"] = picojson::value(g.id);
        o["name"] = picojson::value(g.name);
        o["parent"] = picojson::value(g.parent);
        o["members"] = texts(g.members);
        o["children"] = texts(g.children);
        orgs.push_back(picojson::value(o));
    }
    root["organizations"] = picojson::value(orgs);
    return picojson::value(root);
}

}  // namespace standin
