#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/ExchangeDeadline.h"
#include "foundation/platform/ExecutablePath.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/TimerResolution.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/PrivateNames.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

TEST(TimerResolution, GuardsKeepTheBalance) {
    // This file (and every other including the header) holds a guard since start-up.
    const int atStart = platform::timerResolutionBalance();
    EXPECT_GE(atStart, 1);
    {
        TimerResolutionGuard first;
        EXPECT_EQ(platform::timerResolutionBalance(), atStart + 1);
        {
            TimerResolutionGuard nested;
            EXPECT_EQ(platform::timerResolutionBalance(), atStart + 2);
        }
        EXPECT_EQ(platform::timerResolutionBalance(), atStart + 1);
    }
    EXPECT_EQ(platform::timerResolutionBalance(), atStart);
}

TEST(ExecutablePath, ArgumentWithDirectoryPartIsUsedAsGiven) {
    EXPECT_EQ(platform::getExecutablePath("/srv/cgi/loomway.exe"), "/srv/cgi/loomway.exe");
    EXPECT_EQ(platform::getExecutablePath("./loomway.exe"), "./loomway.exe");
    EXPECT_EQ(platform::getBaseDirectory("/srv/cgi/loomway.exe"), "/srv/cgi");
    EXPECT_EQ(platform::getBaseDirectory("cgi/loomway.exe"), "cgi");
    EXPECT_EQ(platform::getBaseDirectory("/loomway.exe"), "/");
}

TEST(ExecutablePath, BareNameAsksTheKernel) {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    const std::string self(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(platform::getExecutablePath("loomway.exe"), self);
    EXPECT_EQ(platform::getExecutablePath(""), self);
    EXPECT_EQ(platform::getBaseDirectory("loomway.exe"), self.substr(0, self.rfind('/')));
}

TEST(ExecutablePath, ParentDirectory) {
    EXPECT_EQ(platform::getParentDirectory("a/b/c"), "a/b");
    EXPECT_EQ(platform::getParentDirectory("c"), "");
    EXPECT_EQ(platform::getParentDirectory(""), "");
}

TEST(FileSystem, RenameNeverReplacesAnExistingFile) {
    testsupport::TempDir dir;
    writeFile(dir / "a", "A");
    writeFile(dir / "b", "B");
    EXPECT_EQ(platform::renameNoReplace(dir / "a", dir / "b"), EEXIST);
    EXPECT_EQ(readFile(dir / "a"), "A");
    EXPECT_EQ(readFile(dir / "b"), "B");

    EXPECT_EQ(platform::renameNoReplace(dir / "a", dir / "c"), 0);
    EXPECT_EQ(readFile(dir / "c"), "A");
    EXPECT_NE(::access((dir / "a").c_str(), F_OK), 0);

    EXPECT_EQ(platform::renameNoReplace(dir / "missing", dir / "d"), ENOENT);
}

TEST(FileSystem, RenameNeverReplacesAnExistingFileOnTheLinkAndUnlinkRoadEither) {
    testsupport::TempDir dir;
    platform::forceRenameNoReplaceFallbackForTesting(true);
    writeFile(dir / "a", "A");
    writeFile(dir / "b", "B");
    EXPECT_EQ(platform::renameNoReplace(dir / "a", dir / "b"), EEXIST);
    EXPECT_EQ(readFile(dir / "b"), "B");
    EXPECT_EQ(platform::renameNoReplace(dir / "a", dir / "c"), 0);
    EXPECT_EQ(readFile(dir / "c"), "A");
    EXPECT_NE(::access((dir / "a").c_str(), F_OK), 0);
    platform::forceRenameNoReplaceFallbackForTesting(false);
}

TEST(FileSystem, WriteNewFileNeverWritesThroughAnotherNameOfTheFile) {
    testsupport::TempDir dir;
    writeFile(dir / "final", "complete");
    ASSERT_EQ(::link((dir / "final").c_str(), (dir / "final.tmp").c_str()), 0);
    EXPECT_EQ(platform::writeNewFile(dir / "final.tmp", "new", 3), 0);
    EXPECT_EQ(readFile(dir / "final.tmp"), "new");
    EXPECT_EQ(readFile(dir / "final"), "complete");
    struct stat info;
    ASSERT_EQ(::stat((dir / "final").c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 1u);

    EXPECT_EQ(platform::writeNewFile(dir / "fresh", "x", 1), 0);
    EXPECT_EQ(readFile(dir / "fresh"), "x");
    ASSERT_EQ(::mkdir((dir / "directory").c_str(), 0700), 0);
    EXPECT_EQ(platform::writeNewFile(dir / "directory", "x", 1), EISDIR);
}

TEST(FileSystem, FlushOfTheWholeFileSystem) {
    testsupport::TempDir dir;
    platform::FileSystemFlush flusher(dir.path());
    EXPECT_EQ(flusher.openError(), 0);
    writeFile(dir / "f", "data");
    EXPECT_EQ(flusher.flush(), 0);
    platform::FileSystemFlush missing(dir / "missing");
    EXPECT_EQ(missing.openError(), ENOENT);
    EXPECT_EQ(missing.flush(), ENOENT);
}

TEST(FileSystem, AppendTouchSizeRemove) {
    testsupport::TempDir dir;
    const std::string file = dir / "f";
    EXPECT_EQ(platform::fileSize(file), 0);
    EXPECT_EQ(platform::touchFile(file), 0);
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(platform::appendToFile(file, "ab"), 0);
    EXPECT_EQ(platform::appendToFile(file, "cd"), 0);
    EXPECT_EQ(platform::touchFile(file), 0);
    EXPECT_EQ(readFile(file), "abcd");
    EXPECT_EQ(platform::fileSize(file), 4);
    EXPECT_EQ(platform::removeFile(file), 0);
    EXPECT_EQ(platform::removeFile(file), ENOENT);
    EXPECT_NE(platform::appendToFile(dir / "no/dir/f", "x"), 0);
}

TEST(FileSystem, DirectoriesArePrivate) {
    testsupport::TempDir dir;
    const std::string sub = dir / "sub";
    EXPECT_EQ(platform::createDirectory(sub), 0);
    EXPECT_TRUE(platform::isDirectory(sub));
    struct stat info;
    ASSERT_EQ(::stat(sub.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(platform::createDirectory(sub), 0);  // already there
    writeFile(dir / "file", "x");
    EXPECT_EQ(platform::createDirectory(dir / "file"), EEXIST);
    EXPECT_EQ(platform::createDirectory(dir / "x/y"), ENOENT);  // one level only
    EXPECT_FALSE(platform::isDirectory(dir / "file"));
}

// ---- name lookups within a limit ----

// Inside a child process of the test: fails it with `what` unless `ok`.
void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char kUnansweredName[] = "mail.unanswered.loomway.test";

TEST(BoundedLookup, NumericHostsComeBackAsTheyAre) {
    for (const char* host : {"127.0.0.1", "10.1.2.3", "::1", "2001:db8::5", "::ffff:192.0.2.1"}) {
        EXPECT_EQ(host, platform::resolveHostWithin(host, std::chrono::milliseconds(1)));
    }
}

TEST(BoundedLookup, NamesResolveToOneAddressIPv4First) {
    EXPECT_EQ(0, storagetest::exitCode(storagetest::spawn([] {
        testsupport::UnansweredNameServer dns(
            "127.0.0.1 localhost\n::1 six.loomway.test\nfd00::7 both.loomway.test\n10.1.2.3 both.loomway.test\n");
        const struct {
            const char* name;
            const char* address;
        } cases[] = {{"localhost", "127.0.0.1"}, {"six.loomway.test", "::1"}, {"both.loomway.test", "10.1.2.3"}};
        for (const auto& c : cases) {
            const std::string address = platform::resolveHostWithin(c.name, std::chrono::seconds(10));
            require(address == c.address, std::string(c.name) + " gave " + address);
        }
    })));
}

// A name that the DNS server never answers (the resolver alone would wait its 5 s per try, two
// tries) ends at the limit, with the lookup's own error.
TEST(BoundedLookup, AnUnansweredNameEndsAtTheLimit) {
    EXPECT_EQ(0, storagetest::exitCode(storagetest::spawn([] {
        testsupport::UnansweredNameServer dns;
        const auto started = std::chrono::steady_clock::now();
        bool timedOut = false;
        try {
            platform::resolveHostWithin(kUnansweredName, std::chrono::milliseconds(700));
        } catch (const platform::ResolveTimeout& e) {
            timedOut = std::string(e.what()).find(kUnansweredName) != std::string::npos;
        }
        const double seconds = secondsSince(started);
        require(timedOut, "no timeout naming the host");
        require(seconds >= 0.6 && seconds < 3.0, "ended after " + std::to_string(seconds) + " s");
        require(dns.queries() > 0, "the lookup never reached the DNS server");
        require(testsupport::noLeaksNow(), "leak report");
    })));
}

// A lookup that passed its limit stays with the resolver; when the resolver has given up on it
// and its slot serves the next lookup, the leak checker must still find nothing lost.
TEST(BoundedLookup, AnAbandonedLookupIsNoLeak) {
    EXPECT_EQ(0, storagetest::exitCode(storagetest::spawn([] {
        testsupport::UnansweredNameServer dns("127.0.0.1 localhost\n", "timeout:1 attempts:1");
        bool timedOut = false;
        try {
            platform::resolveHostWithin(kUnansweredName, std::chrono::milliseconds(200));
        } catch (const platform::ResolveTimeout&) {
            timedOut = true;
        }
        require(timedOut, "the unanswered name did not time out");
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the resolver's one try of 1 s is over
        require(platform::resolveHostWithin("localhost", std::chrono::seconds(10)) == "127.0.0.1", "localhost");
        require(testsupport::noLeaksNow(), "leak report after an abandoned lookup");
    })));
}

TEST(FileSystem, NamesRelativeToAnOpenDirectoryNeverFollowALink) {
    testsupport::TempDir dir;
    testsupport::TempDir outside;
    writeFile(outside / "file", "outside");
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
    writeFile(dir / "plain", "x");
    ASSERT_EQ(::symlink((outside / "file").c_str(), (dir / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "to-directory").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "nowhere").c_str(), (dir / "dangling").c_str()), 0);

    platform::OpenDirectory opened;
    ASSERT_EQ(opened.open(AT_FDCWD, dir.path()), 0);
    platform::OpenDirectory inner;
    EXPECT_EQ(inner.open(opened.fd(), "real"), 0);
    EXPECT_GE(inner.fd(), 0);
    // A link is refused, wherever it points; so is a file; a missing name is ENOENT.
    for (const char* name : {"to-directory", "to-file", "dangling", "plain"}) {
        const int error = inner.open(opened.fd(), name);
        EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << name << ": " << error;
        EXPECT_EQ(inner.fd(), -1);
    }
    EXPECT_EQ(inner.open(opened.fd(), "missing"), ENOENT);
    // Where asked for, a link to a directory is followed.
    EXPECT_EQ(inner.open(opened.fd(), "to-directory", platform::OpenDirectory::FOLLOW_LINK), 0);

    // Only the real directory is listed as one.
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_EQ(platform::listDirectory(opened.fd(), entries), 0);
    std::vector<std::string> seen;
    for (const platform::DirectoryEntry& entry : entries) seen.push_back(entry.name + (entry.isDirectory ? "/" : ""));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"dangling", "plain", "real/", "to-directory", "to-file"}));

    // A new file under a link's name replaces the link; the target stays as it was.
    for (const char* name : {"to-file", "dangling"}) {
        EXPECT_EQ(platform::writeNewFileAt(opened.fd(), name, "new", 3), 0) << name;
        struct stat info;
        ASSERT_EQ(::lstat((dir / name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
        EXPECT_EQ(readFile(dir / name), "new");
    }
    EXPECT_EQ(readFile(outside / "file"), "outside");
    EXPECT_NE(::access((outside / "nowhere").c_str(), F_OK), 0);

    // A link is renamed as the link itself, on both roads.
    for (bool fallback : {false, true}) {
        platform::forceRenameNoReplaceFallbackForTesting(fallback);
        const std::string from = fallback ? "to-directory.moved" : "to-directory";
        const std::string to = fallback ? "to-directory.moved.again" : "to-directory.moved";
        EXPECT_EQ(platform::renameNoReplaceAt(opened.fd(), from, opened.fd(), to), 0) << fallback;
        struct stat info;
        ASSERT_EQ(::lstat((dir / to).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_NE(::lstat((dir / from).c_str(), &info), 0);
        EXPECT_EQ(platform::renameNoReplaceAt(opened.fd(), "plain", opened.fd(), to), EEXIST);
    }
    platform::forceRenameNoReplaceFallbackForTesting(false);
    EXPECT_EQ(readFile(outside / "file"), "outside");
    EXPECT_EQ(readFile(dir / "plain"), "x");
}

}  // namespace
