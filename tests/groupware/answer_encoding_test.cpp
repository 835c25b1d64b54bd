// The encoding an answer's XML declaration names: every encoding the XML library's text
// encodings know (and expat alone does not) is read into the same document as the library's
// DOM parser builds from the same bytes, and the users' names come out as the UTF-8 that
// Python's codecs make of those bytes. An encoding the library does not know either is
// refused with the exception the library's DOM parser throws.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>
#include <Poco/SAX/XMLReader.h>

#include "groupware/PalvexAPIUsersInfoResponse.h"
#include "tests/groupware/GroupwareFixture.h"
#include "tests/support/TestText.h"

using Norvane::API::PalvexAPIUsersInfoResponse;
using Poco::XML::Element;
using Poco::XML::Node;

using testsupport::fromHex;

namespace {

// One line per node, depth first: its type, name, namespace URI, local name and value, and
// for an element each attribute with the same.
void dump(const Node& node, int depth, std::string& out) {
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + std::to_string(node.nodeType()) + " [" +
           node.nodeName() + "] {" + node.namespaceURI() + "} (" + node.localName() + ") = [" + node.nodeValue() +
           "]\n";
    if (node.nodeType() == Node::ELEMENT_NODE) {
        Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = node.attributes();
        for (unsigned long i = 0; i < attributes->length(); ++i) {
            const Node& attribute = *attributes->item(i);
            out += std::string(static_cast<std::size_t>(depth) * 2 + 1, ' ') + "@[" + attribute.nodeName() + "] {" +
                   attribute.namespaceURI() + "} (" + attribute.localName() + ") = [" + attribute.nodeValue() +
                   "]\n";
        }
    }
    for (const Node* child = node.firstChild(); child != nullptr; child = child->nextSibling()) {
        dump(*child, depth + 1, out);
    }
}

std::string dump(const Node& node) {
    std::string out;
    dump(node, 0, out);
    return out;
}

// The users answer, keeping a dump of the whole document the program built and the text of
// each user element.
class RecordingUsersResponse : public PalvexAPIUsersInfoResponse {
public:
    bool parseReturns(Node& soapBody) override {
        document = dump(*soapBody.ownerDocument());
        if (Element* returns = elementAt(soapBody, "base:BaseGetUsersByIdResponse/returns")) {
            for (Element* user : childElements(*returns)) texts.push_back(user->innerText());
        }
        return PalvexAPIUsersInfoResponse::parseReturns(soapBody);
    }

    std::string document;
    std::vector<std::string> texts;
};

// The class (as the type information names it) and message of what `read` throws; empty when
// it throws nothing.
std::string thrownBy(const std::function<void()>& read) {
    try {
        read();
    } catch (const Poco::Exception& e) {
        return std::string(e.className()) + ": " + e.message();
    } catch (const std::exception& e) {
        return std::string(typeid(e).name()) + ": " + e.what();
    }
    return std::string();
}

struct Row {
    const char* label;     // as the XML declaration names the encoding
    const char* name;      // hex of the bytes of a user's name in that encoding
    const char* text;      // hex of the bytes of a text value in that encoding
    const char* nameUtf8;  // hex of the same characters in UTF-8, from Python's codec
    const char* textUtf8;
    bool read;  // false: the XML library knows no such encoding and the answer is refused
};

// The UTF-8 columns are python3 -c "print(bytes.fromhex(NAME).decode(CODEC).encode('utf-8').hex())"
// with the codec given before each row.
const Row kRows[] = {
    // utf_8: "Café €", "日本 ü"
    {"UTF8", "436166c3a920e282ac", "e697a5e69cac20c3bc", "436166c3a920e282ac", "e697a5e69cac20c3bc", true},
    // cp1252: "é€Šœü", "“à la carte”"
    {"windows-1252", "e9808a9cfc", "93e0206c6120636172746594", "c3a9e282acc5a0c593c3bc",
     "e2809cc3a0206c61206361727465e2809d", true},
    {"CP1252", "e9808a9cfc", "93e0206c6120636172746594", "c3a9e282acc5a0c593c3bc",
     "e2809cc3a0206c61206361727465e2809d", true},
    // cp1250: "Ščřłšžąę", "Łódź"
    {"windows-1250", "8ae8f8b39a9eb9ea", "a3f3649f", "c5a0c48dc599c582c5a1c5bec485c499", "c581c3b364c5ba", true},
    // cp1251: "Привет", "АБВ Ёё €"
    {"windows-1251", "cff0e8e2e5f2", "c0c1c220a8b82088", "d09fd180d0b8d0b2d0b5d182",
     "d090d091d09220d081d19120e282ac", true},
    // iso8859_2: "Łódź", "Ščžą"
    {"ISO-8859-2", "a3f364bc", "a9e8beb1", "c581c3b364c5ba", "c5a0c48dc5bec485", true},
    // iso8859_15: "€ŠœŸ", "éß"
    {"ISO-8859-15", "a4a6bdbe", "e9df", "e282acc5a0c593c5b8", "c3a9c39f", true},
    {"Latin-9", "a4a6bdbe", "e9df", "e282acc5a0c593c5b8", "c3a9c39f", true},
    // latin_1: "éüß", "©½ÿ"
    {"Latin1", "e9fcdf", "a9bdff", "c3a9c3bcc39f", "c2a9c2bdc3bf", true},
    // ascii: "Plain name", "plain text"
    {"ASCII", "506c61696e206e616d65", "706c61696e2074657874", "506c61696e206e616d65", "706c61696e2074657874", true},
    // "日本".encode('shift_jis'), .encode('euc_jp'), .encode('iso2022_jp')
    {"Shift_JIS", "93fa967b", "93fa967b", "", "", false},
    {"EUC-JP", "c6fccbdc", "c6fccbdc", "", "", false},
    {"ISO-2022-JP", "1b2442467c4b5c1b2842", "1b2442467c4b5c1b2842", "", "", false},
};

class AnswerEncoding : public ::testing::Test {
protected:
    groupwaretest::InstallTree tree;
};

}  // namespace

TEST_F(AnswerEncoding, AnswerInAnEncodingOfTheXmlLibraryIsReadAsItsDomParserReadsIt) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.label);
        const std::string name = fromHex(row.name);
        const std::string text = fromHex(row.text);
        // Two users: one with the name and the text value, one named by the text.
        const std::string body =
            std::string("<?xml version=\"1.0\" encoding=\"") + row.label + "\"?>\n" +
            "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
            "<base:BaseGetUsersByIdResponse xmlns:base=\"http://wsdl.palvex.jp/base/2008\"><returns>"
            "<user key=\"1\" name=\"" + name + "\">" + text + "<organization id=\"1\"/></user>"
            "<user key=\"2\" name=\"" + text + "\"/>"
            "</returns></base:BaseGetUsersByIdResponse></soap:Body></soap:Envelope>\n";

        // The library's DOM parser with the names the program's builder gets: namespaces, and
        // element names with their prefixes (soap:Envelope/soap:Body).
        Poco::XML::DOMParser library;
        library.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
        library.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
        RecordingUsersResponse response;

        if (!row.read) {
            const std::string byLibrary = thrownBy([&] { library.parseMemory(body.data(), body.size())->release(); });
            const std::string byProgram = thrownBy([&] { response.parse(body); });
            ASSERT_FALSE(byLibrary.empty());
            EXPECT_EQ(byLibrary.substr(0, byLibrary.find(':')), byProgram.substr(0, byProgram.find(':')))
                << "the library: " << byLibrary << "\nthe program: " << byProgram;
            continue;
        }

        Poco::AutoPtr<Poco::XML::Document> expected;
        const std::string byLibrary = thrownBy([&] { expected = library.parseMemory(body.data(), body.size()); });
        if (!byLibrary.empty()) {
            ADD_FAILURE() << "the library refused it: " << byLibrary;
            continue;
        }
        const std::string byProgram = thrownBy([&] { response.parse(body); });
        if (!byProgram.empty()) {
            ADD_FAILURE() << "the program refused it: " << byProgram;
            continue;
        }
        EXPECT_TRUE(response.isOk());
        EXPECT_EQ(dump(*expected), response.document);

        if (response._users.size() != 2u || response.texts.size() != 2u) {
            ADD_FAILURE() << response._users.size() << " users, " << response.texts.size() << " texts";
            continue;
        }
        EXPECT_EQ("1", response._users[0]._id);
        EXPECT_EQ(fromHex(row.nameUtf8), response._users[0]._name);
        EXPECT_TRUE(response._users[0]._inOrganization);
        EXPECT_EQ("2", response._users[1]._id);
        EXPECT_EQ(fromHex(row.textUtf8), response._users[1]._name);
        EXPECT_EQ(fromHex(row.textUtf8), response.texts[0]);
        EXPECT_EQ("", response.texts[1]);
    }
}
