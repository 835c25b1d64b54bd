// The escaper's view of Shift-JIS (web/TextEscape.h) against a browser's own decoder: headless
// Chromium decodes a page holding every pair of a lead byte and a trail byte, and every single
// byte from 0x80 up, one per line; each line must come out as the escaper assumes it does:
// an assigned pair as one character, any other pair as U+FFFD followed by the second byte
// again when that byte is ASCII, a single byte as itself or as U+FFFD.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "web/TextEscape.h"

namespace {

const char kChromium[] = "/usr/bin/chromium";
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool isLead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTrail(int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Number of code points in UTF-8 text.
std::size_t codePoints(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string htmlUnescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            for (const auto& e : {std::make_pair("&amp;", '&'), std::make_pair("&lt;", '<'), std::make_pair("&gt;", '>'),
                                  std::make_pair("&quot;", '"')}) {
                const std::string name = e.first;
                if (text.compare(i, name.size(), name) == 0) {
                    out += e.second;
                    i += name.size() - 1;
                    goto next;
                }
            }
        }
        out += text[i];
    next:;
    }
    return out;
}

}  // namespace

TEST(ShiftJisDecoder, EscaperAgreesWithTheBrowserOnEveryPair) {
    if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    struct Line {
        std::string bytes;
        int lead, trail;  // trail -1 for a single byte
    };
    std::vector<Line> lines;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLead(lead)) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (!isTrail(trail)) continue;
            lines.push_back({std::string{static_cast<char>(lead), static_cast<char>(trail)}, lead, trail});
        }
    }
    for (int single = 0x80; single <= 0xFF; ++single) {
        if (isLead(single)) continue;
        lines.push_back({std::string(1, static_cast<char>(single)), single, -1});
    }
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"Shift_JIS\"></head><body><pre id=\"x\">";
    for (const Line& l : lines) page += l.bytes + "\n";
    page += "</pre></body></html>";

    testsupport::TempDir dir;
    const std::string file = dir / "pairs.html";
    testsupport::writeFile(file, page);
    const std::string command = std::string("timeout 120 ") + kChromium +
                                " --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir=" + (dir / "profile") +
                                " --dump-dom file://" + file + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string dom;
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) dom.append(buffer, n);
    ASSERT_EQ(0, pclose(pipe)) << command;

    const std::string open = "<pre id=\"x\">";
    const std::size_t start = dom.find(open);
    const std::size_t end = dom.find("</pre>", start);
    ASSERT_NE(std::string::npos, start) << dom.substr(0, 500);
    ASSERT_NE(std::string::npos, end);
    std::vector<std::string> decoded;
    std::istringstream text(htmlUnescape(dom.substr(start + open.size(), end - start - open.size())));
    for (std::string piece; std::getline(text, piece);) decoded.push_back(piece);
    ASSERT_EQ(lines.size(), decoded.size());

    int assigned = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        const std::string& d = decoded[i];
        if (l.trail < 0) {
            // A single byte: a character of its own (0x80, half-width katakana) or U+FFFD;
            // the escaper writes \ufffd exactly for the latter.
            const bool replaced = d == kReplacement;
            EXPECT_EQ(replaced, Norvane::CGI::escapeJsonString(l.bytes) == "\\ufffd") << std::hex << l.lead;
            EXPECT_EQ(1u, codePoints(d)) << std::hex << l.lead;
            continue;
        }
        const bool browserAssigned = codePoints(d) == 1 && d != kReplacement;
        EXPECT_EQ(browserAssigned, Norvane::CGI::isAssignedShiftJisPair(l.lead, l.trail))
            << std::hex << l.lead << " " << l.trail;
        if (browserAssigned) {
            ++assigned;
        } else {
            // U+FFFD, then the second byte again when it is ASCII.
            const std::string expected = kReplacement + (l.trail < 0x80 ? std::string(1, static_cast<char>(l.trail)) : "");
            EXPECT_EQ(expected, d) << std::hex << l.lead << " " << l.trail;
        }
    }
    // JIS X 0208 with the NEC and IBM extensions of code page 932 (7,724) and 1,880 user-defined.
    EXPECT_EQ(9604, assigned);
}
