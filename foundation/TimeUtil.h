#pragma once
// Broken-down time (struct tm) helpers: reading a time text by a strftime-like format,
// writing one, and moving a time by seconds through local time.
//
// The reader understands the conversions %Y %y %m %d %e %H %k %M %S %j %u %w %b %B %a %A,
// plus %F (= %Y-%m-%d) and %T (= %H:%M:%S), each with an optional width ("%4Y%2m%2d").
// Text between conversions must match the input; blanks in the input are skipped.
// The scan stops quietly at the first mismatch or at the end of the input: fields that were
// not reached keep the value they had.
#include <cstdint>
#include <ctime>
#include <map>
#include <string>

namespace clx {

// Walks a format text and cuts an input text into fields, one per conversion directive.
class format_separator {
public:
    typedef char char_type;
    typedef std::string string_type;

    // `format`: the format text; `accepted`: the conversion letters that end a directive.
    explicit format_separator(const string_type& format,
                              const string_type& accepted = "aAbByYmdeHkMSjuw");
    format_separator(const format_separator&) = default;
    format_separator& operator=(const format_separator&) = default;
    virtual ~format_separator() = default;

    // Scans `input` from the start of the format, calling `sink(letter, value)` for each
    // field found, in the order of the format.
    template <class Sink>
    void scan(const string_type& input, Sink sink);

    // Sets the format cursor back to the start.
    void reset() { _cursor = 0; }

    const string_type& format() const { return _format; }
    const string_type& accepted() const { return _accepted; }
    char_type escape() const { return _escape; }
    char_type pad() const { return _pad; }
    bool skip_pad() const { return _skipPad; }

private:
    // Reads the literal at the cursor up to the next '%' that begins a directive; "%%" in it
    // stands for one '%'.
    string_type readLiteral();
    // Does `literal` match `input` at `pos`? On a match `after` is the position behind it.
    bool matchLiteral(const string_type& literal, const string_type& input, std::size_t pos,
                      std::size_t& after) const;
    void skipPads(const string_type& input, std::size_t& pos) const;
    bool beginsDirective(std::size_t at) const;

    string_type _format;
    std::size_t _cursor;
    char_type _escape;
    char_type _pad;
    string_type _accepted;
    bool _skipPad;
};

// The common read access of a container that the derived class fills.
template <class Container>
class container_accessor {
public:
    typedef Container container;
    typedef typename Container::size_type size_type;
    typedef typename Container::const_iterator const_iterator;

    virtual ~container_accessor() = default;

    bool empty() const { return _member.empty(); }
    size_type size() const { return _member.size(); }
    const_iterator begin() const { return _member.begin(); }
    const_iterator end() const { return _member.end(); }

protected:
    container_accessor() = default;
    container_accessor(const container_accessor&) = default;
    container_accessor& operator=(const container_accessor&) = default;

    Container _member;
};

// Lookup by key for a map-shaped container.
template <class Container>
class map_accessor : public container_accessor<Container> {
public:
    typedef typename Container::key_type key_type;
    typedef typename Container::mapped_type mapped_type;

    bool exist(const key_type& key) const { return this->_member.find(key) != this->_member.end(); }
    // The value for `key`; throws std::out_of_range when there is none.
    const mapped_type& at(const key_type& key) const { return this->_member.at(key); }
    const mapped_type& operator[](const key_type& key) const { return this->_member.at(key); }
};

// The fields of one scan, by conversion letter. The first field of a letter wins; a field
// whose value is empty is kept with an empty value.
class basic_tokenmap : public map_accessor<std::map<char, std::string>> {
public:
    explicit basic_tokenmap(const format_separator& separator);
    virtual ~basic_tokenmap() = default;

    // Empties the map and fills it from `input`. Stopping early is not an error.
    basic_tokenmap& assign(const std::string& input);

private:
    format_separator _separator;
};

template <class Sink>
void format_separator::scan(const string_type& input, Sink sink) {
    reset();
    std::size_t pos = 0;
    while (pos < input.size() && _cursor < _format.size()) {
        if (beginsDirective(_cursor)) {
            ++_cursor;
            // Optional width: everything up to the first accepted letter.
            std::size_t widthStart = _cursor;
            while (_cursor < _format.size() && _accepted.find(_format[_cursor]) == string_type::npos) {
                ++_cursor;
            }
            if (_cursor >= _format.size()) return;  // no conversion letter: stop
            std::size_t width = 0;
            bool hasWidth = false;
            for (std::size_t i = widthStart; i < _cursor && _format[i] >= '0' && _format[i] <= '9'; ++i) {
                hasWidth = true;
                width = width * 10 + static_cast<std::size_t>(_format[i] - '0');
                if (width > input.size()) width = input.size();  // no field is longer
            }
            const char_type letter = _format[_cursor++];
            const string_type literal = readLiteral();

            if (_skipPad) skipPads(input, pos);
            string_type value;
            std::size_t after = 0;
            for (;;) {
                if (hasWidth && value.size() >= width) {
                    // A full-width field ends here; a literal that does not match is
                    // stepped over in the input all the same ("%4Y-%2m" reads "2014/05").
                    if (matchLiteral(literal, input, pos, after)) {
                        pos = after;
                    } else {
                        pos = (input.size() - pos < literal.size()) ? input.size() : pos + literal.size();
                    }
                    break;
                }
                if (pos >= input.size()) break;
                if (matchLiteral(literal, input, pos, after)) {
                    pos = after;
                    break;
                }
                value += input[pos++];
            }
            sink(letter, value);
        } else {
            const string_type literal = readLiteral();
            std::size_t after = 0;
            if (!matchLiteral(literal, input, pos, after)) return;
            pos = after;
        }
    }
}

}  // namespace clx

// Replaces in `tm` the fields that `format` names with those read from `input`, then
// normalises `tm` through local time (mktime and back), which also recomputes the days of
// the week and year and rolls over out-of-range fields. Answers `tm`.
// Throws clx::bad_lexical_cast when a numeric field is not a number.
struct tm& scanTime(const std::string& format, const std::string& input, struct tm& tm);

// The current local time with the fields of `input` read by `format` (see scanTime).
struct tm parseTime(const std::string& input, const std::string& format);

// strftime of `tm` by `format`. Throws std::runtime_error "temporary buffer is overflow" when
// the result is empty or longer than 1023 bytes.
std::string formatTime(const struct tm& tm, const std::string& format);

// Moves `tm` by `seconds` (read and written as local time). Answers `tm`.
struct tm& addSeconds(struct tm& tm, std::int32_t seconds);

// Moves `tm` back by `seconds`. Throws std::range_error "negative value" when the result
// lies before the epoch (`tm` is then left unchanged).
struct tm& subtractSeconds(struct tm& tm, std::int32_t seconds);
