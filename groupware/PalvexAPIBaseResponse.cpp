#include "groupware/PalvexAPIBaseResponse.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/XMLReader.h>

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

// Counts the nesting of elements as the SAX parser reports them.
class DepthCounter : public Poco::XML::DefaultHandler {
public:
    void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                      const Poco::XML::Attributes&) override {
        if (++_depth > _deepest) _deepest = _depth;
    }
    void endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {
        --_depth;
    }
    int deepest() const { return _deepest; }

private:
    int _depth = 0;
    int _deepest = 0;
};

}  // namespace

int PalvexAPIBaseResponse::elementDepth(const std::string& text) {
    DepthCounter counter;
    Poco::XML::SAXParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    parser.setContentHandler(&counter);
    parser.parseString(text);
    return counter.deepest();
}

void PalvexAPIBaseResponse::parse(const std::string& body) {
    const PalvexAPITexts& limits = palvexTexts();
    if (body.size() > kMaxAnswerBytes) throw Norvane::Exception(limits.answerTooLarge);
    if (elementDepth(body) > kMaxElementDepth) throw Norvane::Exception(limits.answerTooDeep);
    _body = body;

    Poco::XML::DOMParser parser;
    // Nothing outside the answer is ever read: no external entities, no external DTD.
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(body);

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
