// The built setup program, run the way the installing user runs it: copied into a directory of
// its own with its packages below it, against a fake installer that records its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "setup/Kestrup.h"
#include "tests/setup/KestrupTestSupport.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = boost::filesystem;
using kestruptest::MessageBoxRecord;

// Program path taken from KESTRUP_PROGRAM when set, otherwise from the KESTRUP_PROGRAM_PATH macro,
// otherwise PALOMINE_BINARY_DIR + "/setup/kestrup".
std::string builtProgram() {
    if (const char* program = std::getenv("KESTRUP_PROGRAM")) {
        return program;
    }
#ifdef KESTRUP_PROGRAM_PATH
    return KESTRUP_PROGRAM_PATH;
#else
    return std::string(PALOMINE_BINARY_DIR) + "/setup/kestrup";
#endif
}

// Records each run as its arguments, each ended by a NUL byte, and a line feed. Like msiexec it
// fails for a package it cannot open; it also fails for the package named by $FAKE_FAIL_PACKAGE
// (as when the user cancels) and kills itself for $FAKE_KILL_PACKAGE.
const char kFakeInstaller[] =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$FAKE_RUNS\"\n"
    "printf '\\n' >> \"$FAKE_RUNS\"\n"
    "case \"$2\" in */\"$FAKE_KILL_PACKAGE\") kill -9 $$ ;; esac\n"
    "case \"$2\" in */\"$FAKE_FAIL_PACKAGE\") exit 66 ;; esac\n"
    "[ -f \"$2\" ] || exit 87\n"
    "exit 0\n";

// One recorded installer run: its arguments in order, without the program name.
struct InstallerRun {
    std::vector<std::string> argv;
};

// Fixture: copies the program into a directory of its own with two packages below msi, writes the
// fake installer, makes a service directory and builds the environment.
class KestrupProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name holds blanks, double and single quotes, a $(touch injected) and a
        // ';', so any shell reading of the path would split it or create a file named injected.
        appDir = tmp / "Program Files/Palo \"mine\" it's $(touch injected);x";
        fs::create_directories(appDir + "/msi");
        program = appDir + "/kestrup";
        fs::copy_file(builtProgram(), program);
        ::chmod(program.c_str(), 0755);
        // The contents do not matter; the fake installer only checks that the package file exists.
        testsupport::writeFile(appDir + "/msi/kestrup.msi", "first package");
        testsupport::writeFile(appDir + "/msi/kestrup2.msi", "second package");

        // Kept in fakebin so the tests can reach it either through KESTRUP_MSIEXEC or through
        // PATH.
        fakeInstaller = tmp / "fakebin/msiexec";
        testsupport::writeFile(fakeInstaller, kFakeInstaller);
        ::chmod(fakeInstaller.c_str(), 0755);

        fs::create_directories(tmp / "services");
        // An unrelated unit; with only this file present, the program reports a new installation.
        testsupport::writeFile(tmp / "services/cron.service", "[Unit]\nDescription=cron\n");

        // The environment map holds only PATH (defaulting to /usr/bin:/bin), any sanitizer options
        // set for the tests, and the variables that point the program at the fakes and the logs.
        env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env[name] = value;
        }
        env["KESTRUP_MSIEXEC"] = fakeInstaller;
        env["KESTRUP_SERVICE_DIRS"] = tmp / "services";
        env["KESTRUP_MESSAGE_LOG"] = tmp / "messages.log";
        env["FAKE_RUNS"] = tmp / "runs.log";
    }

    // With this unit file present in the service directory, the program warns that the service
    // exists and ends with the restart message.
    void installService() {
        testsupport::writeFile(tmp / "services/loomsync_ovo_srv.service", "[Unit]\nDescription=Palomine service\n");
    }

    // Runs the program from an unrelated working directory; it must end with 0.
    void runProgram() {
        // Runs the program with only its own path as argument, empty input, a limit of 20000 and
        // "/" as its working directory.
        testsupport::CgiAnswer answer = testsupport::runProcess(program, {program}, env, std::string(), 20000, "/");
        ASSERT_FALSE(answer.timedOut);
        // Every scenario, failing installs included, must end with exit code 0; standard error is
        // shown when it does not.
        ASSERT_EQ(0, answer.exitCode) << answer.errors;
        errors = answer.errors;
    }

    // Parses runs.log: each argument ends at a NUL and a line feed closes a run, so
    // "/I\0/p/kestrup.msi\0\n" gives one run with argv {"/I", "/p/kestrup.msi"}.
    std::vector<InstallerRun> runs() const {
        std::vector<InstallerRun> result;
        const std::string log = testsupport::readFile(tmp / "runs.log");
        InstallerRun run;
        std::string::size_type pos = 0;
        while (pos < log.size()) {
            if (log[pos] == '\n') {
                result.push_back(run);
                run = InstallerRun();
                ++pos;
                continue;
            }
            const std::string::size_type end = log.find('\0', pos);
            // Text with no NUL before the end of the log cannot be split into arguments, so
            // parsing stops with a failure.
            if (end == std::string::npos) {
                ADD_FAILURE() << "bad run log";
                break;
            }
            run.argv.push_back(log.substr(pos, end - pos));
            pos = end + 1;
        }
        return result;
    }

    // The message boxes the program recorded in messages.log, in the order shown.
    std::vector<MessageBoxRecord> messages() const {
        return kestruptest::parseMessageLog(testsupport::readFile(tmp / "messages.log"));
    }

    std::string package(const char* name) const { return appDir + "/msi/" + name; }

    testsupport::TempDir tmp;
    std::string appDir;
    std::string program;
    std::string fakeInstaller;
    std::map<std::string, std::string> env;
    std::string errors;
};

// Values compared against the type field of each recorded message.
constexpr unsigned kWarning = 0x30;
constexpr unsigned kInformation = 0x40;

// Requires exactly the expected sequence: the same count and, at each position, the same type, the
// caption "Palomine" and the same text.
void expectMessages(const std::vector<MessageBoxRecord>& actual,
                    const std::vector<std::pair<unsigned, std::string>>& expected) {
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, actual[i].type) << "message " << i;
        EXPECT_EQ("Palomine", actual[i].caption) << "message " << i;
        EXPECT_EQ(expected[i].second, actual[i].text) << "message " << i;
    }
}

// With the service present: a warning first, then each package installed with "/I" and its full
// path, then the message for an existing service.
TEST_F(KestrupProgram, ServiceInstalledWarnsThenInstallsBothAndAsksToRestartTheService) {
    installService();
    runProgram();

    expectMessages(messages(), {{kWarning, kestrup::messageServiceExists()},
                                {kInformation, kestrup::messageFirstInstalled()},
                                {kInformation, kestrup::messageDoneServiceExisted()}});
    const std::vector<InstallerRun> r = runs();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ((std::vector<std::string>{"/I", package("kestrup.msi")}), r[0].argv);
    EXPECT_EQ((std::vector<std::string>{"/I", package("kestrup2.msi")}), r[1].argv);
    // The path with blanks, quotes and a command substitution reached the installer as one
    // argument and was never given to a shell.
    EXPECT_FALSE(fs::exists("/injected"));
    // Also checks the temporary root, in case a substitution ran somewhere other than the working
    // directory.
    EXPECT_FALSE(fs::exists(tmp / "injected"));
    // The message box is shown on standard error for the person at the terminal, in UTF-8.
    EXPECT_NE(std::string::npos, errors.find("これでインストールは完了です。\n停止した Palomine service"));
}

// With only cron.service present there is no warning, and the closing message is the one for a new
// installation.
TEST_F(KestrupProgram, NewInstallationShowsTheSetupHint) {
    runProgram();
    expectMessages(messages(), {{kInformation, kestrup::messageFirstInstalled()},
                                {kInformation, kestrup::messageDoneNewInstall()}});
    EXPECT_EQ(2u, runs().size());
}

// The unit file exists, but the service directory points nowhere, so the program reports a new
// installation.
TEST_F(KestrupProgram, ServiceListNotReadableCountsAsNewInstallation) {
    installService();
    env["KESTRUP_SERVICE_DIRS"] = tmp / "no-such-dir";
    runProgram();
    expectMessages(messages(), {{kInformation, kestrup::messageFirstInstalled()},
                                {kInformation, kestrup::messageDoneNewInstall()}});
}

// The fake exits with 66 for the first package: only the warning is shown, and the second package
// is never run.
TEST_F(KestrupProgram, FirstPackageFailsStopsBeforeTheSecond) {
    installService();
    env["FAKE_FAIL_PACKAGE"] = "kestrup.msi";
    runProgram();
    expectMessages(messages(), {{kWarning, kestrup::messageServiceExists()}});
    const std::vector<InstallerRun> r = runs();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(package("kestrup.msi"), r[0].argv.at(1));
}

// The first package succeeds and its message is shown; the second fails, so both runs are logged
// and there is no closing message.
TEST_F(KestrupProgram, SecondPackageFailsEndsWithoutFinalMessage) {
    env["FAKE_FAIL_PACKAGE"] = "kestrup2.msi";
    runProgram();
    expectMessages(messages(), {{kInformation, kestrup::messageFirstInstalled()}});
    EXPECT_EQ(2u, runs().size());
}

// The missing path is still passed to the installer, which exits with 87, so no message follows.
TEST_F(KestrupProgram, MissingFirstPackageIsHandedToTheInstallerWhichRefusesIt) {
    fs::remove(package("kestrup.msi"));
    runProgram();
    EXPECT_TRUE(messages().empty());
    const std::vector<InstallerRun> r = runs();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(package("kestrup.msi"), r[0].argv.at(1));
}

// The installer refuses the missing second package after the first one succeeded, so only the
// first message is shown.
TEST_F(KestrupProgram, MissingSecondPackageEndsAfterTheFirstMessage) {
    fs::remove(package("kestrup2.msi"));
    runProgram();
    expectMessages(messages(), {{kInformation, kestrup::messageFirstInstalled()}});
    EXPECT_EQ(2u, runs().size());
}

// The fake logs its arguments and then kills itself; the program treats this as a failure and
// shows no message.
TEST_F(KestrupProgram, InstallerKilledCountsAsFailure) {
    env["FAKE_KILL_PACKAGE"] = "kestrup.msi";
    runProgram();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(1u, runs().size());
}

// No installer exists at this path, so no run is logged and only the service warning is shown.
TEST_F(KestrupProgram, InstallerThatCannotStartShowsNothing) {
    installService();
    env["KESTRUP_MSIEXEC"] = tmp / "no-such-msiexec";
    runProgram();
    expectMessages(messages(), {{kWarning, kestrup::messageServiceExists()}});
    EXPECT_TRUE(runs().empty());
}

// Without KESTRUP_MSIEXEC, the program finds the fake through PATH under its file name and runs
// both packages.
TEST_F(KestrupProgram, InstallerIsFoundOnThePath) {
    env.erase("KESTRUP_MSIEXEC");
    env["PATH"] = (tmp / "fakebin") + ":" + env["PATH"];
    runProgram();
    const std::vector<InstallerRun> r = runs();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ("/I", r[1].argv.at(0));
    EXPECT_EQ(package("kestrup2.msi"), r[1].argv.at(1));
    EXPECT_EQ(2u, messages().size());
}

// PATH holds only a directory that does not exist, so no installer is found and no message is
// shown, yet the exit code is still 0.
TEST_F(KestrupProgram, InstallerNotOnThePathShowsNothing) {
    env.erase("KESTRUP_MSIEXEC");
    env["PATH"] = tmp / "empty-bin";
    runProgram();
    EXPECT_TRUE(messages().empty());
}

}  // namespace
