#pragma once
// The page bar of the list pages: links to the first and the last page, to the pages within
// a margin around the current one, and "..." where pages are left out.
//
//   Pager pager;                          // margin from HISTORY_PAGER_MARGIN (default 2)
//   pager.setBaseUrl("loomway.exe?page=uhl");
//   pager.createLinks(5, 10)
//     -> " | <a ...>1</a> | ... | <a ...>3</a> | <a ...>4</a> | 5 | <a ...>6</a> | <a ...>7</a> | ... | <a ...>10</a> | "
//
// The bar is HTML and goes into the templates unescaped (the `PAGER` variable), so everything
// in it is either a number or escaped here: the base address is escaped for a double-quoted
// attribute, the group id of the script links for a single-quoted script string inside a
// double-quoted attribute (web/TextEscape.h). Page numbers are 64-bit; the bar costs only the pages it shows,
// whatever the page count.
#include <cstdint>
#include <string>

namespace Norvane {
namespace CGI {

// The margin used when HISTORY_PAGER_MARGIN is missing or cannot be read.
constexpr int kDefaultPagerMargin = 2;

// The margin from the text of the setting HISTORY_PAGER_MARGIN: a whole decimal int (an optional
// sign, then digits, nothing else) that is 0 or more. Anything else (empty, "abc", "2x", out of
// the int range, negative) logs "bad param(KEY_HISTORY_PAGER_MARGIN): <text> <reason>" at debug
// level and gives 2.
int pagerMarginFromText(const std::string& settingText);

// The margin setting: HISTORY_PAGER_MARGIN (getSetting, section SETTINGS of the settings file),
// read with pagerMarginFromText.
int getPagerMargin();

class Pager {
public:
    // Base address empty, separator " | ", margin from getPagerMargin().
    Pager();
    // The same with a given margin (a negative one counts as 0).
    explicit Pager(int margin);

    // The address that the ordinary links extend with "&page_no=<n>", for example
    // "loomway.exe?page=auhl&uid=12". Escaped for the attribute when the bar is made.
    void setBaseUrl(const std::string& baseUrl) { _baseUrl = baseUrl; }
    const std::string& baseUrl() const { return _baseUrl; }
    const std::string& separator() const { return _separator; }
    int margin() const { return _margin; }

    // The bar with ordinary links:
    //   <a href="BASE&page_no=N" class="pager_link">N</a>
    // Empty when the page count is 0 or less. A current page outside 1..count makes every
    // shown page a link.
    std::string createLinks(std::int64_t currentPage, std::int64_t pageCount) const;

    // The bar with script links for the user list, whose script reloads the list:
    //   <a href="javascript:void(0)" onclick="showUsers('GROUP','N')" class="pager_link">N</a>
    // `groupId` is request text (Shift-JIS) and is escaped so that it stays inside its string.
    std::string createScriptLinks(const std::string& groupId, std::int64_t currentPage,
                                  std::int64_t pageCount) const;

private:
    template <class LinkFn>
    std::string createBar(std::int64_t currentPage, std::int64_t pageCount, LinkFn link) const;

    std::string _baseUrl;
    std::string _separator;
    int _margin;
};

}  // namespace CGI
}  // namespace Norvane
