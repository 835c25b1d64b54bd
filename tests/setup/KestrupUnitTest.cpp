// The service check, the package path and the message texts, in process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "setup/Kestrup.h"
#include "tests/setup/KestrupTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using kestruptest::cp932;
using kestruptest::ScopedEnv;

// A minimal unit file; the debug-output tests expect its Description to appear as the display
// name.
std::string unit(const std::string& description) {
    return "[Unit]\nDescription=" + description + "\n\n[Service]\nExecStart=/bin/true\n";
}

// Each case builds the listed files in a fresh directory, points the service list at them, and
// states what IsServiceInstalled must answer.
struct ServiceCase {
    const char* name;
    std::vector<std::string> files;  // relative to the temporary directory; directories end in '/'
    const char* dirs;                // $KESTRUP_SERVICE_DIRS, "@" stands for the temporary directory
    bool expected;
};

// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class ServiceCheck : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceCheck, FindsOnlyTheProductService) {
    const ServiceCase& c = GetParam();
    testsupport::TempDir tmp;
    for (const std::string& file : c.files) {
        // A trailing '/' makes a directory, so a directory must come before the files listed under
        // it; a failed mkdir stops the case.
        if (file.back() == '/') {
            ASSERT_EQ(0, ::mkdir((tmp / file).c_str(), 0700));
        } else {
            testsupport::writeFile(tmp / file, unit("x"));
        }
    }
    std::string dirs = c.dirs;
    // Every '@' becomes the temporary path, so "@/a:@/b" turns into "<tmp>/a:<tmp>/b".
    for (std::string::size_type at; (at = dirs.find('@')) != std::string::npos;) {
        dirs.replace(at, 1, tmp.path());
    }
    // The variable is restored when the test ends, so one case never sees another case's list.
    ScopedEnv env("KESTRUP_SERVICE_DIRS", dirs);
    EXPECT_EQ(c.expected, kestrup::IsServiceInstalled());
}

// The name generator makes each case's name part of the test name, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceCheck,
    ::testing::Values(
        ServiceCase{"installed", {"a/", "a/cron.service", "a/loomsync_ovo_srv.service"}, "@/a", true},
        ServiceCase{"absent", {"a/", "a/cron.service", "a/ssh.service"}, "@/a", false},
        ServiceCase{"emptyList", {"a/"}, "@/a", false},
        // lstrcmpA compares with case: a name differing in case is another service
        ServiceCase{"otherCase", {"a/", "a/Loomsync_OVO_Srv.service"}, "@/a", false},
        ServiceCase{"longerName", {"a/", "a/loomsync_ovo_srv2.service", "a/xloomsync_ovo_srv.service"}, "@/a",
                    false},
        ServiceCase{"otherUnitType", {"a/", "a/loomsync_ovo_srv.timer", "a/loomsync_ovo_srv.socket"}, "@/a", false},
        ServiceCase{"dropInDirectoryOnly", {"a/", "a/loomsync_ovo_srv.service.d/"}, "@/a", false},
        ServiceCase{"inSecondDirectory", {"a/", "b/", "b/loomsync_ovo_srv.service"}, "@/a:@/b", true},
        ServiceCase{"firstDirectoryMissing", {"b/", "b/loomsync_ovo_srv.service"}, "@/missing:@/b", true},
        // no directory can be opened: as for a user without administrator rights
        ServiceCase{"managerCannotOpen", {}, "@/missing:@/gone", false},
        ServiceCase{"notADirectory", {"plain.service"}, "@/plain.service", false}),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.name); });

TEST(ServiceCheckDebugOutput, ListsServicesUntilTheProductServiceIsFound) {
    testsupport::TempDir tmp;
    testsupport::writeFile(tmp / "units/alpha.service", unit("Alpha daemon"));
    testsupport::writeFile(tmp / "units/loomsync_ovo_srv.service", unit("Palomine service"));
    testsupport::writeFile(tmp / "units/zulu.service", "[Service]\nExecStart=/bin/true\n");
    ScopedEnv dirs("KESTRUP_SERVICE_DIRS", tmp / "units");
    ScopedEnv debug("KESTRUP_DEBUG_OUTPUT", tmp / "debug.txt");

    EXPECT_TRUE(kestrup::IsServiceInstalled());
    // zulu.service never appears: the listing stops at the product service, and alpha comes before
    // it.
    EXPECT_EQ("lpServiceName:alpha\nlpDisplayName:Alpha daemon\n"
              "lpServiceName:loomsync_ovo_srv\nlpDisplayName:Palomine service\n",
              testsupport::readFile(tmp / "debug.txt"));
}

TEST(ServiceCheckDebugOutput, ListsEveryServiceWhenAbsentAndUsesTheNameWithoutDescription) {
    testsupport::TempDir tmp;
    // Description sits in [Service], not [Unit], so beta's display name falls back to its service
    // name.
    testsupport::writeFile(tmp / "units/beta.service", "[Service]\nDescription=not the unit section\n");
    testsupport::writeFile(tmp / "units/alpha.service", unit("Alpha daemon"));
    ScopedEnv dirs("KESTRUP_SERVICE_DIRS", tmp / "units");
    ScopedEnv debug("KESTRUP_DEBUG_OUTPUT", tmp / "debug.txt");

    EXPECT_FALSE(kestrup::IsServiceInstalled());
    // alpha was written after beta yet is listed first, so the expected order goes by name.
    EXPECT_EQ("lpServiceName:alpha\nlpDisplayName:Alpha daemon\n"
              "lpServiceName:beta\nlpDisplayName:beta\n",
              testsupport::readFile(tmp / "debug.txt"));
}

struct PathCase {
    const char* name;
    const char* module;
    const char* relative;
    const char* expected;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PackagePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(PackagePath, ReplacesTheProgramFileName) {
    const PathCase& c = GetParam();
    // The last component of the program path is replaced by the relative path; an empty program
    // path gives an empty result.
    EXPECT_EQ(c.expected, kestrup::packagePath(c.module, c.relative));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackagePath,
    ::testing::Values(PathCase{"plain", "/opt/setup/kestrup", "msi/kestrup.msi", "/opt/setup/msi/kestrup.msi"},
                      PathCase{"blanksAndQuotes", "/opt/Palo mine \"x\"/kestrup", "msi/kestrup2.msi",
                               "/opt/Palo mine \"x\"/msi/kestrup2.msi"},
                      PathCase{"rootDirectory", "/kestrup", "msi/kestrup.msi", "/msi/kestrup.msi"},
                      PathCase{"noProgramPath", "", "msi/kestrup.msi", ""}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(PackagePathLimit, RefusesAPathTheBuffersCannotHold) {
    // The parameter text "/I \"<path>\"" and its terminator must fit 1024 characters.
    const std::string relative = "msi/kestrup.msi";
    // The path may hold at most 1024 - 6 = 1018 characters: four for /I, the blank and the opening
    // quote, one for the closing quote, and one for the terminator. Here fits is "/", 1001 'd' and
    // "/", which is 1003 characters; with the 15-character relative path it reaches exactly 1018.
    const std::string fits = "/" + std::string(1024 - 5 - 1 - relative.size() - 2, 'd') + "/";
    EXPECT_EQ(fits + relative, kestrup::packagePath(fits + "kestrup", relative));
    // One more 'd' gives 1019 characters, one past the limit, so the result is empty.
    const std::string tooLong = "/" + std::string(fits.size() - 1, 'd') + "/";
    EXPECT_EQ("", kestrup::packagePath(tooLong + "kestrup", relative));
    // A path far beyond the limit is refused the same way.
    EXPECT_EQ("", kestrup::packagePath("/" + std::string(1100, 'd') + "/kestrup", relative));
}

TEST(InstallerArguments, AreInstallAndThePathAsOneArgument) {
    // Blanks, quotes, $(...) and ';' must reach the installer untouched as one argument, with no
    // shell splitting or quoting.
    const std::string path = "/a b/it's \"q\" $(x);/msi/kestrup.msi";
    EXPECT_EQ((std::vector<std::string>{"/I", path}), kestrup::msiArguments(path));
}

// The expected bytes come from iconv rather than the program's converter, so the two must agree
// byte for byte, including the \r\n breaks.
TEST(Messages, AreTheShiftJisTexts) {
    EXPECT_EQ(cp932("すでにインストール済みの Palomine をアップデートする場合は\r\n"
                    "[コントールパネル] - [管理ツール] - [サービス] - [Palomine service] \r\n"
                    "を停止したのち、アップデートを行ってください。"),
              kestrup::messageServiceExists());
    EXPECT_EQ(cp932("Palomine をインストール頂きまして、ありがとうございます。\r\n"
                    "引き続き Palomine で利用する画像ファイルをインストール致します。"),
              kestrup::messageFirstInstalled());
    EXPECT_EQ(cp932("これでインストールは完了です。\r\n停止した Palomine service を開始してください。"),
              kestrup::messageDoneServiceExisted());
    EXPECT_EQ(cp932("これでインストールは完了です。\r\n"
                    "引き続き Palomine の初期設定及びサービスの登録、起動を行ってください。\r\n\r\n"
                    "詳細は「管理者マニュアル」の「3.1.1.2 初期設定」「3.1.1.3 サービスのインストール」を"
                    "ご覧ください。"),
              kestrup::messageDoneNewInstall());
    // A hand-checked start: "すでに" in Shift-JIS.
    EXPECT_EQ(std::string("\x82\xb7\x82\xc5\x82\xc9", 6), kestrup::messageServiceExists().substr(0, 6));
}

}  // namespace
