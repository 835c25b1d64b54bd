#include "groupware/PalvexAPIBaseResponse.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMBuilder.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/ContentHandler.h>
#include <Poco/SAX/DTDHandler.h>
#include <Poco/SAX/LexicalHandler.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/SAX/XMLReader.h>
#include <Poco/TextEncoding.h>
#include <Poco/XML/NamespaceStrategy.h>
#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>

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

// The reader behind the document builder: expat over the whole answer in one call. The XML
// library's own SAX parser hands expat the text in blocks of 4 KiB, and expat reads a token
// that is not complete at the end of a block again from its start with each further block, so
// one long comment, processing instruction or tag cost time by the square of its length. Given
// the whole text at once, expat reads every token once. The events, the names (namespace URI,
// local name and prefix, as the library's parser with namespace prefixes gives them) and the
// attributes are the ones the library's parser would deliver, so the builder makes the same
// document. Nothing outside the text is ever read: no external entity, no external DTD.
class WholeTextReader : public Poco::XML::XMLReader {
public:
    void setEntityResolver(Poco::XML::EntityResolver*) override {}
    Poco::XML::EntityResolver* getEntityResolver() const override { return nullptr; }
    void setDTDHandler(Poco::XML::DTDHandler* handler) override { _dtdHandler = handler; }
    Poco::XML::DTDHandler* getDTDHandler() const override { return _dtdHandler; }
    void setContentHandler(Poco::XML::ContentHandler* handler) override { _contentHandler = handler; }
    Poco::XML::ContentHandler* getContentHandler() const override { return _contentHandler; }
    void setErrorHandler(Poco::XML::ErrorHandler* handler) override { _errorHandler = handler; }
    Poco::XML::ErrorHandler* getErrorHandler() const override { return _errorHandler; }
    // Namespaces with their prefixes, and no external entities, always.
    void setFeature(const Poco::XML::XMLString& featureId, bool state) override {
        if (state != getFeature(featureId)) throw Poco::XML::SAXNotSupportedException(featureId);
    }
    bool getFeature(const Poco::XML::XMLString& featureId) const override {
        return featureId == FEATURE_NAMESPACES || featureId == FEATURE_NAMESPACE_PREFIXES;
    }
    void setProperty(const Poco::XML::XMLString& propertyId, const Poco::XML::XMLString&) override {
        throw Poco::XML::SAXNotSupportedException(propertyId);
    }
    void setProperty(const Poco::XML::XMLString& propertyId, void* value) override {
        if (propertyId == PROPERTY_LEXICAL_HANDLER) {
            _lexicalHandler = static_cast<Poco::XML::LexicalHandler*>(value);
        } else if (propertyId != PROPERTY_DECLARATION_HANDLER) {
            throw Poco::XML::SAXNotRecognizedException(propertyId);
        }
    }
    void* getProperty(const Poco::XML::XMLString& propertyId) const override {
        if (propertyId == PROPERTY_LEXICAL_HANDLER) return _lexicalHandler;
        throw Poco::XML::SAXNotRecognizedException(propertyId);
    }
    void parse(Poco::XML::InputSource*) override { throw Poco::NotImplementedException("parse of an input source"); }
    void parse(const Poco::XML::XMLString& systemId) override { throw Poco::NotImplementedException(systemId); }

    void parseMemoryNP(const char* xml, std::size_t size) override {
        if (size > static_cast<std::size_t>(INT_MAX)) throw Poco::XML::XMLException("document too large");
        // The separator of namespace URI, local name and prefix that the library's namespace
        // strategies split at.
        Parser parser(XML_ParserCreateNS(nullptr, '\t'));
        if (parser.get() == nullptr) throw Poco::XML::XMLException("Cannot create Expat parser");
        _parser = parser.get();
        _failure = nullptr;
        XML_SetReturnNSTriplet(_parser, 1);
        XML_SetUserData(_parser, this);
        XML_SetParamEntityParsing(_parser, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(_parser, &WholeTextReader::onStartElement, &WholeTextReader::onEndElement);
        XML_SetCharacterDataHandler(_parser, &WholeTextReader::onCharacters);
        XML_SetProcessingInstructionHandler(_parser, &WholeTextReader::onProcessingInstruction);
        XML_SetCommentHandler(_parser, &WholeTextReader::onComment);
        XML_SetCdataSectionHandler(_parser, &WholeTextReader::onStartCdata, &WholeTextReader::onEndCdata);
        XML_SetNamespaceDeclHandler(_parser, &WholeTextReader::onStartPrefix, &WholeTextReader::onEndPrefix);
        XML_SetDoctypeDeclHandler(_parser, &WholeTextReader::onStartDoctype, &WholeTextReader::onEndDoctype);
        XML_SetUnknownEncodingHandler(_parser, &WholeTextReader::onUnknownEncoding, this);

        if (_contentHandler != nullptr) _contentHandler->startDocument();
        const XML_Status status = XML_Parse(_parser, xml, static_cast<int>(size), 1);
        if (_failure) std::rethrow_exception(_failure);
        if (status != XML_STATUS_OK) {
            const XML_Error code = XML_GetErrorCode(_parser);
            throw Poco::XML::SAXParseException(XML_ErrorString(code), Poco::XML::XMLString(), Poco::XML::XMLString(),
                                               static_cast<int>(XML_GetCurrentLineNumber(_parser)),
                                               static_cast<int>(XML_GetCurrentColumnNumber(_parser)));
        }
        if (_contentHandler != nullptr) _contentHandler->endDocument();
    }

private:
    struct ParserFree {
        void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
    };
    using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

    // Runs one event of the handlers. An exception (a bound that was passed, or a failure of
    // the builder) must not pass through expat: it is kept, the parse is stopped, and it is
    // thrown again once expat has returned. Events that expat still delivers after the stop
    // are ignored.
    template <typename Event>
    static void deliver(void* self, Event&& event) {
        WholeTextReader& reader = *static_cast<WholeTextReader*>(self);
        if (reader._failure) return;
        try {
            event(reader);
        } catch (...) {
            reader._failure = std::current_exception();
            XML_StopParser(reader._parser, XML_FALSE);
        }
    }

    // Expat itself knows only UTF-8, UTF-16, ISO-8859-1 and US-ASCII, by those names. Any other
    // encoding a declaration names ("UTF8", "windows-1252", "Latin1" ...) is read through the
    // XML library's text encodings, as the library's own parser reads it; a name none of them
    // has leaves the answer refused as an unknown encoding.
    static int XMLCALL onUnknownEncoding(void* self, const XML_Char* name, XML_Encoding* info) {
        WholeTextReader& reader = *static_cast<WholeTextReader*>(self);
        reader._encoding = Poco::TextEncoding::find(name);
        if (reader._encoding.isNull()) return XML_STATUS_ERROR;
        const Poco::TextEncoding::CharacterMap& map = reader._encoding->characterMap();
        std::copy(std::begin(map), std::end(map), info->map);
        info->data = reader._encoding.get();
        info->convert = &WholeTextReader::convertSequence;
        info->release = nullptr;
        return XML_STATUS_OK;
    }
    static int XMLCALL convertSequence(void* encoding, const char* bytes) {
        return static_cast<const Poco::TextEncoding*>(encoding)->convert(reinterpret_cast<const unsigned char*>(bytes));
    }

    static void XMLCALL onStartElement(void* self, const XML_Char* name, const XML_Char** attributes) {
        deliver(self, [&](WholeTextReader& r) {
            if (r._contentHandler == nullptr) return;
            r._names.startElement(name, attributes, XML_GetSpecifiedAttributeCount(r._parser) / 2,
                                  r._contentHandler);
        });
    }
    static void XMLCALL onEndElement(void* self, const XML_Char* name) {
        deliver(self, [&](WholeTextReader& r) {
            if (r._contentHandler != nullptr) r._names.endElement(name, r._contentHandler);
        });
    }
    static void XMLCALL onCharacters(void* self, const XML_Char* text, int length) {
        deliver(self, [&](WholeTextReader& r) {
            if (r._contentHandler != nullptr) r._contentHandler->characters(text, 0, length);
        });
    }
    static void XMLCALL onProcessingInstruction(void* self, const XML_Char* target, const XML_Char* data) {
        deliver(self, [&](WholeTextReader& r) {
            if (r._contentHandler != nullptr) r._contentHandler->processingInstruction(target, data);
        });
    }
    static void XMLCALL onComment(void* self, const XML_Char* text) {
        deliver(self, [&](WholeTextReader& r) {
            if (r._lexicalHandler != nullptr) {
                r._lexicalHandler->comment(text, 0, static_cast<int>(std::strlen(text)));
            }
        });
    }
    static void XMLCALL onStartCdata(void* self) {
        deliver(self, [&](WholeTextReader& r) {
            if (r._lexicalHandler != nullptr) r._lexicalHandler->startCDATA();
        });
    }
    static void XMLCALL onEndCdata(void* self) {
        deliver(self, [&](WholeTextReader& r) {
            if (r._lexicalHandler != nullptr) r._lexicalHandler->endCDATA();
        });
    }
    static void XMLCALL onStartPrefix(void* self, const XML_Char* prefix, const XML_Char* uri) {
        deliver(self, [&](WholeTextReader& r) {
            if (r._contentHandler == nullptr) return;
            r._contentHandler->startPrefixMapping(prefix != nullptr ? prefix : "", uri != nullptr ? uri : "");
        });
    }
    static void XMLCALL onEndPrefix(void* self, const XML_Char* prefix) {
        deliver(self, [&](WholeTextReader& r) {
            if (r._contentHandler != nullptr) r._contentHandler->endPrefixMapping(prefix != nullptr ? prefix : "");
        });
    }
    static void XMLCALL onStartDoctype(void* self, const XML_Char* name, const XML_Char* systemId,
                                       const XML_Char* publicId, int) {
        deliver(self, [&](WholeTextReader& r) {
            if (r._lexicalHandler == nullptr) return;
            r._lexicalHandler->startDTD(name, publicId != nullptr ? publicId : "", systemId != nullptr ? systemId : "");
        });
    }
    static void XMLCALL onEndDoctype(void* self) {
        deliver(self, [&](WholeTextReader& r) {
            if (r._lexicalHandler != nullptr) r._lexicalHandler->endDTD();
        });
    }

    Poco::XML::ContentHandler* _contentHandler = nullptr;
    Poco::XML::LexicalHandler* _lexicalHandler = nullptr;
    Poco::XML::DTDHandler* _dtdHandler = nullptr;
    Poco::XML::ErrorHandler* _errorHandler = nullptr;
    Poco::XML::NamespacePrefixesStrategy _names;
    XML_Parser _parser = nullptr;
    std::exception_ptr _failure;
    Poco::TextEncoding::Ptr _encoding;  // the declared encoding, held while expat reads with it
};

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

    // Element names as written, prefix included, as the XML library's DOM parser gives them.
    WholeTextReader reader;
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
