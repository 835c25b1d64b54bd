/*
 * Tests the path helpers that map a PathType, plus an id or month text for per-user types, to
 * locations below a root directory. The fixture points the root at a base inside a temporary
 * directory and removes any root source afterwards. Resolving creates the directories on the way
 * with mode 0700 but never the file itself. Refused texts raise filesystem_error before anything
 * is created.
 */
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <sys/stat.h>

#include <string>

#include "foundation/Path.h"
#include "tests/support/TempDir.h"

namespace fs = boost::filesystem;

namespace {

class PathTest : public ::testing::Test {
protected:
    void SetUp() override { setRootPath(base()); }
    // The source lambda in the last test captures locals by reference, so it must be removed
    // before they go out of scope.
    void TearDown() override { setRootPathSource(nullptr); }

    std::string base() const { return dir / "base"; }
    // P is the product directory below base, the prefix of most expected paths.
    std::string P() const { return base() + "/loomsync"; }
    bool isDir(const std::string& path) const { return fs::is_directory(path); }
    bool exists(const std::string& path) const { return fs::exists(path); }

    testsupport::TempDir dir;
};

TEST_F(PathTest, FixedPaths) {
    const struct {
        PathType type;
        std::string relative;  // below the base directory
    } cases[] = {
        {PathType::SYSTEM_DB, "loomsync/data/system/system"},
        {PathType::USERS_DB, "loomsync/data/users/users"},
        {PathType::SESSION_DB, "loomsync/data/users/session"},
        {PathType::INI_FILE, "loomsync/bin/loomsync.ini"},
        {PathType::PROPERTY_FILE, "loomsync/bin/loomsync.property"},
        {PathType::VEL_EXE, "loomsync/bin/loomsync_vel.exe"},
        {PathType::CD_EXE, "loomsync/bin/loomsync_cd.exe"},
        {PathType::VERSION_FILE, "data/version"},  // not below loomsync
        {PathType::PRODUCT_DIR, "loomsync"},
        {PathType::BIN_DIR, "loomsync/bin"},
        {PathType::DATA_DIR, "loomsync/data"},
        {PathType::SYSTEM_DIR, "loomsync/data/system"},
        {PathType::USERS_DIR, "loomsync/data/users"},
        {PathType::BACKUP_DIR, "loomsync/data/backup"},
        {PathType::LOG_DIR, "loomsync/data/log"},
        {PathType::PAGE_DIR, "loomsync/page"},
    };
    for (const auto& c : cases) {
        // Each expected path is base, a slash and the relative part; the type's number labels a
        // failure.
        EXPECT_EQ(getPath(c.type), base() + "/" + c.relative) << static_cast<int>(c.type);
    }
    EXPECT_EQ(getPath(PathType::ROOT_DIR), base());
}

TEST_F(PathTest, DirectoriesAreCreatedPrivateFilesNever) {
    EXPECT_EQ(getPath(PathType::INI_FILE), P() + "/bin/loomsync.ini");
    EXPECT_TRUE(isDir(P() + "/bin"));
    EXPECT_FALSE(exists(P() + "/bin/loomsync.ini"));

    EXPECT_EQ(getPath(PathType::PAGE_DIR), P() + "/page");
    EXPECT_TRUE(isDir(P() + "/page"));

    struct stat info;
    ASSERT_EQ(::stat((P() + "/bin").c_str(), &info), 0);
    // Mode 0700: only the owner may read, enter or write the directories made.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((P() + "/page").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PathTest, VersionFileDoesNotCreateTheDataDirectoryBelowBase) {
    EXPECT_EQ(getPath(PathType::VERSION_FILE), base() + "/data/version");
    EXPECT_TRUE(isDir(base()));
    // VERSION_FILE lies in base/data outside the product directory, and resolving it makes nothing
    // below base.
    EXPECT_FALSE(exists(base() + "/data"));
    EXPECT_FALSE(exists(P()));
}

TEST_F(PathTest, UserDatabaseCreatesTheChainButNotTheFile) {
    // The whole users/12 chain is made, never the file itself.
    EXPECT_EQ(getUserPath(PathType::USER_DB, "12"), P() + "/data/users/12/user");
    EXPECT_TRUE(isDir(P() + "/data/users/12"));
    EXPECT_FALSE(exists(P() + "/data/users/12/user"));

    const struct {
        PathType type;
        const char* name;
    } cases[] = {
        {PathType::AUTH_DB, "auth"},
        {PathType::PALVEX_USER_DB, "palvex_user"},
        {PathType::CALENDAR_DB, "calendar"},
        {PathType::CALENDAR_LINK_DB, "calendar_link"},
        {PathType::USER_SETTINGS_DB, "user_settings"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getUserPath(c.type, "7"), P() + "/data/users/7/" + c.name);
    }
    EXPECT_EQ(getUserPath(PathType::USER_DIR, "8"), P() + "/data/users/8");
    EXPECT_TRUE(isDir(P() + "/data/users/8"));
    // USER_BACKUP_DIR places the id under data/backup, not data/users.
    EXPECT_EQ(getUserPath(PathType::USER_BACKUP_DIR, "8"), P() + "/data/backup/8");
    EXPECT_TRUE(isDir(P() + "/data/backup/8"));
}

TEST_F(PathTest, LockDirectoryIsNotCreated) {
    // The lock path is a sibling named id.lock; only its parent is made, and it stays empty.
    EXPECT_EQ(getUserPath(PathType::USER_LOCK_DIR, "12"), P() + "/data/users/12.lock");
    EXPECT_TRUE(isDir(P() + "/data/users"));
    EXPECT_TRUE(fs::is_empty(P() + "/data/users"));
}

TEST_F(PathTest, MonthPaths) {
    // LOG_SYSTEM_DB takes a month text. getUserLogPath takes the id, then the month, and names the
    // file after the id.
    EXPECT_EQ(getUserPath(PathType::LOG_SYSTEM_DB, "201405"), P() + "/data/log/201405/system");
    EXPECT_TRUE(isDir(P() + "/data/log/201405"));
    EXPECT_FALSE(exists(P() + "/data/log/201405/system"));

    EXPECT_EQ(getUserLogPath("12", "201406"), P() + "/data/log/201406/12");
    EXPECT_TRUE(isDir(P() + "/data/log/201406"));
    EXPECT_FALSE(exists(P() + "/data/log/201406/12"));
}

TEST_F(PathTest, TypesOutsideEachResolver) {
    // getPath with a type that needs a text: P, created only for a directory type.
    EXPECT_EQ(getPath(PathType::USER_DB), P());
    EXPECT_FALSE(exists(P()));
    EXPECT_EQ(getPath(PathType::USER_DIR), P());
    EXPECT_TRUE(isDir(P()));
    // getUserPath with a file type that needs no text: empty.
    EXPECT_EQ(getUserPath(PathType::INI_FILE, "1"), "");
    EXPECT_EQ(getUserPath(PathType::SYSTEM_DB, "1"), "");
}

TEST_F(PathTest, TextsThatCouldLeaveTheTreeAreRefused) {
    const char* badIds[] = {"", "0", "00", "-1", "..", ".", "1/../../x", "a", "1 ", "12.lock", "/tmp"};
    for (const char* text : badIds) {
        // Every text here fails in all three resolvers: empty, zero, signed, dotted, slashed,
        // padded and lettered texts alike.
        EXPECT_THROW(getUserPath(PathType::USER_DB, text), fs::filesystem_error) << text;
        EXPECT_THROW(getUserPath(PathType::USER_LOCK_DIR, text), fs::filesystem_error) << text;
        EXPECT_THROW(getUserLogPath(text, "201405"), fs::filesystem_error) << text;
    }
    const char* badMonths[] = {"", "..", "2014/05", "2014-05"};
    for (const char* text : badMonths) {
        EXPECT_THROW(getUserPath(PathType::LOG_MONTH_DIR, text), fs::filesystem_error) << text;
        EXPECT_THROW(getUserLogPath("1", text), fs::filesystem_error) << text;
    }
    // Nothing was created on the way.
    EXPECT_FALSE(exists(base()));
}

TEST_F(PathTest, UncreatableDirectoryRaisesFileSystemError) {
    // A file where the product directory should be.
    fs::create_directories(base());
    // A regular file stands where P should be, so P/bin cannot be made and the error propagates
    // instead of a path being returned.
    testsupport::writeFile(P(), "not a directory");
    EXPECT_THROW(getPath(PathType::BIN_DIR), fs::filesystem_error);
    EXPECT_THROW(getUserPath(PathType::USER_DB, "1"), fs::filesystem_error);
}

TEST_F(PathTest, RootPathComesFromTheInstalledSource) {
    int calls = 0;
    const std::string other = dir / "other";
    setRootPathSource([&]() {
        ++calls;
        return other;
    });
    // The source is asked for the root while resolving, and its answer replaces the base set in
    // SetUp.
    EXPECT_EQ(getPath(PathType::INI_FILE), other + "/loomsync/bin/loomsync.ini");
    EXPECT_GT(calls, 0);
    EXPECT_EQ(getRootPathForPaths(), other);
}

}  // namespace
