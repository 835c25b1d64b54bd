#include "web/Pager.h"

#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "web/PageController.h"
#include "web/Request.h"
#include "web/TextEscape.h"

#include <limits>

namespace Norvane {
namespace CGI {

namespace {

const char* const kMarginKey = "HISTORY_PAGER_MARGIN";

// a + b, held at the int64 range instead of overflowing. The bar only compares page numbers
// from 1 to the page count against these bounds, and a bound held at the range's end compares
// the same way against every such page as the exact one would.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

std::string pageNumber(std::int64_t i) { return std::to_string(i); }

}  // namespace

int pagerMarginFromText(const std::string& settingText) {
    int value = 0;
    std::string reason;
    if (parseInteger(settingText, value, reason, "out of range")) {
        if (value >= 0) return value;
        // A negative margin would drop the current page itself from the bar.
        reason = "negative margin";
    }
    Logger::debug("bad param(KEY_HISTORY_PAGER_MARGIN): " + settingText + " " + reason, __FILE__, __LINE__);
    return kDefaultPagerMargin;
}

int getPagerMargin() {
    return pagerMarginFromText(getSetting(kMarginKey));
}

Pager::Pager() : Pager(getPagerMargin()) {}

Pager::Pager(int margin) : _separator(" | "), _margin(margin < 0 ? 0 : margin) {}

template <class LinkFn>
std::string Pager::createBar(std::int64_t c, std::int64_t n, LinkFn link) const {
    if (n <= 0) return std::string();

    const std::int64_t low = saturatingAdd(c, -static_cast<std::int64_t>(_margin));    // c - m
    const std::int64_t high = saturatingAdd(c, static_cast<std::int64_t>(_margin));    // c + m
    const std::int64_t dotsBefore = saturatingAdd(low, -1);                            // c - m - 1
    const std::int64_t dotsAfter = saturatingAdd(high, 1);                             // c + m + 1

    // Every page that gets an item is 1, n, or lies between c - m - 1 and c + m + 1; only
    // those are visited, in ascending order, so a huge page count costs nothing.
    std::string bar = _separator;
    auto item = [&](std::int64_t i) {
        if (i == 1 || i == n || (low <= i && i <= high)) {
            bar += (i == c) ? pageNumber(i) : link(i);
            bar += _separator;
        } else if (i == dotsBefore || i == dotsAfter) {
            bar += "...";
            bar += _separator;
        }
    };

    item(1);
    std::int64_t from = dotsBefore > 2 ? dotsBefore : 2;
    std::int64_t to = dotsAfter < n - 1 ? dotsAfter : n - 1;
    if (from <= to) {
        for (std::int64_t i = from;; ++i) {
            item(i);
            if (i == to) break;
        }
    }
    if (n > 1) item(n);
    return bar;
}

std::string Pager::createLinks(std::int64_t currentPage, std::int64_t pageCount) const {
    const std::string base = escapeHtml(_baseUrl);
    return createBar(currentPage, pageCount, [&](std::int64_t i) {
        const std::string number = pageNumber(i);
        return "<a href=\"" + base + "&page_no=" + number + "\" class=\"pager_link\">" + number + "</a>";
    });
}

std::string Pager::createScriptLinks(const std::string& groupId, std::int64_t currentPage,
                                     std::int64_t pageCount) const {
    const std::string group = escapeHtml(escapeScriptString(groupId));
    return createBar(currentPage, pageCount, [&](std::int64_t i) {
        const std::string number = pageNumber(i);
        return "<a href=\"javascript:void(0)\" onclick=\"showUsers('" + group + "','" + number +
               "')\" class=\"pager_link\">" + number + "</a>";
    });
}

}  // namespace CGI
}  // namespace Norvane
