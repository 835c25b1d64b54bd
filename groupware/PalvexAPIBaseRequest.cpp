/*
 * Turns a concrete request into a complete HTTP POST. build() reads the base path from the INI
 * file and sets the URI and header lines. It then asks the subclass for its service, action and
 * parameters, writes the SOAP envelope with the XML library's writer, and stores the result as the
 * body with its content length. The written text becomes the body only when it ends with the
 * envelope's end tag. maskPasswords rewrites an envelope text for the log.
 */
#include "groupware/PalvexAPIBaseRequest.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Text.h>
#include <Poco/XML/XMLWriter.h>

#include <boost/algorithm/string/replace.hpp>
#include <boost/format.hpp>
#include <ctime>
#include <sstream>

#include "foundation/Constants.h"
#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/IniFile.h"
#include "foundation/Path.h"
#include "foundation/StringUtil.h"
#include "foundation/TimeUtil.h"
#include "groupware/PalvexAPIConstants.h"
#include "groupware/PalvexAPITexts.h"

namespace Norvane {
namespace API {

using Poco::XML::AutoPtr;
using Poco::XML::Document;
using Poco::XML::Element;

namespace {

// The element is appended before it is returned, so callers only add attributes or children. The
// returned AutoPtr shares the node with its parent.
AutoPtr<Element> appendElement(Document& document, Element& parent, const std::string& name) {
    AutoPtr<Element> element = document.createElement(name);
    parent.appendChild(element);
    return element;
}

AutoPtr<Element> appendTextElement(Document& document, Element& parent, const std::string& name,
                                   const std::string& text) {
    AutoPtr<Element> element = appendElement(document, parent, name);
    AutoPtr<Poco::XML::Text> node = document.createTextNode(text);
    element->appendChild(node);
    return element;
}

// gmtime_r fills a local struct instead of gmtime's shared static buffer.
std::string utcTimestamp(std::time_t when) {
    struct tm tm = {};
    gmtime_r(&when, &tm);
    return formatTime(tm, Const::TIMESTAMP_FORMAT);
}

}  // namespace

PalvexAPIBaseRequest::PalvexAPIBaseRequest(const Entity::VeltUser& user)
    : Poco::Net::HTTPRequest(Poco::Net::HTTPMessage::HTTP_1_1), _user(user) {}

PalvexAPIBaseRequest::~PalvexAPIBaseRequest() = default;

std::string PalvexAPIBaseRequest::getNamespace() const { return Const::serviceNamespace(getService()); }

std::string PalvexAPIBaseRequest::getPageName() const { return Const::servicePage(getService()); }

void PalvexAPIBaseRequest::build() {
    // A missing or empty BASE_PATH falls back to the default. The URI joins base path, CGI name,
    // page query and page name with no separator added between them.
    std::string basePath =
        getIniValue("BASE_PATH", getPath(PathType::INI_FILE), Norvane::Const::SECTION_SETTINGS);
    if (basePath.empty()) basePath = Const::DEFAULT_BASE_PATH;
    const std::string action = getAction();
    // Action and namespace are fetched before anything is set, so an out-of-range service throws
    // before the URI or any header changes.
    const std::string nameSpace = getNamespace();
    setURI(basePath + Const::CGI_NAME + Const::PAGE_QUERY + getPageName());
    setMethod(Poco::Net::HTTPRequest::HTTP_POST);

    set("Cache-Control", "no-cache");
    set("Content-Type", "application/soap+xml");
    set("Pragma", "no-cache");
    set("User-Agent", (boost::format(Const::USER_AGENT_FORMAT) % Norvane::Const::VERSION).str());
    set("action", action);
    set("charset", "utf-8");
    setKeepAlive(true);

    AutoPtr<Document> document = new Document;
    AutoPtr<Element> envelope = document->createElement("soap:Envelope");
    envelope->setAttribute("xmlns:soap", Const::NS_SOAP);
    envelope->setAttribute("xmlns:xsi", Const::NS_XSI);
    envelope->setAttribute("xmlns:xsd", Const::NS_XSD);
    document->appendChild(envelope);

    AutoPtr<Element> header = appendElement(*document, *envelope, "soap:Header");

    AutoPtr<Element> security = appendElement(*document, *header, "Security");
    security->setAttribute("soap:mustUnderstand", "1");
    security->setAttribute("xmlns", Const::NS_SECURITY);
    AutoPtr<Element> token = appendElement(*document, *security, "UsernameToken");
    appendTextElement(*document, *token, "Username", ms932ToUtf8(_user._loginName));
    appendTextElement(*document, *token, "Password", ms932ToUtf8(_user._password));

    AutoPtr<Element> timestamp = appendElement(*document, *header, "Timestamp");
    timestamp->setAttribute("soap:mustUnderstand", "1");
    timestamp->setAttribute("xmlns", Const::NS_UTILITY);
    // Both timestamps come from one clock reading, so Expires is always Created plus
    // TIMESTAMP_LIFETIME_SECONDS, written in the same format.
    const std::time_t now = std::time(nullptr);
    appendTextElement(*document, *timestamp, "Created", utcTimestamp(now));
    appendTextElement(*document, *timestamp, "Expires",
                      utcTimestamp(now + Const::TIMESTAMP_LIFETIME_SECONDS));

    AutoPtr<Element> actionElement = appendTextElement(*document, *header, "Action", action);
    actionElement->setAttribute("soap:mustUnderstand", "1");
    actionElement->setAttribute("xmlns", Const::NS_ADDRESSING);

    AutoPtr<Element> body = appendElement(*document, *envelope, "soap:Body");
    AutoPtr<Element> call = appendElement(*document, *body, action);
    call->setAttribute("xmlns", nameSpace);
    AutoPtr<Element> parameters = appendElement(*document, *call, "parameters");
    // An empty default namespace takes parameters and the subclass's elements out of the service
    // namespace, so parameter names go unqualified.
    parameters->setAttribute("xmlns", "");
    setParameters(*document, *parameters);

    Poco::XML::DOMWriter writer;
    writer.setOptions(Poco::XML::XMLWriter::WRITE_XML_DECLARATION | Poco::XML::XMLWriter::PRETTY_PRINT);
    writer.setNewLine(Poco::XML::XMLWriter::NEWLINE_LF);
    std::ostringstream out;
    try {
        writer.writeNode(out, document);
    } catch (const Poco::Exception& e) {
        // The writer stops inside the text it cannot write (not UTF-8, a control character):
        // what it wrote so far is no request, and nothing is sent.
        Logger::error(formatString("USERSID[%d] ", _user._usersId) + palvexTexts().unsendableRequest + " (" +
                      e.displayText() + ")");
        // Only the fixed text leaves the method. The library's detail goes to the log together
        // with the account's users id.
        throw Norvane::Exception(palvexTexts().unsendableRequest);
    }
    // The writer leaves a carriage return in a text as it is, and the groupware's XML parser
    // would read it as a line feed (XML's end-of-line handling): written as a character
    // reference it arrives as it was. The writer itself ends lines with LF only.
    _body = boost::algorithm::replace_all_copy(out.str(), "\r", "&#13;");
    // Text that is not UTF-8 makes the writer's converter stop without an exception: a body
    // that does not end with the envelope is such a cut text and is never sent.
    static const std::string kEnvelopeEnd = "</soap:Envelope>\n";
    // The size test keeps compare within bounds: an empty body of 0 bytes is shorter than the
    // 17-byte end tag and is refused before any comparison.
    if (!out || _body.size() < kEnvelopeEnd.size() ||
        _body.compare(_body.size() - kEnvelopeEnd.size(), kEnvelopeEnd.size(), kEnvelopeEnd) != 0) {
        Logger::error(formatString("USERSID[%d] ", _user._usersId) + palvexTexts().unsendableRequest);
        _body.clear();
        throw Norvane::Exception(palvexTexts().unsendableRequest);
    }
    // The length is taken after the replacement, and each carriage return grows the body by 4
    // bytes ("&#13;" replaces one byte).
    setContentLength(static_cast<std::streamsize>(_body.size()));
}

// Static, so subclasses reach the file-local helper. The element is not returned, so parameters
// get no attributes this way.
void PalvexAPIBaseRequest::appendParameter(Document& document, Element& parent, const std::string& name,
                                           const std::string& text) {
    appendTextElement(document, parent, name, text);
}

// Scans left to right, copying text between matches unchanged and replacing each Password element,
// tag, attributes and content, with one fixed masked element.
std::string PalvexAPIBaseRequest::maskPasswords(const std::string& xml) {
    static const std::string open = "<Password";
    static const std::string close = "</Password>";
    const std::string masked = std::string("<Password>") + Const::PASSWORD_MASK + close;
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t start = xml.find(open, pos);
        if (start == std::string::npos) break;
        const std::size_t nameEnd = start + open.size();
        // Only the element named exactly "Password" (not "PasswordHint" ...).
        if (nameEnd >= xml.size() ||
            (xml[nameEnd] != '>' && xml[nameEnd] != '/' && xml[nameEnd] != ' ' && xml[nameEnd] != '\t' &&
             xml[nameEnd] != '\r' && xml[nameEnd] != '\n')) {
            // A longer name such as "<PasswordHint": the text is copied through "<Password" and
            // the search resumes there, so its content is kept and a later real Password is still
            // found.
            out.append(xml, pos, nameEnd - pos);
            pos = nameEnd;
            continue;
        }
        const std::size_t tagEnd = xml.find('>', nameEnd);
        if (tagEnd == std::string::npos) {
            // A broken tag: drop the rest rather than risk logging what follows it.
            out.append(xml, pos, start - pos);
            out += masked;
            return out;
        }
        out.append(xml, pos, start - pos);
        out += masked;
        // A self-closed element has no content to skip: "<Password/>x" becomes the masked element
        // followed by "x".
        if (xml[tagEnd - 1] == '/') {  // <Password/>
            pos = tagEnd + 1;
            continue;
        }
        // Content runs to the first closing tag: "<Password>abc</Password>x" becomes the masked
        // element followed by "x".
        const std::size_t closeStart = xml.find(close, tagEnd + 1);
        if (closeStart == std::string::npos) return out;  // unterminated: drop the rest
        pos = closeStart + close.size();
    }
    // Copies what follows the last match. An xml with no Password element comes back unchanged.
    out.append(xml, pos, std::string::npos);
    return out;
}

}  // namespace API
}  // namespace Norvane
