#pragma once
// One SOAP answer of the groupware: the HTTP status and header lines (filled by the session),
// the body as received, and the result of reading it: a fault (code and diagnosis) or the
// concrete answer, which each response class reads out of the SOAP body.
#include <Poco/Net/HTTPResponse.h>

#include <string>
#include <vector>

namespace Poco {
namespace XML {
class Node;
class Element;
}  // namespace XML
}  // namespace Poco

namespace Norvane {
namespace API {

class PalvexAPIBaseResponse : public Poco::Net::HTTPResponse {
public:
    PalvexAPIBaseResponse();
    ~PalvexAPIBaseResponse() override;
    PalvexAPIBaseResponse(const PalvexAPIBaseResponse&) = delete;
    PalvexAPIBaseResponse& operator=(const PalvexAPIBaseResponse&) = delete;

    // Reads the concrete answer out of the SOAP body; true when it was found.
    virtual bool parseReturns(Poco::XML::Node& soapBody) = 0;

    // Reads `body`: a SOAP fault sets the fault code and message; otherwise a found answer
    // sets the result "ok", a missing one the parse-failure message. Throws the XML library's
    // exception when the text is not well-formed XML. What one answer may cost is bounded, in
    // one pass that builds the document: Norvane::Exception for a body larger than
    // kMaxAnswerBytes (answerTooLarge) or with a tag or value longer than kMaxValueBytes
    // (answerValueTooLong), both before parsing; for a document type declaration
    // (answerHasDoctype: SOAP 1.2 forbids it, and it is what entity expansion needs), nesting
    // deeper than kMaxElementDepth (answerTooDeep) and more than kMaxNodes nodes
    // (answerTooMany) as soon as the parser meets them. The text is handed to the parser whole,
    // so it is read in time linear in its size, whatever its tokens (comments, processing
    // instructions, long tags).
    void parse(const std::string& body);

    static constexpr std::size_t kMaxAnswerBytes = 16u * 1024u * 1024u;
    static constexpr int kMaxElementDepth = 200;
    // Elements, attributes, texts, comments and processing instructions of one answer. The
    // users answer of a groupware of 10,000 users holds some 100,000 to 300,000.
    static constexpr std::size_t kMaxNodes = 1000000;
    // One tag with its attributes, or one text value.
    static constexpr std::size_t kMaxValueBytes = 1024u * 1024u;

    bool isOk() const;

    std::string _body;          // as received
    std::string _faultCode;     // set only for a SOAP fault
    std::string _errorMessage;  // "code: diagnosis" (Shift-JIS) or the parse-failure message
    std::string _result;        // "ok" or "ng"

protected:
    // Helpers for parseReturns: the element at a path of qualified names ("a:b/c/d") below
    // `node`, following the first child of each name; null when a step is missing.
    static Poco::XML::Element* elementAt(Poco::XML::Node& node, const std::string& path);
    // The child elements of `node`, in document order.
    static std::vector<Poco::XML::Element*> childElements(Poco::XML::Node& node);
    // The attribute's value; empty when absent.
    static std::string attribute(const Poco::XML::Element& element, const std::string& name);
};

}  // namespace API
}  // namespace Norvane
