#include "groupware/PalvexAPIBaseResponse.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMBuilder.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/XMLReader.h>

#include <cstring>

#include "foundation/Exception.h"
#include "foundation/StringUtil.h"
#include "groupware/PalvexAPIConstants.h"
#include "groupware/PalvexAPITexts.h"

namespace Norvane {
namespace API {

using Poco::XML::Element;
using Poco::XML::Node;

PalvexAPIBaseResponse::PalvexAPIBaseResponse() : _result(Const::RESULT_NG) {}

PalvexAPIBaseResponse::~PalvexAPIBaseResponse() = default;

bool PalvexAPIBaseResponse::isOk() const { return _result == Const::RESULT_OK; }

Element* PalvexAPIBaseResponse::elementAt(Node& node, const std::string& path) {
    Node* current = &node;
    std::size_t pos = 0;
    while (current != nullptr) {
        const std::size_t slash = path.find('/', pos);
        const std::string name = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        Node* found = nullptr;
        for (Node* child = current->firstChild(); child != nullptr; child = child->nextSibling()) {
            if (child->nodeType() == Node::ELEMENT_NODE && child->nodeName() == name) {
                found = child;
                break;
            }
        }
        current = found;
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return static_cast<Element*>(current);
}

std::vector<Element*> PalvexAPIBaseResponse::childElements(Node& node) {
    std::vector<Element*> elements;
    for (Node* child = node.firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->nodeType() == Node::ELEMENT_NODE) elements.push_back(static_cast<Element*>(child));
    }
    return elements;
}

std::string PalvexAPIBaseResponse::attribute(const Element& element, const std::string& name) {
    return element.getAttribute(name);
}

namespace {

// The longest run of bytes without a '<': every tag (with all its attributes) and every text
// value lies inside one such run. The XML library reads a token that spans many of its input
// blocks again for each block, so one huge tag or value costs time by the square of its length.
std::size_t longestRunWithoutMarkup(const std::string& text) {
    std::size_t longest = 0;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* start = begin;
    while (start < end) {
        const void* found = std::memchr(start, '<', static_cast<std::size_t>(end - start));
        const char* stop = found != nullptr ? static_cast<const char*>(found) : end;
        if (static_cast<std::size_t>(stop - start) > longest) longest = static_cast<std::size_t>(stop - start);
        start = stop + 1;
    }
    return longest;
}

// The document builder of the XML library, bounded while it builds: in the one pass that
// makes the document it refuses a document type declaration (SOAP 1.2 allows none in a
// message; it is also what internal entities, and so entity expansion, need), nesting past
// the depth limit, and more nodes than the node limit. It throws the program's exception
// from inside the parser's call, which ends the parse; what was built so far is released.
class BoundedDOMBuilder : public Poco::XML::DOMBuilder {
public:
    explicit BoundedDOMBuilder(Poco::XML::XMLReader& reader) : Poco::XML::DOMBuilder(reader) {}

protected:
    void startDTD(const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {
        throw Norvane::Exception(palvexTexts().answerHasDoctype);
    }
    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override {
        if (++_depth > PalvexAPIBaseResponse::kMaxElementDepth) throw Norvane::Exception(palvexTexts().answerTooDeep);
        count(1 + static_cast<std::size_t>(attributes.getLength()));
        Poco::XML::DOMBuilder::startElement(uri, localName, qname, attributes);
    }
    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname) override {
        --_depth;
        Poco::XML::DOMBuilder::endElement(uri, localName, qname);
    }
    void characters(const Poco::XML::XMLChar ch[], int start, int length) override {
        count(1);
        Poco::XML::DOMBuilder::characters(ch, start, length);
    }
    void ignorableWhitespace(const Poco::XML::XMLChar ch[], int start, int length) override {
        count(1);
        Poco::XML::DOMBuilder::ignorableWhitespace(ch, start, length);
    }
    void processingInstruction(const Poco::XML::XMLString& target, const Poco::XML::XMLString& data) override {
        count(1);
        Poco::XML::DOMBuilder::processingInstruction(target, data);
    }
    void comment(const Poco::XML::XMLChar ch[], int start, int length) override {
        count(1);
        Poco::XML::DOMBuilder::comment(ch, start, length);
    }

private:
    void count(std::size_t nodes) {
        _nodes += nodes;
        if (_nodes > PalvexAPIBaseResponse::kMaxNodes) throw Norvane::Exception(palvexTexts().answerTooMany);
    }

    int _depth = 0;
    std::size_t _nodes = 0;
};

}  // namespace

void PalvexAPIBaseResponse::parse(const std::string& body) {
    const PalvexAPITexts& limits = palvexTexts();
    if (body.size() > kMaxAnswerBytes) throw Norvane::Exception(limits.answerTooLarge);
    if (longestRunWithoutMarkup(body) > kMaxValueBytes) throw Norvane::Exception(limits.answerValueTooLong);
    _body = body;

    Poco::XML::SAXParser reader;
    // As the XML library's DOM parser sets it up: element names as written, prefix included.
    reader.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    reader.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    // Nothing outside the answer is ever read: no external entities, no external DTD.
    reader.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    reader.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    BoundedDOMBuilder builder(reader);
    Poco::AutoPtr<Poco::XML::Document> document = builder.parseMemoryNP(body.data(), body.size());

    const PalvexAPITexts& texts = palvexTexts();
    Element* soapBody = elementAt(*document, "soap:Envelope/soap:Body");
    if (soapBody == nullptr) {
        _errorMessage = texts.parseFailed;
        return;
    }
    if (Element* fault = elementAt(*soapBody, "soap:Fault")) {
        Element* code = elementAt(*fault, "soap:Detail/code");
        Element* diagnosis = elementAt(*fault, "soap:Detail/diagnosis");
        if (code == nullptr || diagnosis == nullptr) {
            _errorMessage = texts.parseFailed;
            return;
        }
        _faultCode = code->innerText();
        _errorMessage = _faultCode + ": " + utf8ToMs932(diagnosis->innerText());
        return;
    }
    if (parseReturns(*soapBody)) {
        _result = Const::RESULT_OK;
    } else {
        _errorMessage = texts.parseFailed;
    }
}

}  // namespace API
}  // namespace Norvane
