// The web program's remote module (loomway-remote.so beside the program file): the groupware
// client and the mail sending, loaded only by a request that needs them. The program is run
// from a copy in a directory of its own, once without the module beside it and once with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/support/CgiRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestText.h"

namespace {

using testsupport::CgiAnswer;
using testsupport::CgiRequest;
using testsupport::contains;

// "認証に失敗しました" in Shift-JIS (cp932).
const std::string kAuthenticationFailed = "\x94\x46\x8f\xd8\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

std::string builtProgram() { return LOOMWAY_PROGRAM; }

std::string builtModule() {
    const std::string program = builtProgram();
    return program.substr(0, program.rfind('/')) + "/loomway-remote.so";
}

void copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    ASSERT_TRUE(in.good() || in.eof()) << from;
    out.close();
    ASSERT_TRUE(out.good()) << to;
    ASSERT_EQ(0, chmod(to.c_str(), 0755));
}

class RemoteModule : public ::testing::Test {
protected:
    // The program copied alone into a directory; `withModule` puts the module beside it.
    void layOut(bool withModule) {
        copyFile(builtProgram(), bin / "loomway");
        if (withModule) copyFile(builtModule(), bin / "loomway-remote.so");
        testsupport::CgiRunnerOptions o;
        o.program = bin / "loomway";
        o.layoutProgram = LOOMSYNC_LAYOUT_PROGRAM;
        cgi.reset(new testsupport::CgiRunner(o));
    }
    std::string log() const { return testsupport::readFile(cgi->logPath()); }

    testsupport::TempDir bin;
    std::unique_ptr<testsupport::CgiRunner> cgi;
};

TEST_F(RemoteModule, TheLoginPageNeedsNoModule) {
    layOut(false);
    CgiAnswer a = cgi->run(CgiRequest::get());
    EXPECT_EQ(0, a.exitCode);
    EXPECT_TRUE(contains(a.body, "name=\"page\" value=\"login\"")) << a.body.substr(0, 500);
    EXPECT_FALSE(contains(a.body, kAuthenticationFailed));
    EXPECT_FALSE(contains(log(), "remote module"));
}

TEST_F(RemoteModule, ALoginWithoutTheModuleFailsWithAnAnswer) {
    layOut(false);
    CgiAnswer a = cgi->run(CgiRequest::post("page=login&uid=suzuki&pass=suzuki-pass"));
    EXPECT_EQ(0, a.exitCode);
    EXPECT_TRUE(contains(a.body, "role=\"alert\">" + kAuthenticationFailed + "</div>")) << a.body.substr(0, 2000);
    EXPECT_TRUE(a.headerValues("Set-Cookie").empty());
    EXPECT_TRUE(contains(log(), "remote module: ")) << log();
}

TEST_F(RemoteModule, ALoginWithTheModuleReachesTheGroupwareClient) {
    layOut(true);
    // No groupware answers at the configured address: the client itself fails, after loading.
    CgiAnswer a = cgi->run(CgiRequest::post("page=login&uid=suzuki&pass=suzuki-pass"));
    EXPECT_EQ(0, a.exitCode);
    EXPECT_TRUE(contains(a.body, "role=\"alert\">" + kAuthenticationFailed + "</div>"));
    EXPECT_FALSE(contains(log(), "remote module")) << log();
}

}  // namespace
