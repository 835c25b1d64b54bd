#include "web/PageGenerator.h"

#include <ctemplate/template.h>

#include "foundation/Logger.h"
#include "foundation/Path.h"
#include "web/PageController.h"

namespace Norvane {
namespace CGI {

const char kOuterTemplate[] = "loomway_html.tpl";

namespace {

// Points the engine's default cache at `root`. The cache keeps loaded templates by file name,
// so a different root (only ever seen in tests and tools that make several install trees in
// one process) empties it first.
void useTemplateRoot(const std::string& root) {
    ctemplate::TemplateCache* cache = ctemplate::mutable_default_template_cache();
    std::string wanted = root;
    if (!wanted.empty() && wanted[wanted.size() - 1] != '/') wanted += '/';
    if (cache->template_root_directory() != wanted) {
        cache->ClearCache();
        cache->SetTemplateRootDirectory(wanted);
    }
}

}  // namespace

PageGenerator::PageGenerator() : _showLogout(true), _expanded(false) {
    initialize(getPath(PathType::PAGE_DIR));
}

PageGenerator::PageGenerator(const std::string& templateRoot) : _showLogout(true), _expanded(false) {
    initialize(templateRoot);
}

PageGenerator::~PageGenerator() {}

void PageGenerator::initialize(const std::string& templateRoot) {
    useTemplateRoot(templateRoot);
    _root.reset(new ctemplate::TemplateDictionary("Page"));
    _contents.reset(new PageContents(_root->AddIncludeDictionary("CONTENTS")));
}

void PageGenerator::assignContents() {
    Logger::trace("assignContents()");
    if (!_contents->getTitle().empty()) {
        _root->SetValue("TITLE", _contents->getTitle());
    }
    if (_showLogout) {
        _root->ShowSection("LOGOUT_BUTTON");
    }
}

std::string PageGenerator::output() {
    Logger::trace("PageGenerator::output()");
    assignContents();
    std::string text;
    _expanded = ctemplate::ExpandTemplate(kOuterTemplate, ctemplate::DO_NOT_STRIP, _root.get(), &text);
    return text;
}

}  // namespace CGI
}  // namespace Norvane
