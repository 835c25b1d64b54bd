#pragma once
// A small writer for the stand-in's answers: indented elements, CR LF line ends, UTF-8 text.
#include <string>
#include <utility>
#include <vector>

namespace standin {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Escapes text for an attribute value in double quotes (also CR, LF and TAB, so they survive
// attribute-value normalisation) or for element content. Control characters that XML 1.0
// cannot carry are dropped.
std::string xmlEscape(const std::string& text, bool attribute);

class XmlOut {
public:
    XmlOut();  // starts with the XML declaration

    void open(const std::string& name, const Attributes& attrs = {});
    void close();
    void empty(const std::string& name, const Attributes& attrs = {});
    void text(const std::string& name, const std::string& content, const Attributes& attrs = {});

    const std::string& str() const { return _out; }

private:
    void startTag(const std::string& name, const Attributes& attrs);
    void indent();

    std::string _out;
    std::vector<std::string> _stack;
};

}  // namespace standin
