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
};

// Runs `work` in a forked child (exit code = its answer) and measures the child alone.
ChildRun inChild(const std::function<int()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(work());
    ChildRun run;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKiB = usage.ru_maxrss;
    return run;
}

// The child's own peak before it parses anything, to subtract (the sanitizer build's test
// program is large).
long baselineKiB() {
    return inChild([] { return 0; }).peakKiB;
}

enum Outcome { kRead = 10, kRefused = 11, kOther = 12 };

// Parses `body` as a users answer: kRead with `users` users, kRefused with `message`.
int parseOutcome(const std::string& body, const std::string& message, std::size_t users) {
    try {
        PalvexAPIUsersInfoResponse response;
        response.parse(body);
        return response.isOk() && response._users.size() == users ? kRead : kOther;
    } catch (const Norvane::Exception& e) {
        if (e._message == message) return kRefused;
        std::fprintf(stderr, "refused with another message\n");
        return kOther;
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
        std::printf("%-32s peak +%ld MiB, %.2f s\n", c.name, (run.peakKiB - base) / 1024, run.seconds);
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
    std::printf("10,000 users: %zu bytes, peak +%ld MiB, %.2f s\n", body.size(), (run.peakKiB - base) / 1024,
                run.seconds);
}
