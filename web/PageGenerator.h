#pragma once
// Expands the outer page template loomway_html.tpl for one HTML answer. The page's own part is
// the include dictionary CONTENTS, which the page controller fills through PageContents.
//
// Templates are read from the install tree's page directory through the template engine's
// process-wide cache; they are Shift-JIS files and are expanded without whitespace stripping.
#include <boost/shared_ptr.hpp>
#include <string>

namespace ctemplate {
class TemplateDictionary;
}

namespace Norvane {
namespace CGI {

class PageContents;

// File name of the outer page template.
extern const char kOuterTemplate[];  // "loomway_html.tpl"

class PageGenerator {
public:
    // Uses the page directory of the install tree as the template root.
    PageGenerator();
    // Uses `templateRoot` (tests, tools).
    explicit PageGenerator(const std::string& templateRoot);
    ~PageGenerator();
    PageGenerator(const PageGenerator&) = delete;
    PageGenerator& operator=(const PageGenerator&) = delete;

    boost::shared_ptr<PageContents> getContents() const { return _contents; }
    void setShowLogout(bool showLogout) { _showLogout = showLogout; }

    // Sets TITLE and the LOGOUT_BUTTON section in the root dictionary.
    void assignContents();
    // assignContents, then expands the outer template. Answers the text the engine produced;
    // expanded() tells whether the engine managed the whole page.
    std::string output();
    bool expanded() const { return _expanded; }

private:
    void initialize(const std::string& templateRoot);

    boost::shared_ptr<ctemplate::TemplateDictionary> _root;
    boost::shared_ptr<PageContents> _contents;
    bool _showLogout;
    bool _expanded;
};

}  // namespace CGI
}  // namespace Norvane
