// The web program's remote module (loomway-remote.so beside the program file): the groupware
// client and the mail sending, loaded only by a request that needs them. The program is run
// from a copy in a directory of its own, once without the module beside it and once with it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/ContentDigest.h"
#include "foundation/platform/RemoteModule.h"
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

std::string hex16(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::uint64_t fileSize(const std::string& file) {
    struct stat status;
    if (::stat(file.c_str(), &status) != 0) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

std::uint64_t digestOfFile(const std::string& file) {
    const std::string content = testsupport::readFile(file);
    platform::ContentDigest digest;
    digest.update(content.data(), content.size());
    return digest.value();
}

// The size and digest that the program file records of its module, "SIZE DIGEST" (16 hex
// digits each), found in the program by the module's real size; empty when it is not there.
std::string recordedContents(const std::string& program, const std::string& module) {
    const std::string text = testsupport::readFile(program);
    const std::string start = hex16(fileSize(module)) + " ";
    const std::string::size_type at = text.find(start);
    if (at == std::string::npos || at + 33 > text.size()) return std::string();
    return text.substr(at, 33);
}

void replaceInFile(const std::string& file, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string content = testsupport::readFile(file);
    const std::string::size_type at = content.find(from);
    ASSERT_NE(std::string::npos, at) << from << " is not in " << file;
    content.replace(at, from.size(), to);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    ASSERT_TRUE(out.good());
}

// XXH64 (seed 0) written in Python from the published algorithm, independent of the program's
// code: prints the digest of the file named as its argument in 16 hex digits.
const char* const kReferenceDigest = R"(
import sys
M = (1 << 64) - 1
P1, P2, P3, P4, P5 = 0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9, 0x85EBCA77C2B2AE63, 0x27D4EB2F165667C5
def rotl(x, r): return ((x << r) | (x >> (64 - r))) & M
def rnd(acc, w): return (rotl((acc + w * P2) & M, 31) * P1) & M
b = open(sys.argv[1], 'rb').read()
n = len(b); i = 0
if n >= 32:
    import struct
    v1, v2, v3, v4 = (P1 + P2) & M, P2, 0, (-P1) & M
    for w1, w2, w3, w4 in struct.iter_unpack('<4Q', b[:n - n % 32]):
        v1 = rnd(v1, w1); v2 = rnd(v2, w2); v3 = rnd(v3, w3); v4 = rnd(v4, w4)
    i = n - n % 32
    h = (rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18)) & M
    for v in (v1, v2, v3, v4): h = ((h ^ rnd(0, v)) * P1 + P4) & M
else:
    h = P5
h = (h + n) & M
while i + 8 <= n:
    h ^= rnd(0, int.from_bytes(b[i:i + 8], 'little')); h = (rotl(h, 27) * P1 + P4) & M; i += 8
if i + 4 <= n:
    h ^= (int.from_bytes(b[i:i + 4], 'little') * P1) & M; h = (rotl(h, 23) * P2 + P3) & M; i += 4
while i < n:
    h ^= (b[i] * P5) & M; h = (rotl(h, 11) * P1) & M; i += 1
h ^= h >> 33; h = (h * P2) & M; h ^= h >> 29; h = (h * P3) & M; h ^= h >> 32
print('%016x' % h)
)";

std::string referenceDigestOf(const std::string& file) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "digest.py", kReferenceDigest);
    std::string out;
    FILE* pipe = ::popen(("python3 '" + (dir / "digest.py") + "' '" + file + "'").c_str(), "r");
    if (pipe == nullptr) return out;
    char line[128];
    while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
    ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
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
    // The program copy records this module's size and digest in place of its own module's.
    const std::string own = recordedContents(builtProgram(), builtModule());
    ASSERT_EQ(33u, own.size());
    replaceInFile(bin / "loomway", own, hex16(fileSize(module)) + " " + hex16(digestOfFile(module)));
    expectErrorPage(cgi->run(CgiRequest::post("page=login&uid=suzuki&pass=suzuki-pass")));
    const std::string text = log();
    EXPECT_TRUE(contains(text, "remote module: " + bin / "loomway-remote.so" + " cannot be loaded by " + bin / "loomway" +
                                   ": "))
        << text;
    EXPECT_TRUE(contains(text, "loomway_program_function_of_a_later_build")) << text;
}

namespace {

// The digest against values computed with the Python implementation of XXH64 above (and the
// published value of the empty input), whole and fed in chunks of odd sizes.
TEST(ContentDigest, MatchesTheReferenceValues) {
    struct Case {
        std::size_t size;
        std::uint64_t digest;
    };
    // Bytes (i * 7 + 3) mod 256, i = 0, 1, ...
    const Case cases[] = {{0, 0xef46db3751d8e999ULL},     {1, 0x1f25c8d0bc1f4bb6ULL},     {3, 0x31d2363f52e564c9ULL},
                          {4, 0x9bb64b7d66ee9fdaULL},     {7, 0x9a7b149959ce60d8ULL},     {8, 0xdab99d95c6f90092ULL},
                          {31, 0xa2aa5f33cc4a6119ULL},    {32, 0x23c3c17ef790fd97ULL},    {33, 0x50a7cfc7ba588784ULL},
                          {63, 0x5e3e54b431c7493cULL},    {64, 0x0eb64b3ef6eeb01fULL},    {100, 0xa61f8d4c170fe531ULL},
                          {4096, 0x796398cd432797ccULL},  {65537, 0x8c846e275f1376aeULL}, {300000, 0xc4f58e2634a6d037ULL}};
    for (const Case& c : cases) {
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        platform::ContentDigest whole;
        whole.update(bytes.data(), bytes.size());
        EXPECT_EQ(hex16(c.digest), hex16(whole.value())) << c.size << " bytes";
        for (std::size_t chunk : {std::size_t(1), std::size_t(5), std::size_t(31), std::size_t(33), std::size_t(4099)}) {
            platform::ContentDigest chunks;
            for (std::size_t at = 0; at < bytes.size(); at += chunk) {
                chunks.update(bytes.data() + at, std::min(chunk, bytes.size() - at));
            }
            EXPECT_EQ(hex16(c.digest), hex16(chunks.value())) << c.size << " bytes in chunks of " << chunk;
        }
    }
    platform::ContentDigest abc;
    abc.update("abc", 3);
    EXPECT_EQ("44bc2cf5ad770999", hex16(abc.value()));
}

}  // namespace

// The build records the module's size and digest in the program, as the file is: its size as
// stat gives it, the digest as an independent implementation computes it.
TEST_F(RemoteModule, TheProgramRecordsTheSizeAndDigestOfItsModule) {
    const std::string contents = recordedContents(builtProgram(), builtModule());
    ASSERT_EQ(33u, contents.size()) << "no record of " << fileSize(builtModule()) << " bytes in the program";
    EXPECT_EQ(hex16(fileSize(builtModule())), contents.substr(0, 16));
    EXPECT_EQ(referenceDigestOf(builtModule()), contents.substr(17));
}

// Files beside the program that are not the whole module: copies cut or still being written,
// filled with zeros, changed, of another kind, or with a build-id note whose size wraps in 32
// bits. None is loaded; each request gets the error page and a log line, and ends with exit 0.
TEST_F(RemoteModule, AnythingButTheWholeModuleIsRefused) {
    layOut(false);
    const std::string path = bin / "loomway-remote.so";
    const std::string program = bin / "loomway";
    const std::string module = testsupport::readFile(builtModule());
    const std::string size = std::to_string(module.size());
    const std::string id = buildIdOf(builtModule());
    ASSERT_EQ(40u, id.size());
    ASSERT_GT(module.size(), 2u * 1024 * 1024);
    const auto write = [&](const std::string& content) { testsupport::writeFile(path, content); };
    // The build-id note: name size 4, desc size 20, type 3 (NT_GNU_BUILD_ID), "GNU\0", the id.
    const std::string note = std::string("\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU\0", 16) + hexBytes(id);
    const auto withNote = [&](std::size_t field, const char* value) {
        std::string copy = module;
        const std::string::size_type at = copy.find(note);
        ASSERT_NE(std::string::npos, at);
        copy.replace(at + field, 4, value, 4);
        write(copy);
    };
    const std::string cut = path + " (build " + id + ") is ";
    const std::string notWhole = " bytes long, not the " + size + " bytes of the module of " + program + ": ";
    const std::string damaged = path + " (build " + id + ") does not hold the contents of the module of " + program;
    const std::string unknown = path + " (build unknown) is not the module of " + program + " (build " + id + ")";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"cut at 4 KiB", [&] { write(module.substr(0, 4096)); }, cut + "4096" + notWhole},
        {"cut at 64 KiB", [&] { write(module.substr(0, 65536)); }, cut + "65536" + notWhole},
        {"cut at 1 MiB", [&] { write(module.substr(0, 1048576)); }, cut + "1048576" + notWhole},
        {"zeros after 64 KiB", [&] { write(module.substr(0, 65536) + std::string(module.size() - 65536, '\0')); },
         damaged},
        {"one byte changed in the middle",
         [&] {
             std::string copy = module;
             copy[copy.size() / 2] = static_cast<char>(copy[copy.size() / 2] ^ 0x20);
             write(copy);
         },
         damaged},
        {"sparse, 8 GiB",
         [&] {
             write(module.substr(0, 65536));
             ASSERT_EQ(0, ::truncate(path.c_str(), off_t(8) << 30));
         },
         cut + "8589934592" + notWhole},
        {"empty", [&] { write(""); }, unknown},
        {"note size 0xFFFFFFFD", [&] { withNote(4, "\xfd\xff\xff\xff"); }, unknown},
        {"note size 0xFFFFFFFF", [&] { withNote(4, "\xff\xff\xff\xff"); }, unknown},
        {"note name size 0xFFFFFFFD", [&] { withNote(0, "\xfd\xff\xff\xff"); }, unknown},
        {"a FIFO", [&] { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644)); }, path + " is not a regular file"},
        {"a directory", [&] { ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)); }, path + " is not a regular file"},
        {"a symbolic link to the module",
         [&] { ASSERT_EQ(0, ::symlink(builtModule().c_str(), path.c_str())); },
         path + " is a symbolic link, which is not followed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
        c.make();
        const std::size_t logged = log().size();
        CgiRequest request = CgiRequest::post("page=login&uid=suzuki&pass=suzuki-pass");
        request.timeoutMs = 20000;
        const CgiAnswer a = cgi->run(request);
        EXPECT_FALSE(a.timedOut);
        expectErrorPage(a);
        EXPECT_FALSE(contains(a.errors, "Sanitizer")) << a.errors;
        EXPECT_FALSE(contains(a.errors, "runtime error")) << a.errors;
        const std::string text = log().substr(std::min(logged, log().size()));
        EXPECT_TRUE(contains(text, "[E][loomway.exe] - remote module: " + c.logged)) << text;
    }
    ::unlink(path.c_str());
}

namespace {

// The loader itself, with two small modules that answer 1 and 2.
class RemoteModuleFile : public ::testing::Test {
protected:
    static RemoteModuleRecord recordOf(const std::string& file) {
        RemoteModuleRecord record;
        record.buildId = buildIdOf(file);
        record.size = fileSize(file);
        record.digest = digestOfFile(file);
        return record;
    }
    // The descriptors of this process open on `file` (also after it was renamed away).
    static int descriptorsOn(const std::string& file) {
        int count = 0;
        DIR* fds = ::opendir("/proc/self/fd");
        if (fds == nullptr) return -1;
        while (const dirent* entry = ::readdir(fds)) {
            char target[4096];
            const ssize_t n = ::readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), target, sizeof target);
            if (n > 0 && std::string(target, n).compare(0, file.size(), file) == 0) ++count;
        }
        ::closedir(fds);
        return count;
    }
    void TearDown() override { setRemoteModuleStepHookForTesting(nullptr); }

    testsupport::TempDir dir;
};

int probeOf(void* handle) {
    using Probe = int (*)();
    const Probe probe = reinterpret_cast<Probe>(::dlsym(handle, "loomway_remote_probe"));
    return probe != nullptr ? probe() : -1;
}

// A file of another build moved over the module's name after the module passed its checks:
// the file that was checked is the file that is loaded, and its descriptor is closed after.
TEST_F(RemoteModuleFile, AFileMovedOverTheModuleAfterItsCheckIsNotLoaded) {
    const std::string path = dir / "loomway-remote.so";
    copyFile(LOOMWAY_REMOTE_PROBE_1, path);
    copyFile(LOOMWAY_REMOTE_PROBE_2, dir / "other.so");
    ASSERT_NE(buildIdOf(LOOMWAY_REMOTE_PROBE_1), buildIdOf(LOOMWAY_REMOTE_PROBE_2));
    std::vector<std::string> steps;
    setRemoteModuleStepHookForTesting([&](const std::string& step) {
        steps.push_back(step);
        ASSERT_EQ(0, ::rename((dir / "other.so").c_str(), path.c_str()));
    });
    void* handle = loadRemoteModuleFile(path, recordOf(LOOMWAY_REMOTE_PROBE_1), "the test");
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(std::vector<std::string>{"checked"}, steps);
    EXPECT_EQ(2, probeOf(::dlopen(LOOMWAY_REMOTE_PROBE_2, RTLD_NOW | RTLD_LOCAL)));  // what now lies at the path
    EXPECT_EQ(buildIdOf(LOOMWAY_REMOTE_PROBE_2), buildIdOf(path));
    EXPECT_EQ(1, probeOf(handle));
    EXPECT_EQ(0, descriptorsOn(path));
}

// Every refusal closes the descriptor it opened, and loads nothing.
TEST_F(RemoteModuleFile, ARefusedFileIsClosedAndNotLoaded) {
    const std::string path = dir / "loomway-remote.so";
    const RemoteModuleRecord expected = recordOf(LOOMWAY_REMOTE_PROBE_1);
    RemoteModuleRecord otherSize = expected;
    otherSize.size += 1;
    RemoteModuleRecord otherDigest = expected;
    otherDigest.digest ^= 1;
    RemoteModuleRecord otherBuild = expected;
    otherBuild.buildId = buildIdOf(LOOMWAY_REMOTE_PROBE_2);
    std::vector<std::string> steps;
    setRemoteModuleStepHookForTesting([&](const std::string& step) { steps.push_back(step); });
    for (const RemoteModuleRecord* record : {&otherSize, &otherDigest, &otherBuild}) {
        copyFile(LOOMWAY_REMOTE_PROBE_1, path);
        EXPECT_THROW(loadRemoteModuleFile(path, *record, "the test"), RemoteModuleError);
        EXPECT_EQ(0, descriptorsOn(path));
    }
    ASSERT_EQ(0, ::unlink(path.c_str()));
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644));
    EXPECT_THROW(loadRemoteModuleFile(path, expected, "the test"), RemoteModuleError);
    EXPECT_EQ(0, descriptorsOn(path));
    EXPECT_TRUE(steps.empty());
}

}  // namespace
