// The web program's remote module (loomway-remote.so beside the program file): the groupware
// client and the mail sending, loaded only by a request that needs them. The program is run
// from a copy in a directory of its own, once without the module beside it and once with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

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
// "システムエラーが発生しました。" in Shift-JIS (cp932).
const std::string kSystemError =
    "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd\x81\x42";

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

// The GNU build id of an ELF file as readelf prints it (lower-case hex); empty without one.
std::string buildIdOf(const std::string& file) {
    std::string id;
    FILE* pipe = ::popen(("readelf -n '" + file + "'").c_str(), "r");
    if (pipe == nullptr) return id;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const char* at = std::strstr(line, "Build ID: ");
        if (at != nullptr && id.empty()) {
            id = at + 10;
            while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        }
    }
    ::pclose(pipe);
    return id;
}

std::string hexBytes(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Replaces the build id `from` in the file by `to` (both hex, the same length).
void replaceBuildId(const std::string& file, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string content = testsupport::readFile(file);
    const std::string::size_type at = content.find(hexBytes(from));
    ASSERT_NE(std::string::npos, at) << "the build id is not in " << file;
    content.replace(at, from.size() / 2, hexBytes(to));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    ASSERT_TRUE(out.good());
}

class RemoteModule : public ::testing::Test {
protected:
    // The program copied alone into a directory; `withModule` puts the module beside it.
    void layOut(bool withModule, const std::string& module = builtModule()) {
        copyFile(builtProgram(), bin / "loomway");
        if (withModule) copyFile(module, bin / "loomway-remote.so");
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

// A broken installation is no refused login: the error page, not the login form.
void expectErrorPage(const CgiAnswer& a) {
    EXPECT_EQ(0, a.exitCode);
    EXPECT_EQ(0, a.signal);
    EXPECT_TRUE(contains(a.body, kSystemError)) << a.body.substr(0, 2000);
    EXPECT_FALSE(contains(a.body, kAuthenticationFailed));
    EXPECT_FALSE(contains(a.body, "name=\"page\" value=\"login\""));
    EXPECT_TRUE(a.headerValues("Set-Cookie").empty());
}

TEST_F(RemoteModule, ALoginWithoutTheModuleGetsTheErrorPage) {
    layOut(false);
    expectErrorPage(cgi->run(CgiRequest::post("page=login&uid=suzuki&pass=suzuki-pass")));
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

// A module of another build beside the program (only one of the two files was replaced): it is
// not loaded, the log names both files and their builds, and the request is answered.
TEST_F(RemoteModule, AModuleOfAnotherBuildIsNotLoaded) {
    const std::string program = buildIdOf(builtModule());
    const std::string other = buildIdOf(LOOMWAY_REMOTE_OTHER_BUILD);
    ASSERT_EQ(40u, program.size());
    ASSERT_EQ("0123456789abcdef0123456789abcdef01234567", other);
    layOut(true, LOOMWAY_REMOTE_OTHER_BUILD);
    expectErrorPage(cgi->run(CgiRequest::post("page=login&uid=suzuki&pass=suzuki-pass")));
    const std::string text = log();
    EXPECT_TRUE(contains(text, "[E][loomway.exe] - remote module: " + bin / "loomway-remote.so" + " (build " + other +
                                   ") is not the module of " + bin / "loomway" + " (build " + program + ")"))
        << text;
}

// A module that needs a function the program does not have, under the program's own build
// identity: every symbol is bound when it is loaded, so the load fails at once with a log
// line instead of ending the process at the function's first call.
TEST_F(RemoteModule, AModuleWithAMissingSymbolIsRefusedWhenLoaded) {
    const std::string module = bin / "unresolved.so";
    copyFile(LOOMWAY_REMOTE_UNRESOLVED, module);
    replaceBuildId(module, buildIdOf(module), buildIdOf(builtModule()));
    ASSERT_EQ(buildIdOf(builtModule()), buildIdOf(module));
    layOut(true, module);
    expectErrorPage(cgi->run(CgiRequest::post("page=login&uid=suzuki&pass=suzuki-pass")));
    const std::string text = log();
    EXPECT_TRUE(contains(text, "remote module: " + bin / "loomway-remote.so" + " cannot be loaded by " + bin / "loomway" +
                                   ": "))
        << text;
    EXPECT_TRUE(contains(text, "loomway_program_function_of_a_later_build")) << text;
}
