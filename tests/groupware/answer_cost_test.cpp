// What one groupware answer may cost to read: a document type declaration (the road to entity
// expansion) is refused, and so are answers under the 16 MiB cap that would build far more
// than any real answer (millions of small elements, one huge attribute). Each case is read in
// a child process whose peak memory (getrusage) and time the test measures; a real answer of
// 10,000 users is read within the same bounds.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/SAX/SAXException.h>

#include "foundation/Exception.h"
#include "groupware/PalvexAPIUsersInfoResponse.h"
#include "tests/groupware/GroupwareFixture.h"

using Norvane::API::PalvexAPIUsersInfoResponse;
using groupwaretest::sjis;

namespace {

const std::string kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
    "<base:BaseGetUsersByIdResponse xmlns:base=\"http://wsdl.palvex.jp/base/2008\"><returns>";
const std::string kEnvelopeClose = "</returns></base:BaseGetUsersByIdResponse></soap:Body></soap:Envelope>\n";

struct ChildRun {
    int exitCode = -1;
    long peakKiB = 0;  // the child's peak resident memory
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the child: what the parse itself cost
};

// Runs `work` in a forked child (exit code = its answer) and measures the child alone. A
// child still at work after `limitSeconds` is ended by SIGALRM.
ChildRun inChild(const std::function<int()>& work, unsigned limitSeconds = 0) {
    std::fflush(stdout);  // nothing of the parent's is written again by the child
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (limitSeconds > 0) alarm(limitSeconds);
        _exit(work());
    }
    ChildRun run;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKiB = usage.ru_maxrss;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

// This process's processor time (user and system) so far, in seconds.
double processorSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The child's own peak before it parses anything, to subtract (the sanitizer build's test
// program is large).
long baselineKiB() {
    return inChild([] { return 0; }).peakKiB;
}

enum Outcome { kRead = 10, kRefused = 11, kOther = 12, kRefusedByTheLibrary = 13 };

// Parses `body` as a users answer: kRead with `users` users, kRefused with `message`,
// kRefusedByTheLibrary for an exception of the XML library.
int parseOutcome(const std::string& body, const std::string& message, std::size_t users) {
    try {
        PalvexAPIUsersInfoResponse response;
        response.parse(body);
        return response.isOk() && response._users.size() == users ? kRead : kOther;
    } catch (const Norvane::Exception& e) {
        if (e._message == message) return kRefused;
        std::fprintf(stderr, "refused with another message\n");
        return kOther;
    } catch (const Poco::Exception& e) {
        std::fprintf(stderr, "%s\n", e.displayText().c_str());
        return kRefusedByTheLibrary;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kOther;
    }
}

class AnswerCost : public ::testing::Test {
protected:
    groupwaretest::InstallTree tree;
};

}  // namespace

TEST_F(AnswerCost, CostlyAnswersAreRefusedWithinBoundedMemoryAndTime) {
    std::string manyElements = kEnvelopeOpen;
    for (int i = 0; i < 3000000; ++i) manyElements += "<a/>";  // 12 MB
    manyElements += kEnvelopeClose;

    std::string entity = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                         "<!DOCTYPE soap:Envelope [<!ENTITY e \"" + std::string(1000000, 'x') + "\">]>\n" +
                         kEnvelopeOpen.substr(kEnvelopeOpen.find('\n') + 1) + "<user key=\"1\" name=\"";
    for (int i = 0; i < 90; ++i) entity += "&e;";
    entity += "\"/>" + kEnvelopeClose;

    const std::string hugeAttribute =
        kEnvelopeOpen + "<user key=\"1\" name=\"" + std::string(15000000, 'x') + "\"/>" + kEnvelopeClose;
    // The same length in one text value, and in an attribute full of '>' (legal there).
    const std::string hugeText = kEnvelopeOpen + "<user key=\"1\">" + std::string(15000000, 'x') + "</user>" +
                                 kEnvelopeClose;
    const std::string hugeAngles =
        kEnvelopeOpen + "<user key=\"1\" name=\"" + std::string(15000000, '>') + "\"/>" + kEnvelopeClose;
    // A small document type declaration with no entity at all is refused as well.
    const std::string plainDoctype = "<!DOCTYPE soap:Envelope>" + kEnvelopeOpen.substr(kEnvelopeOpen.find('\n') + 1) +
                                     kEnvelopeClose;

    struct Case {
        const char* name;
        const std::string* body;
        const char* message;
    } cases[] = {
        {"3,000,000 empty elements", &manyElements, "グループウェアの応答の要素が多すぎるため読み込めません (上限 100 万個)。"},
        {"1 MB entity used 90 times",
         &entity, "グループウェアの応答に文書型宣言 (DOCTYPE) が含まれているため読み込めません。"},
        {"document type without entities",
         &plainDoctype, "グループウェアの応答に文書型宣言 (DOCTYPE) が含まれているため読み込めません。"},
        {"15 MB attribute", &hugeAttribute, "グループウェアの応答に長すぎる値が含まれているため読み込めません (上限 1 MiB)。"},
        {"15 MB text", &hugeText, "グループウェアの応答に長すぎる値が含まれているため読み込めません (上限 1 MiB)。"},
        {"15 MB attribute of '>'",
         &hugeAngles, "グループウェアの応答に長すぎる値が含まれているため読み込めません (上限 1 MiB)。"},
    };
    const long base = baselineKiB();  // with the answers above in memory
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = sjis(c.message);
        const ChildRun run = inChild([&] { return parseOutcome(*c.body, message, 0); });
        EXPECT_EQ(kRefused, run.exitCode);
        // The answer itself is already in the child's memory; what reading it added is bounded.
        EXPECT_LT(run.peakKiB - base, 320L * 1024L) << "KiB";
        EXPECT_LT(run.seconds, 20.0);
        std::printf("%-32s peak +%ld MiB, %.2f s processor time (%.2f s)\n", c.name, (run.peakKiB - base) / 1024,
                    run.cpuSeconds, run.seconds);
    }
}

TEST_F(AnswerCost, AnswerOfTenThousandUsersIsReadWellWithinTheBounds) {
    // As a groupware sends it: pretty printed, five attributes and two organizations per user.
    std::string body = kEnvelopeOpen + "\r\n";
    for (int i = 1; i <= 10000; ++i) {
        const std::string id = std::to_string(i);
        body += "  <user key=\"" + id + "\" version=\"1\" login_name=\"user" + id + "\" name=\"\xe5\x88\xa9\xe7\x94\xa8\xe8\x80\x85 " +
                id + "\" email=\"user" + id + "@example.test\">\r\n"
                "    <organization id=\"1\" />\r\n    <organization id=\"2\" />\r\n  </user>\r\n";
    }
    body += kEnvelopeClose;
    const long base = baselineKiB();
    const ChildRun run = inChild([&] { return parseOutcome(body, std::string(), 10000); });
    EXPECT_EQ(kRead, run.exitCode);
    EXPECT_LT(run.seconds, 20.0);
    std::printf("10,000 users: %zu bytes, peak +%ld MiB, %.2f s processor time (%.2f s)\n", body.size(),
                (run.peakKiB - base) / 1024, run.cpuSeconds, run.seconds);
}

TEST_F(AnswerCost, EveryKindOfLongTokenIsReadInTimeLinearInItsLength) {
    // Tokens that may hold a '<' (comments, processing instructions, CDATA sections), and tags
    // just within the 1 MiB bound on a run without '<' (one long attribute, a value of '&lt;',
    // a long name, many attributes), repeated to some 10 to 15 MB. Each must be read as a whole
    // in one pass: a parser that starts a long token again with every block of input takes
    // minutes here. Each answer is made and read in the child (so that the fork copies little),
    // and measured as the child's processor time, which the load of the machine does not
    // stretch. (More than 509 names in one answer overflow the XML library's name pool: it
    // refuses them at once.)
    const auto repeated = [](const std::string& piece, int times) {
        std::string text;
        text.reserve(piece.size() * static_cast<std::size_t>(times));
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    const auto hidden = [&] { return repeated(std::string(999, 'a') + "<", 15000); };  // 15 MB
    const auto attributes = [](int count, const std::string& value) {
        std::string text;
        for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"" + value + "\"";
        return text;
    };
    const std::string header = kEnvelopeOpen.substr(0, kEnvelopeOpen.find('\n') + 1);
    const auto inEnvelope = [](const std::string& inner) { return kEnvelopeOpen + inner + kEnvelopeClose; };

    struct Case {
        const char* name;
        std::function<std::string()> body;
        std::size_t users;  // the elements in <returns>
        int outcome = kRead;
    } cases[] = {
        {"15 MB comment", [&] { return inEnvelope("<!--" + hidden() + "-->"); }, 0},
        {"15 MB comment before the envelope",
         [&] { return header + "<!--" + hidden() + "-->" + kEnvelopeOpen.substr(header.size()) + kEnvelopeClose; }, 0},
        {"15 MB processing instruction", [&] { return inEnvelope("<?note " + hidden() + "?>"); }, 0},
        {"15 MB CDATA section", [&] { return inEnvelope("<![CDATA[" + hidden() + "]]>"); }, 0},
        {"15 attributes of 1 MB",
         [&] { return inEnvelope(repeated("<user key=\"1\" name=\"" + std::string(1000000, 'x') + "\"/>", 15)); }, 15},
        {"15 attributes of 250,000 '&lt;'",
         [&] { return inEnvelope(repeated("<user key=\"1\" name=\"" + repeated("&lt;", 250000) + "\"/>", 15)); }, 15},
        {"15 names of 1 MB", [&] { return inEnvelope(repeated("<" + std::string(1000000, 'n') + "/>", 15)); }, 15},
        {"15 end tags of 1 MB",
         [&] { return inEnvelope(repeated("<user></user" + std::string(1000000, ' ') + ">", 15)); }, 15},
        {"1,000 tags of 400 attributes",
         [&] { return inEnvelope(repeated("<user" + attributes(400, std::string(30, 'v')) + "/>", 1000)); }, 1000},
        {"15 tags of 60,000 attributes",
         [&] { return inEnvelope(repeated("<user" + attributes(60000, "1") + "/>", 15)); }, 15, kRefusedByTheLibrary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The child sends the processor time of the parse alone (not of making the answer).
        int channel[2];
        ASSERT_EQ(0, pipe(channel));
        const ChildRun run = inChild(
            [&] {
                const std::string body = c.body();
                if (body.size() < 9000000u) return static_cast<int>(kOther);
                const double before = processorSeconds();
                const int outcome = parseOutcome(body, std::string(), c.users);
                const double parse = processorSeconds() - before;
                std::printf("%-36s %zu bytes, ", c.name, body.size());
                std::fflush(stdout);
                if (write(channel[1], &parse, sizeof parse) != static_cast<ssize_t>(sizeof parse)) return 99;
                return outcome;
            },
            60);
        close(channel[1]);
        double parse = -1;
        const bool sent = read(channel[0], &parse, sizeof parse) == static_cast<ssize_t>(sizeof parse);
        close(channel[0]);
        EXPECT_EQ(c.outcome, run.exitCode);
        EXPECT_TRUE(sent) << "the child ended before the parse did (" << run.cpuSeconds << " s)";
        EXPECT_LT(parse, 4.0);
        std::printf("%.2f s processor time to parse (the child: %.2f s, %.2f s in all)\n", parse, run.cpuSeconds,
                    run.seconds);
    }
}

TEST_F(AnswerCost, TheDocumentIsTheOneTheXmlLibraryBuilds) {
    // Names with and without prefixes, namespaces declared at several levels, attributes with
    // prefixes, entities and character references, CDATA, comments and a processing
    // instruction: the users read are the ones the text holds, and a text that is not
    // well-formed is refused with the XML library's parse exception.
    const std::string body = kEnvelopeOpen + "<!-- note --><?note a b?>" +
                             "<user key=\"1\" name=\"a&lt;b&amp;c&#x3042;\"><organization id=\"1\"/></user>"
                             "<u:user xmlns:u=\"urn:x\" u:key=\"9\" key=\"2\" name=\"\xe5\x88\xa9\"><![CDATA[<x>]]></u:user>"
                             "<user xmlns=\"urn:y\" key=\"3\" name=\"&quot;&apos;&gt;\"/>" +
                             kEnvelopeClose;
    PalvexAPIUsersInfoResponse response;
    response.parse(body);
    ASSERT_TRUE(response.isOk());
    ASSERT_EQ(3u, response._users.size());
    EXPECT_EQ("1", response._users[0]._id);
    EXPECT_EQ("a<b&c\xe3\x81\x82", response._users[0]._name);
    EXPECT_TRUE(response._users[0]._inOrganization);
    EXPECT_EQ("2", response._users[1]._id);
    EXPECT_EQ("\xe5\x88\xa9", response._users[1]._name);
    EXPECT_FALSE(response._users[1]._inOrganization);
    EXPECT_EQ("3", response._users[2]._id);
    EXPECT_EQ("\"'>", response._users[2]._name);

    for (const std::string& broken : std::vector<std::string>{
             kEnvelopeOpen + "<user key=\"1\">" + kEnvelopeClose,               // not closed
             kEnvelopeOpen + "<!-- a -- b -->" + kEnvelopeClose,                // "--" in a comment
             kEnvelopeOpen + "<user key=\"1\" key=\"2\"/>" + kEnvelopeClose,    // the same attribute twice
             kEnvelopeOpen + "<user name=\"&undefined;\"/>" + kEnvelopeClose,   // an unknown entity
             kEnvelopeOpen + "<x:user/>" + kEnvelopeClose,                      // an undeclared prefix
             kEnvelopeOpen + kEnvelopeClose + "<more/>",                        // a second root
             kEnvelopeOpen.substr(0, kEnvelopeOpen.size() - 20),               // cut in a tag
         }) {
        SCOPED_TRACE(broken);
        PalvexAPIUsersInfoResponse refused;
        EXPECT_THROW(refused.parse(broken), Poco::XML::SAXParseException);
    }
}
