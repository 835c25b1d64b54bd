#include "foundation/SecretMask.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <utility>

#include "foundation/StringUtil.h"
#include "foundation/TextEscape.h"

namespace Norvane {

namespace {

// An inner part of a Base64 form shorter than this is not masked: four characters occur by
// chance once in 16 million positions, three already once in a quarter million.
constexpr std::size_t kMinEncodedPart = 4;
// The longest character reference read: "&#x10FFFF;" and "&#1114111;".
constexpr std::size_t kMaxReferenceLength = 10;

std::string base64(const std::string& bytes) {
    std::string out;
    CryptoPP::StringSource source(
        bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false /* no line breaks */));
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-8 bytes of `codePoint` written into `out`; their count.
std::size_t utf8Of(unsigned long codePoint, char out[4]) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

// The bytes that the character reference at `at` ("&amp;", "&#38;", "&#x26;") stands for (their
// count in `count`) and its length; false when there is none.
bool readReference(const std::string& text, std::size_t at, char bytes[4], std::size_t& count, std::size_t& length) {
    static const struct {
        const char* name;
        std::size_t size;
        char byte;
    } named[] = {{"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
    for (const auto& entity : named) {
        if (text.compare(at, entity.size, entity.name) == 0) {
            bytes[0] = entity.byte;
            count = 1;
            length = entity.size;
            return true;
        }
    }
    if (text.compare(at, 2, "&#") != 0) return false;
    std::size_t p = at + 2;
    const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
    if (hex) ++p;
    unsigned long value = 0;
    const std::size_t digitsStart = p;
    while (p < text.size() && p - at < kMaxReferenceLength) {
        const int digit = hex ? hexValue(text[p]) : (text[p] >= '0' && text[p] <= '9' ? text[p] - '0' : -1);
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        ++p;
    }
    if (p == digitsStart || p >= text.size() || text[p] != ';' || value > 0x10FFFF) return false;
    count = utf8Of(value, bytes);
    length = p + 1 - at;
    return true;
}

// The characters that show nothing: Unicode's default ignorable code points (Unicode 15: U+00AD
// soft hyphen, U+200B zero width space, U+2060 word joiner, U+FEFF, variation selectors, ...).
constexpr struct {
    std::uint32_t first;
    std::uint32_t last;
} kInvisible[] = {{0x00AD, 0x00AD},   {0x034F, 0x034F},  {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
                  {0x180B, 0x180F},   {0x200B, 0x200F},  {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
                  {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},  {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
                  {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};

// The length of the UTF-8 sequence at `at` of `text` when it is a character that shows
// nothing; 0 for anything else. A peer that puts one between the characters of a secret has
// the secret shown whole wherever the text is read as UTF-8.
std::size_t invisibleCharacterAt(const std::string& text, std::size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    for (const auto& range : kInvisible) {
        if (codePoint >= range.first && codePoint <= range.last) return length;
    }
    return 0;
}

// `text` converted piece by piece between its zero bytes, which stay: the code-page converters
// read their input only up to the first one.
std::string convertAroundZeroBytes(const std::string& text, std::string (*convert)(const std::string&)) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t zero = text.find('\0', from);
        out += convert(text.substr(from, zero == std::string::npos ? std::string::npos : zero - from));
        if (zero == std::string::npos) return out;
        out += '\0';
        from = zero + 1;
    }
}

// The text that the logger's escaping of control bytes writes as `written`: "\r" and "\n" read
// as CR and LF, "\xNN" (upper-case digits, a byte below 0x20 other than CR and LF, or DEL) as
// that byte. A secret that holds such a sequence is written into the log whole when a peer
// sends the control byte instead.
std::string readBackFromLogger(const std::string& written) {
    std::string out;
    out.reserve(written.size());
    const auto upperHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\\' && i + 1 < written.size()) {
            const char next = written[i + 1];
            if (next == 'r' || next == 'n') {
                out += next == 'r' ? '\r' : '\n';
                ++i;
                continue;
            }
            if (next == 'x' && i + 3 < written.size() && upperHex(written[i + 2]) && upperHex(written[i + 3])) {
                const int byte = hexValue(written[i + 2]) * 16 + hexValue(written[i + 3]);
                if ((byte < 0x20 && byte != '\r' && byte != '\n') || byte == 0x7F) {
                    out += static_cast<char>(byte);
                    i += 3;
                    continue;
                }
            }
        }
        out += written[i];
    }
    return out;
}

// Masked ranges of a text, [first, second), kept in the order of their ends; a range that
// overlaps the ones before it is joined with them.
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

void addRange(Ranges& ranges, std::size_t begin, std::size_t end) {
    while (!ranges.empty() && ranges.back().second > begin) {
        begin = std::min(begin, ranges.back().first);
        end = std::max(end, ranges.back().second);
        ranges.pop_back();
    }
    ranges.emplace_back(begin, end);
}

}  // namespace

// Aho-Corasick over every pattern, as a full table of transitions: one step per byte of the
// text, whatever it holds. Bytes that no pattern holds share one column; a blank and '+' are
// one byte to it (a form encoder writes a blank as '+').
struct SecretMask::Automaton {
    explicit Automaton(const std::vector<std::string>& patterns);

    // The ranges of `text` that a pattern covers, as the text stands.
    void scanAsWritten(const std::string& text, Ranges& ranges) const;
    // The same with each percent-encoding and character reference read as the bytes it stands
    // for, and characters that show nothing passed over; a range covers the whole encodings of
    // its first and last byte.
    void scanDecoded(const std::string& text, Ranges& ranges) const;

private:
    // A row per state: its transitions by column, then the length of the longest pattern that
    // ends in this state (0: none). Rows are addressed by their offset in the table.
    std::uint32_t step(std::uint32_t row, unsigned char byte) const { return _table[row + _columnOf[byte]]; }
    std::uint32_t longestEndingIn(std::uint32_t row) const { return _table[row + _columns]; }

    std::array<std::uint32_t, 256> _columnOf{};
    std::uint32_t _columns = 1;
    std::vector<std::uint32_t> _table;
    std::size_t _longestPattern = 0;
};

SecretMask::Automaton::Automaton(const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) {
        _longestPattern = std::max(_longestPattern, pattern.size());
        for (const char c : pattern) {
            const unsigned char byte = static_cast<unsigned char>(c == ' ' ? '+' : c);
            if (_columnOf[byte] == 0) _columnOf[byte] = _columns++;
        }
    }
    _columnOf[static_cast<unsigned char>(' ')] = _columnOf[static_cast<unsigned char>('+')];

    const std::uint32_t width = _columns + 1;
    constexpr std::uint32_t kNone = UINT32_MAX;
    // The trie of the patterns; row 0 is the root.
    _table.assign(width, kNone);
    _table[_columns] = 0;
    std::size_t states = 1;
    for (const std::string& pattern : patterns) {
        std::uint32_t row = 0;
        for (const char c : pattern) {
            const std::uint32_t column = _columnOf[static_cast<unsigned char>(c)];
            if (_table[row + column] == kNone) {
                const std::uint32_t added = static_cast<std::uint32_t>(_table.size());
                _table.resize(_table.size() + width, kNone);
                _table[added + _columns] = 0;
                ++states;
                _table[row + column] = added;
            }
            row = _table[row + column];
        }
        _table[row + _columns] = static_cast<std::uint32_t>(pattern.size());
    }

    // Failure links in breadth-first order; missing transitions become those of the failure
    // state, and a state that ends no pattern itself inherits the longest of its failure state.
    std::vector<std::uint32_t> failure(states, 0);
    std::deque<std::uint32_t> queue;
    for (std::uint32_t column = 0; column < _columns; ++column) {
        std::uint32_t& next = _table[column];
        if (next == kNone) {
            next = 0;
        } else {
            failure[next / width] = 0;
            queue.push_back(next);
        }
    }
    while (!queue.empty()) {
        const std::uint32_t row = queue.front();
        queue.pop_front();
        const std::uint32_t fallback = failure[row / width];
        if (_table[row + _columns] == 0) _table[row + _columns] = _table[fallback + _columns];
        for (std::uint32_t column = 0; column < _columns; ++column) {
            std::uint32_t& next = _table[row + column];
            if (next == kNone) {
                next = _table[fallback + column];
            } else {
                failure[next / width] = _table[fallback + column];
                queue.push_back(next);
            }
        }
    }
}

void SecretMask::Automaton::scanAsWritten(const std::string& text, Ranges& ranges) const {
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::uint32_t row = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        row = step(row, bytes[i]);
        if (const std::uint32_t length = longestEndingIn(row)) addRange(ranges, i + 1 - length, i + 1);
    }
}

void SecretMask::Automaton::scanDecoded(const std::string& text, Ranges& ranges) const {
    // Where in the text each of the last decoded bytes began, enough of them for the longest
    // pattern.
    std::size_t ringSize = 1;
    while (ringSize < _longestPattern) ringSize *= 2;
    std::vector<std::size_t> began(ringSize);
    std::size_t decoded = 0;
    std::uint32_t row = 0;
    for (std::size_t at = 0; at < text.size();) {
        char bytes[4];
        std::size_t count = 1;
        std::size_t length = 1;
        bytes[0] = text[at];
        if (text[at] == '%' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0 && hexValue(text[at + 2]) >= 0) {
            bytes[0] = static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2]));
            length = 3;
        } else if (text[at] == '&' && !readReference(text, at, bytes, count, length)) {
            count = 1;
            length = 1;
            bytes[0] = '&';
        } else if (static_cast<unsigned char>(text[at]) >= 0xC2) {
            if (const std::size_t invisible = invisibleCharacterAt(text, at)) {
                at += invisible;
                continue;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            row = step(row, static_cast<unsigned char>(bytes[i]));
            began[decoded++ & (ringSize - 1)] = at;
            if (const std::uint32_t found = longestEndingIn(row)) {
                addRange(ranges, began[(decoded - found) & (ringSize - 1)], at + length);
            }
        }
        at += length;
    }
}

const char* const SecretMask::kMask = "********";

SecretMask::SecretMask() = default;
SecretMask::~SecretMask() = default;

void SecretMask::add(const std::string& secret) {
    if (secret.empty() || std::find(_secrets.begin(), _secrets.end(), secret) != _secrets.end()) return;
    _secrets.push_back(secret);
    const std::string utf8 = convertAroundZeroBytes(secret, &ms932ToUtf8);
    const std::string back = convertAroundZeroBytes(utf8, &utf8ToMs932);
    for (const std::string& form : {secret, utf8, back}) addForm(form);
    // The code-page forms as the pages' JSON escaper writes them (the user list's organizations
    // are logged so).
    for (const std::string& form : {secret, back}) {
        for (const std::string& escaped : {CGI::escapeJsonString(form), CGI::escapeJsonString(form, true)}) {
            addPattern(escaped);
            addPattern(readBackFromLogger(escaped));
        }
    }
}

void SecretMask::addForm(const std::string& form) {
    if (form.empty()) return;
    addPattern(form);
    addPattern(readBackFromLogger(form));
    addPattern(base64(form));
    // At each alignment (the form after 0, 1 or 2 other bytes of a longer text), the characters
    // whose six bits all come from the form: bit 8k to 8(k + n) of the input.
    const std::size_t bits = form.size() * 8;
    for (std::size_t shift = 0; shift < 3; ++shift) {
        const std::string encoded = base64(std::string(shift, '\0') + form + std::string(2, '\0'));
        const std::size_t first = (shift * 8 + 5) / 6;
        const std::size_t last = (shift * 8 + bits) / 6;  // one past the last whole character
        if (last > first && last - first >= kMinEncodedPart) addPattern(encoded.substr(first, last - first));
    }
}

void SecretMask::addEncodedText(const std::string& text) {
    if (text.empty()) return;
    const std::string encoded = base64(text);
    addPattern(encoded);
    addPattern(encoded.substr(0, encoded.find('=')));
}

void SecretMask::addBasicCredentials(const std::string& user, const std::string& password) {
    add(password);
    addEncodedText(user + ":" + password);
}

void SecretMask::addPattern(const std::string& pattern) {
    if (pattern.empty() || std::find(_patterns.begin(), _patterns.end(), pattern) != _patterns.end()) return;
    _patterns.push_back(pattern);
    std::lock_guard<std::mutex> lock(_mutex);
    _automaton.reset();
}

void SecretMask::clear() {
    _secrets.clear();
    _patterns.clear();
    std::lock_guard<std::mutex> lock(_mutex);
    _automaton.reset();
}

std::string SecretMask::mask(const std::string& text) const {
    if (empty() || text.empty()) return text;
    std::shared_ptr<const Automaton> automaton;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_automaton) _automaton = std::make_shared<const Automaton>(_patterns);
        automaton = _automaton;
    }
    Ranges ranges;
    automaton->scanAsWritten(text, ranges);
    // The second pass, where the text holds anything it reads otherwise.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return c == '%' || c == '&' || static_cast<unsigned char>(c) >= 0xC2; })) {
        Ranges decoded;
        automaton->scanDecoded(text, decoded);
        // Both lists are ordered by their ends: joined in that order, overlaps merge.
        Ranges asWritten;
        asWritten.swap(ranges);
        std::size_t a = 0;
        std::size_t d = 0;
        while (a < asWritten.size() || d < decoded.size()) {
            const bool takeWritten =
                d == decoded.size() || (a < asWritten.size() && asWritten[a].second <= decoded[d].second);
            const auto& range = takeWritten ? asWritten[a++] : decoded[d++];
            addRange(ranges, range.first, range.second);
        }
    }
    if (ranges.empty()) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (const auto& range : ranges) {
        out.append(text, from, range.first - from).append(kMask);
        from = range.second;
    }
    out.append(text, from, std::string::npos);
    return out;
}

SecretMask& sentSecrets() {
    static SecretMask secrets;
    return secrets;
}

std::string maskedShiftJis(const std::string& utf8) { return maskSentSecrets(utf8ToMs932(utf8)); }

std::string loggableUri(const std::string& uri) {
    // The authority follows "scheme://", or "//", or starts the text when it names no scheme.
    std::size_t authorityStart = 0;
    const std::size_t schemeEnd = uri.find("://");
    const auto schemeCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    };
    if (schemeEnd != std::string::npos && schemeEnd > 0 &&
        std::all_of(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(schemeEnd), schemeCharacter)) {
        authorityStart = schemeEnd + 3;
    } else if (uri.compare(0, 2, "//") == 0) {
        authorityStart = 2;
    }
    const std::size_t authorityEnd = uri.find_first_of("/?#", authorityStart);
    const std::size_t at = uri.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
    if (at == std::string::npos || at < authorityStart) return uri;
    return uri.substr(0, authorityStart) + SecretMask::kMask + uri.substr(at);
}

}  // namespace Norvane
