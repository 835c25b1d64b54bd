/*
 * Builds an XML document in one string. The constructor writes the declaration, and open pushes
 * each element name on a stack that close pops to write the matching end tag. empty and text write
 * complete elements at the current depth. Every tag line is indented one space per open element
 * and ends in CR LF, and all attribute values and element text pass through xmlEscape.
 */
#include "standin/core/XmlOut.h"

namespace standin {

namespace {
const char* const kEol = "\r\n";
}

// Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay intact. Only bytes below 0x20
// other than TAB, LF and CR are dropped.
std::string xmlEscape(const std::string& text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) out += "&quot;"; else out += ch;
            break;
        // CR becomes a character reference in content as well, so a parser's line-end
        // normalisation cannot turn CR LF into LF.
        case '\r': out += "&#13;"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        default:
            if (c >= 0x20) out += ch;
            break;
        }
    }
    return out;
}

XmlOut::XmlOut() { _out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"; _out += kEol; }

// Depth is the number of still-open elements, for example three spaces inside three open elements.
void XmlOut::indent() { _out.append(_stack.size(), ' '); }

void XmlOut::startTag(const std::string& name, const Attributes& attrs) {
    indent();
    _out += '<';
    _out += name;
    for (const auto& a : attrs) {
        _out += ' ';
        _out += a.first;
        _out += "=\"";
        _out += xmlEscape(a.second, true);
        _out += '"';
    }
}

void XmlOut::open(const std::string& name, const Attributes& attrs) {
    startTag(name, attrs);
    _out += '>';
    _out += kEol;
    _stack.push_back(name);
}

void XmlOut::close() {
    // A close with nothing open writes nothing.
    if (_stack.empty()) return;
    std::string name = _stack.back();
    _stack.pop_back();
    indent();
    _out += "</" + name + ">" + kEol;
}

void XmlOut::empty(const std::string& name, const Attributes& attrs) {
    startTag(name, attrs);
    _out += " />";
    _out += kEol;
}

// Writes start tag, escaped content and end tag on one line without pushing, so the depth is
// unchanged.
void XmlOut::text(const std::string& name, const std::string& content, const Attributes& attrs) {
    startTag(name, attrs);
    _out += '>';
    _out += xmlEscape(content, false);
    _out += "</" + name + ">" + kEol;
}

}  // namespace standin
