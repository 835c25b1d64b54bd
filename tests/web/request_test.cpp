// Request parsing: URL decoding, items of the query, body and cookie, the body length rules,
// and the number parser that pages use for request numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "foundation/Logger.h"
#include "tests/support/TempDir.h"
#include "web/Request.h"

using Norvane::CGI::Request;

namespace {

// Missing names are the test's way of leaving a variable unset: the reader returns nullptr for any
// name not in the map, as in the "missing" CONTENT_LENGTH case below.
typedef std::map<std::string, std::string> Env;

Request::EnvironmentReader envOf(const Env& env) {
    // The map is captured by value, so the reader keeps working after the caller's map is gone,
    // and each c_str pointer stays valid while the reader lives.
    return [env](const char* name) -> const char* {
        Env::const_iterator it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
}

// A body source that hands out `data` in pieces of at most `chunk` bytes and counts reads.
struct BodySource {
    std::string data;
    // The default of 7 bytes means any body longer than 7 bytes needs several reads, so the parser
    // must keep reading until it has CONTENT_LENGTH bytes.
    std::size_t chunk = 7;
    std::size_t position = 0;
    // Counted so that tests can prove a GET or another method never touches the body.
    int reads = 0;
    Request::BodyReader reader() {
        // The reader captures `this`, so the BodySource must outlive it; parseWith takes the
        // source by reference for that reason.
        return [this](char* buffer, std::size_t size) -> std::size_t {
            ++reads;
            // Takes the smallest of the buffer size, the chunk size and the bytes left. Once the
            // data is used up it returns 0, which is how a declared length longer than the data
            // runs out.
            std::size_t n = std::min(std::min(size, chunk), data.size() - position);
            std::memcpy(buffer, data.data() + position, n);
            position += n;
            return n;
        };
    }
};

// The caller's BodySource is passed by reference so the test can check `reads` after parsing.
Request parseWith(const Env& env, BodySource& body) {
    Request request;
    request.parse(envOf(env), body.reader());
    return request;
}

}  // namespace

TEST(RequestUrlDecode, DecodesByTheByteRules) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"a+b%20c", "a b c"},
        {"%41%4g", "A4g"},        // bad escape: the '%' is dropped, the rest read normally
        {"100%", "100%"},         // '%' in the last place stays
        {"%2", "%2"},             // '%' in the second-to-last place stays
        {"x%", "x%"},
        {"%2B", "+"},
        {"%2b%2F", "+/"},
        {"%e3%81%82", "\xE3\x81\x82"},
        {"%83%5C", "\x83\x5C"},   // Shift-JIS "ソ" stays two bytes
        {"%00z", std::string("\0z", 2)},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.out, Request::urlDecode(c.in)) << "input: " << c.in;
    }
}

// Items split on '&' without trimming. The last duplicate wins (uid is 15), an item without '=' is
// dropped, and text after a second '=' is dropped. Keys and values are decoded only after
// splitting.
TEST(RequestItems, QueryItemRules) {
    struct Case {
        const char* text;
        Request::ParamMap expected;
    } cases[] = {
        {"page=cs&uid=12&uid=15", {{"page", "cs"}, {"uid", "15"}}},
        {"", {}},
        {"flag&x=1", {{"x", "1"}}},
        {"=v", {{"", "v"}}},
        {"k=", {{"k", ""}}},
        {"a=b=c", {{"a", "b"}}},
        {"a=1&&b=2", {{"a", "1"}, {"b", "2"}}},
        {"na%6De=v%20w&sp+ace=%2B", {{"name", "v w"}, {"sp ace", "+"}}},
        {"k=%3D", {{"k", "="}}},  // a decoded '=' does not split the item again
        {" a = 1 ", {{" a ", " 1 "}}},  // query items are not trimmed
    };
    for (const Case& c : cases) {
        Request::ParamMap params;
        Request::parseItems(c.text, '&', false, params);
        EXPECT_EQ(c.expected, params) << "text: " << c.text;
    }
}

// Cookies split on ';' and trim blanks and tabs around keys and values. A '&' inside a cookie item
// is ordinary text, so "a=1&b=2" gives the key a the value "1&b".
TEST(RequestItems, CookieItemsAreCutAtSemicolonAndTrimmed) {
    struct Case {
        const char* text;
        Request::ParamMap expected;
    } cases[] = {
        {"a=1; sync_session=abc", {{"a", "1"}, {"sync_session", "abc"}}},
        {"sync_session=abc=def", {{"sync_session", "abc"}}},
        {"  sync_session = abc \t;", {{"sync_session", "abc"}}},
        {"a=1;a=2", {{"a", "2"}}},
        {"lonely; b=2", {{"b", "2"}}},
        {"a=1&b=2", {{"a", "1&b"}}},
    };
    for (const Case& c : cases) {
        Request::ParamMap params;
        Request::parseItems(c.text, ';', true, params);
        EXPECT_EQ(c.expected, params) << "text: " << c.text;
    }
}

TEST(RequestParse, GetReadsOnlyTheQueryAndNeverTheBody) {
    BodySource body;
    body.data = "page=admin";
    // CONTENT_LENGTH is set and the body holds data, yet a GET must read it zero times and leave
    // the POST map empty.
    Request r = parseWith({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "page=cs&uid=3"}, {"CONTENT_LENGTH", "10"},
                           {"HTTP_COOKIE", "sync_session=s1"}},
                          body);
    EXPECT_EQ("GET", r.method());
    EXPECT_EQ("cs", r.getParam("page"));
    EXPECT_EQ("3", r.getParam("uid"));
    EXPECT_TRUE(r.postParamMap().empty());
    EXPECT_EQ(0, body.reads);
    EXPECT_EQ("s1", r.cookieParam("sync_session"));
    EXPECT_FALSE(r.isRefused());
}

TEST(RequestParse, PostReadsOnlyTheBody) {
    BodySource body;
    body.data = "uid=taro&pass=p%26ss&page=login";
    // The QUERY_STRING is ignored for a POST. "p%26ss" becomes "p&ss" because decoding happens
    // after the split.
    Request r = parseWith({{"REQUEST_METHOD", "POST"}, {"QUERY_STRING", "page=cs"},
                           {"CONTENT_LENGTH", std::to_string(body.data.size())}},
                          body);
    EXPECT_TRUE(r.getParams().empty());
    EXPECT_EQ("login", r.postParam("page"));
    EXPECT_EQ("p&ss", r.postParam("pass"));
    EXPECT_TRUE(r.hasPostParam("uid"));
    EXPECT_FALSE(r.hasPostParam("page_no"));
    EXPECT_EQ("", r.postParam("page_no"));
    EXPECT_FALSE(r.isRefused());
}

TEST(RequestParse, OtherMethodsFillNeitherMapButStillReadCookies) {
    // The method is matched case-sensitively, so "get" fills neither map. The empty entry leaves
    // REQUEST_METHOD unset, and method() then returns "".
    for (const char* method : {"PUT", "HEAD", "get", ""}) {
        BodySource body;
        body.data = "page=cs";
        Env env = {{"QUERY_STRING", "page=cs"}, {"CONTENT_LENGTH", "7"}, {"HTTP_COOKIE", "sync_session=x"}};
        if (*method) env["REQUEST_METHOD"] = method;
        Request r = parseWith(env, body);
        EXPECT_EQ(method, r.method());
        EXPECT_TRUE(r.getParams().empty()) << method;
        EXPECT_TRUE(r.postParamMap().empty()) << method;
        EXPECT_EQ("x", r.cookieParam("sync_session")) << method;
        EXPECT_EQ(0, body.reads) << method;
    }
}

TEST(RequestParse, ContentLengthIsStrictAndCapped) {
    const std::string form = "page=cs&x=1";
    struct Case {
        const char* name;
        bool set;
        std::string length;
        bool refused;
        // With length 6 only "page=c" is read, so the expected page is "c". "0011" counts as 11,
        // but a sign, a blank or letters are refused. 1048577 is one byte over the 1 MiB limit. A
        // length of 50 against an 11-byte body is refused once the reader returns 0.
        std::string page;  // expected page parameter when not refused
    } cases[] = {
        {"exact", true, std::to_string(form.size()), false, "cs"},
        {"missing", false, "", false, ""},
        {"empty", true, "", false, ""},
        {"zero", true, "0", false, ""},
        {"shorter than the body", true, "6", false, "c"},
        {"leading zeros", true, "0011", false, "cs"},
        {"letters", true, "abc", true, ""},
        {"negative", true, "-1", true, ""},
        {"plus sign", true, "+11", true, ""},
        {"leading blank", true, " 11", true, ""},
        {"trailing text", true, "11x", true, ""},
        {"over the 64-bit range", true, "99999999999999999999999", true, ""},
        {"one over 1 MiB", true, "1048577", true, ""},
        {"longer than the body", true, "50", true, ""},
    };
    for (const Case& c : cases) {
        BodySource body;
        body.data = form;
        Env env = {{"REQUEST_METHOD", "POST"}};
        // For the "missing" case the key is never inserted, so the reader yields nullptr rather
        // than an empty string.
        if (c.set) env["CONTENT_LENGTH"] = c.length;
        Request r = parseWith(env, body);
        EXPECT_EQ(c.refused, r.isRefused()) << c.name;
        if (c.refused) {
            EXPECT_TRUE(r.postParamMap().empty()) << c.name;
            EXPECT_FALSE(r.refusalReason().empty()) << c.name;
        } else {
            EXPECT_EQ(c.page, r.postParam("page")) << c.name;
        }
    }
}

TEST(RequestParse, OneMebibyteBodyIsReadWhole) {
    BodySource body;
    body.chunk = 65536;
    // "page=cs&big=" is 12 bytes, so the body is exactly kMaxContentLength bytes. With chunks of
    // 65536 it takes 16 full reads.
    body.data = "page=cs&big=" + std::string(Norvane::CGI::kMaxContentLength - 12, 'a');
    ASSERT_EQ(Norvane::CGI::kMaxContentLength, body.data.size());
    Request r = parseWith({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "1048576"}}, body);
    EXPECT_FALSE(r.isRefused());
    EXPECT_EQ("cs", r.postParam("page"));
    EXPECT_EQ(Norvane::CGI::kMaxContentLength - 12, r.postParam("big").size());
}

TEST(RequestParse, BodyIsCutAtTheFirstZeroByte) {
    BodySource body;
    // The zero byte is at index 7. Parsing stops there, so the later "page=am" never overrides
    // "cs" by the last-wins rule.
    body.data = std::string("page=cs\0&page=am", 16);
    Request r = parseWith({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "16"}}, body);
    EXPECT_FALSE(r.isRefused());
    EXPECT_EQ("cs", r.postParam("page"));
}

TEST(RequestParse, HttpsFlag) {
    struct Case {
        const char* value;
        bool https;
    } cases[] = {{"on", true}, {"ON", true}, {"off", false}, {"", false}, {"1", false}};
    for (const Case& c : cases) {
        BodySource body;
        Request r = parseWith({{"REQUEST_METHOD", "GET"}, {"HTTPS", c.value}}, body);
        EXPECT_EQ(c.https, r.isHttps()) << c.value;
    }
    BodySource body;
    EXPECT_FALSE(parseWith({{"REQUEST_METHOD", "GET"}}, body).isHttps());
}

TEST(ParseInteger, AcceptsOnlyWholeNumbersInRange) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"0", true, 0},
        {"12", true, 12},
        {"-7", true, -7},
        {"+7", true, 7},
        {"007", true, 7},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1x", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
        {"--1", false, 0},
    };
    for (const Case& c : cases) {
        // The output starts at 42, so each failed parse must leave it untouched. The ranges are
        // tested one past INT64_MAX and INT64_MIN in each direction.
        std::int64_t value = 42;
        EXPECT_EQ(c.ok, Norvane::CGI::parseInteger(c.text, value)) << c.text;
        EXPECT_EQ(c.ok ? c.value : 42, value) << c.text;
    }
}

TEST(ParseInteger, IntFormRefusesValuesOutsideInt) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"15", true, 15},
    };
    for (const Case& c : cases) {
        int value = 42;
        EXPECT_EQ(c.ok, Norvane::CGI::parseInteger(c.text, value)) << c.text;
        EXPECT_EQ(c.ok ? c.value : 42, value) << c.text;
    }
}

// One anonymous POST of 1 MiB of "&" at DEBUG level: 100 "ignore param: " lines and one line
// that counts the rest, not a million lines.
TEST(RequestParse, IgnoredItemLinesStopAfterOneHundred) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "bin/loomsync.ini", "LOG_LEVEL=DEBUG\nFILE_PATH=web.log\n");
    // The logger is reset before it is configured and again right after parsing, so no later test
    // writes into this temporary directory's log.
    Logger::resetForTesting();
    Logger::configure(dir / "bin/loomsync.ini", "loomway.exe");
    BodySource body;
    body.chunk = 1 << 20;
    body.data = std::string(1 << 20, '&');
    Request r = parseWith({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(1 << 20)}}, body);
    Logger::resetForTesting();
    EXPECT_TRUE(r.postParamMap().empty());
    const std::string log = testsupport::readFile(dir / "bin/web.log");
    EXPECT_LT(log.size(), 16u * 1024u) << "the log stays small";
    std::size_t ignoreLines = 0;
    for (std::string::size_type at = log.find("ignore param: "); at != std::string::npos;
         at = log.find("ignore param: ", at + 1)) {
        ++ignoreLines;
    }
    // There are 100 single "ignore param: " lines plus the summary line, which starts with the
    // same words.
    EXPECT_EQ(101u, ignoreLines);
    // (1 MiB of "&" is 2^20 + 1 empty items; the missing cookie header one more.)
    const std::string rest = std::to_string((1 << 20) + 2 - 100);
    EXPECT_NE(std::string::npos, log.find("ignore param: " + rest + " more items not logged\r\n")) << log.substr(log.size() - 200);
}
