// The administrator's import of groupware users into the data files (importGroupwareUsers,
// LoginUser::refreshUsers): the same rows and files as the per-operation import, existing users
// left alone, nothing written when nothing is new, and the data files sound after a kill -9 at
// any moment and with several imports at once. The files are read with plain SQLite, as the
// synchronisation service reads them.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "foundation/Logger.h"
#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Pause.h"
#include "foundation/service/ServiceManager.h"
#include "tests/db/StorageTestSupport.h"
#include "tests/support/PrivateNames.h"
#include "tests/support/SqliteCli.h"
#include "tests/web/LoginTestSupport.h"
#include "web/CgiAPIClient.h"
#include "web/LoginUser.h"

using Norvane::Entity::VeltUser;
using testsupport::sqliteCli;

namespace {

// The tables of a new user's files, as the per-user schema writes them.
const std::map<std::string, std::string> kNewUserTables = {
    {"calendar",
     "CREATE TABLE calendar(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, users_id INTEGER NOT NULL, "
     "data TEXT, cache TEXT, register_datetime TEXT, update_datetime TEXT, version_no INTEGER)"},
    {"calendar_link",
     "CREATE TABLE calendar_link(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, users_id INTEGER NOT "
     "NULL, link_id TEXT NOT NULL, link_type TEXT NOT NULL, pear_id TEXT NOT NULL, pear_type TEXT NOT NULL, "
     "update_tz TEXT, start_tz TEXT, end_tz TEXT, version_no INTEGER)"},
    {"palvex_user",
     "CREATE TABLE palvex_user (  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL DEFAULT 0, pv_user_id INTEGER NOT "
     "NULL DEFAULT 0, login_id TEXT, password TEXT, name TEXT, mail_address TEXT, rss_id TEXT, stoken TEXT, "
     "authority INTEGER)"},
    {"user",
     "CREATE TABLE user(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, users_id INTEGER NOT NULL, "
     "calendar_id TEXT, calendar_password TEXT, calendar_url TEXT, calendar_auth_type INTEGER NOT NULL DEFAULT 1, "
     "version_no INTEGER)"},
};

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return names;
    while (struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<VeltUser> groupwareUsers(const std::vector<int>& ids) {
    std::vector<VeltUser> users;
    for (int id : ids) {
        VeltUser u;
        u._id = std::to_string(id);
        u._name = "user " + std::to_string(id);
        users.push_back(u);
    }
    return users;
}

// n groupware ids in a shuffled order (fixed seed), with a few repeats.
std::vector<int> shuffledIds(int n, unsigned seed, int base = 1000) {
    std::vector<int> ids;
    for (int i = 0; i < n; ++i) ids.push_back(base + 7 * i);
    std::mt19937 random(seed);
    std::shuffle(ids.begin(), ids.end(), random);
    if (n > 3) {
        ids.push_back(ids[1]);
        ids.insert(ids.begin() + n / 2, ids[0]);
    }
    return ids;
}

// Runs `body` in a child process; answers its exit code (0 when body returned). The parent
// never uses the program's services on a tree that a child works on, so no database
// connection crosses a fork.
int runInChild(const std::function<void()>& body) { return storagetest::exitCode(storagetest::spawn(body)); }

void importNew(const std::vector<int>& ids) {
    boost::ptr_vector<Norvane::DB::Users> list;
    importGroupwareUsers(list, groupwareUsers(ids));
    if (list.size() != ids.size()) throw std::runtime_error("import answered a wrong number of rows");
}

void importOneByOne(const std::vector<int>& ids) {
    boost::ptr_vector<Norvane::DB::Users> list;
    importGroupwareUsersOneByOne(list, groupwareUsers(ids));
}

// A plain SQLite look at one database file: its schema, every row of every table, its page
// size and SQLite's own check. The file is opened read-only: nothing is created or changed.
std::vector<std::string> describeDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {"<cannot open>"};
    }
    auto query = [&](const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            out.push_back("<cannot prepare " + sql + ": " + sqlite3_errmsg(db) + ">");
            return;
        }
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* text = sqlite3_column_text(statement, i);
                row += (i > 0 ? "|" : "") + (text == nullptr ? std::string("<null>")
                                                              : std::string(reinterpret_cast<const char*>(text)));
            }
            out.push_back(row);
        }
        if (step != SQLITE_DONE) out.push_back("<step failed: " + sql + ">");
        sqlite3_finalize(statement);
    };
    query("PRAGMA integrity_check");
    query("PRAGMA page_size");
    query("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY name");
    std::vector<std::string> tables;
    {
        const std::size_t before = out.size();
        query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
        tables.assign(out.begin() + before, out.end());
        out.resize(before);
    }
    for (const std::string& table : tables) {
        out.push_back("rows of " + table + ":");
        query("SELECT * FROM \"" + table + "\" ORDER BY rowid");
    }
    sqlite3_close(db);
    return out;
}

// Everything that an import leaves in data/users: the users rows (without their times, which
// differ from run to run) and, for every user directory, its file names and each file's
// schema and rows.
std::vector<std::string> snapshot(const storagetest::InstallTree& tree) {
    const std::string usersDir = tree.product("data/users");
    std::vector<std::string> out = {"users:"};
    for (const std::string& row : storagetest::rows(
             usersDir + "/users", "SELECT id, status, trigger, vel_user_id, version_no FROM users ORDER BY id")) {
        out.push_back(row);
    }
    std::vector<std::string> names = listDirectory(usersDir);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return std::atoi(a.c_str()) < std::atoi(b.c_str()); });
    for (const std::string& name : names) {
        const std::string dir = usersDir + "/" + name;
        if (!allDigits(name) || !isDirectory(dir)) continue;
        for (const std::string& file : listDirectory(dir)) {
            out.push_back(name + "/" + file);
            for (const std::string& line : describeDatabase(dir + "/" + file)) out.push_back("  " + line);
        }
    }
    return out;
}

// The files of new user `usersId`, checked against the per-user schema written out above.
// The four files of new user `usersId` in `dir`. After an administrator's login, entries
// moved aside may lie beside them, and the administrator's palvex_user holds the account.
void expectNewUserFilesIn(const std::string& dir, int usersId, bool afterLogin = false) {
    SCOPED_TRACE("users id " + std::to_string(usersId));
    std::vector<std::string> names = listDirectory(dir);
    if (afterLogin) {
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& name) { return kNewUserTables.count(name) == 0; }),
                    names.end());
    }
    EXPECT_EQ((std::vector<std::string>{"calendar", "calendar_link", "palvex_user", "user"}), names);
    for (const auto& table : kNewUserTables) {
        struct stat info;
        EXPECT_TRUE(::lstat((dir + "/" + table.first).c_str(), &info) == 0 && S_ISREG(info.st_mode)) << table.first;
    }
    for (const auto& table : kNewUserTables) {
        const std::string path = dir + "/" + table.first;
        EXPECT_EQ((std::vector<std::string>{table.first + "|" + table.second}), storagetest::tables(path));
        EXPECT_EQ("ok", storagetest::value(path, "PRAGMA integrity_check"));
        EXPECT_EQ("4096", storagetest::value(path, "PRAGMA page_size"));
        if (!afterLogin || table.first != "palvex_user") {
            EXPECT_EQ(table.first == "user" ? "1" : "0", storagetest::value(path, "SELECT count(*) FROM " + table.first));
        }
    }
    EXPECT_EQ((std::vector<std::string>{"1|10|" + std::to_string(usersId) + "||||0|<null>"}),
              storagetest::rows(dir + "/user", "SELECT * FROM user"));
}

void expectNewUserFiles(const storagetest::InstallTree& tree, int usersId) {
    expectNewUserFilesIn(tree.product("data/users/" + std::to_string(usersId)), usersId);
}

// Every file under a database's own name below data/users/(id)/ is a whole database with
// its table (the user file also with its row), and every users row has its four files. Answers
// the problems found.
std::vector<std::string> halfMadeFiles(const storagetest::InstallTree& tree) {
    std::vector<std::string> problems;
    const std::string usersDir = tree.product("data/users");
    for (const std::string& name : listDirectory(usersDir)) {
        const std::string dir = usersDir + "/" + name;
        if (!allDigits(name) || !isDirectory(dir)) continue;
        for (const std::string& file : listDirectory(dir)) {
            const auto table = kNewUserTables.find(file);
            if (table == kNewUserTables.end()) continue;  // a temporary name: nobody reads it
            const std::vector<std::string> seen = describeDatabase(dir + "/" + file);
            const bool whole = seen.size() > 3 && seen[0] == "ok" &&
                               seen[2] == "table|" + file + "|" + file + "|2|" + table->second &&
                               (file != "user" || (seen.size() == 5 && seen[4] == "1|10|" + name + "||||0|<null>"));
            if (!whole) problems.push_back(name + "/" + file);
        }
    }
    std::vector<std::string> ids;
    try {
        ids = storagetest::rows(usersDir + "/users", "SELECT id FROM users");
    } catch (const std::exception&) {
        // No users file yet.
    }
    for (const std::string& id : ids) {
        for (const auto& table : kNewUserTables) {
            if (::access((usersDir + "/" + id + "/" + table.first).c_str(), F_OK) != 0) {
                problems.push_back("users row " + id + " without " + table.first);
            }
        }
    }
    return problems;
}

// Names in data/users/(id)/ that are not a database's own name.
std::vector<std::string> strayFiles(const storagetest::InstallTree& tree) {
    std::vector<std::string> stray;
    const std::string usersDir = tree.product("data/users");
    for (const std::string& name : listDirectory(usersDir)) {
        const std::string dir = usersDir + "/" + name;
        if (!allDigits(name) || !isDirectory(dir)) continue;
        for (const std::string& file : listDirectory(dir)) {
            if (kNewUserTables.count(file) == 0) stray.push_back(name + "/" + file);
        }
    }
    return stray;
}

struct FileState {
    std::string bytes;
    ino_t inode;
    long long modifiedNs;
    bool operator==(const FileState& o) const {
        return bytes == o.bytes && inode == o.inode && modifiedNs == o.modifiedNs;
    }
};

std::map<std::string, FileState> filesOf(const std::string& dir) {
    std::map<std::string, FileState> files;
    for (const std::string& name : listDirectory(dir)) {
        struct stat info;
        ::stat((dir + "/" + name).c_str(), &info);
        files[name] = FileState{testsupport::readFile(dir + "/" + name), info.st_ino,
                                static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
    }
    return files;
}

}  // namespace

TEST(Import, LeavesTheSameRowsAndFilesAsTheOneByOneImport) {
    // Both trees start with the same users, some switched on, then import the same list.
    const std::vector<int> existing = {1035, 1000, 1070};
    const std::vector<int> all = shuffledIds(40, 7);
    storagetest::InstallTree bulk;
    ASSERT_EQ(0, runInChild([&] { importOneByOne(existing); }));
    storagetest::exec(bulk.product("data/users/users"), "UPDATE users SET status = 20, trigger = 10 WHERE id = 2");
    ASSERT_EQ(0, runInChild([&] { importNew(all); }));
    const std::vector<std::string> bulkResult = snapshot(bulk);

    storagetest::InstallTree oneByOne;
    ASSERT_EQ(0, runInChild([&] { importOneByOne(existing); }));
    storagetest::exec(oneByOne.product("data/users/users"), "UPDATE users SET status = 20, trigger = 10 WHERE id = 2");
    ASSERT_EQ(0, runInChild([&] { importOneByOne(all); }));
    EXPECT_EQ(snapshot(oneByOne), bulkResult);

    // Ids in the groupware's order of first mention, after the existing ones; each new user's
    // files hold exactly the per-user tables.
    EXPECT_EQ(40u, storagetest::rows(bulk.product("data/users/users"), "SELECT id FROM users").size());
    std::vector<int> order;
    for (int id : all) {
        if (std::find(existing.begin(), existing.end(), id) == existing.end() &&
            std::find(order.begin(), order.end(), id) == order.end()) {
            order.push_back(id);
        }
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(std::to_string(4 + i) + "|0|0",
                  storagetest::value(bulk.product("data/users/users"),
                                     "SELECT id, status, trigger FROM users WHERE vel_user_id = " +
                                         std::to_string(order[i])));
    }
    for (int id = 4; id <= 40; ++id) expectNewUserFiles(bulk, id);
    EXPECT_EQ(std::vector<std::string>(), strayFiles(bulk));
}

TEST(Import, AnswersEachGroupwareUsersRowInOrder) {
    storagetest::InstallTree tree;
    ASSERT_EQ(0, runInChild([&] { importNew({5, 6}); }));
    storagetest::exec(tree.product("data/users/users"), "UPDATE users SET status = 20, trigger = 10 WHERE id = 2");
    // In this process from here on: the list that the user list page shows.
    boost::ptr_vector<Norvane::DB::Users> list;
    importGroupwareUsers(list, groupwareUsers({6, 9, 5, 9}));
    ASSERT_EQ(4u, list.size());
    std::vector<std::string> seen;
    for (const Norvane::DB::Users& row : list) {
        seen.push_back(std::to_string(row.getId()) + "|" + std::to_string(row.getVelUserId()) + "|" +
                       std::to_string(row.getStatus()) + "|" + std::to_string(row.getTrigger()) + "|" +
                       std::to_string(row.getVersionNo()) + "|" + row.getName() + "|" +
                       std::to_string(row.getRegisterDatetime().size()));
    }
    EXPECT_EQ((std::vector<std::string>{"2|6|20|10|1|user 6|19", "3|9|0|0|1|user 9|19", "1|5|0|0|1|user 5|19",
                                        "3|9|0|0|1|user 9|19"}),
              seen);
    expectNewUserFiles(tree, 3);
}

TEST(Import, ExistingUsersKeepTheirFilesUntouched) {
    storagetest::InstallTree tree;
    ASSERT_EQ(0, runInChild([&] { importOneByOne({11, 12, 13}); }));
    // The synchronisation service and the user have written into the files meanwhile.
    const std::string dir2 = tree.product("data/users/2");
    storagetest::exec(dir2 + "/calendar", "INSERT INTO calendar(users_id, data) VALUES (2, 'BEGIN:VCALENDAR')");
    storagetest::exec(dir2 + "/user", "UPDATE user SET calendar_id = 'me@example.test', calendar_auth_type = 2");
    storagetest::exec(tree.product("data/users/3/user"), "DELETE FROM user");
    std::map<int, std::map<std::string, FileState>> before;
    for (int id = 1; id <= 3; ++id) before[id] = filesOf(tree.product("data/users/" + std::to_string(id)));

    ASSERT_EQ(0, runInChild([&] { importNew({14, 13, 15, 12, 11, 16}); }));
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(before[id] == filesOf(tree.product("data/users/" + std::to_string(id))));
    }
    for (int id = 4; id <= 6; ++id) expectNewUserFiles(tree, id);
}

TEST(Import, NothingNewWritesNothing) {
    storagetest::InstallTree tree;
    ASSERT_EQ(0, runInChild([&] { importNew({21, 22, 23}); }));
    // Another process holds the users file's write lock the whole time: an import that finds
    // every user known reads once and never waits for it.
    ASSERT_EQ(0, runInChild([&] {
        sqlite3* holder = nullptr;
        sqlite3_open(tree.product("data/users/users").c_str(), &holder);
        if (sqlite3_exec(holder, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot take the write lock");
        }
        int pauses = 0;
        Norvane::Platform::ScopedPauseFunction pause([&pauses](unsigned long) {
            ++pauses;
            throw std::runtime_error("the import waited for the write lock");
        });
        importNew({23, 21, 22, 21});
        importNew({22});
        sqlite3_close(holder);
    }));
    EXPECT_EQ((std::vector<std::string>{"1|21", "2|22", "3|23"}),
              storagetest::rows(tree.product("data/users/users"), "SELECT id, vel_user_id FROM users ORDER BY id"));
}

TEST(Import, LeftoversOfAKilledImportAreRedoneOrRemoved) {
    storagetest::InstallTree tree;
    ASSERT_EQ(0, runInChild([&] { importNew({31, 32}); }));
    const std::string users = tree.product("data/users/");
    // A killed import had begun users 3 to 5: half-written temporary files, a complete file
    // already in place, and an empty file that a first open left.
    for (int id = 3; id <= 5; ++id) {
        for (const auto& table : kNewUserTables) {
            testsupport::writeFile(users + std::to_string(id) + "/" + table.first + ".import", "SQLite format 3");
        }
    }
    ASSERT_EQ(0, runInChild([&] { importNew({31, 33}); }));  // makes users 3 and 4's files first
    testsupport::writeFile(users + "4/palvex_user", "");
    for (const auto& table : kNewUserTables) {
        testsupport::writeFile(users + "4/" + table.first + ".import", "SQLite");
    }
    storagetest::exec(users + "users", "DELETE FROM users WHERE id = 3");  // as if rolled back
    ::unlink((users + "3/user").c_str());
    std::map<std::string, FileState> kept = filesOf(users + "3");

    ASSERT_EQ(0, runInChild([&] { importNew({34, 35, 32}); }));
    EXPECT_EQ((std::vector<std::string>{"1|31", "2|32", "3|34", "4|35"}),
              storagetest::rows(users + "users", "SELECT id, vel_user_id FROM users ORDER BY id"));
    for (int id = 1; id <= 4; ++id) expectNewUserFiles(tree, id);
    // The complete files already in place stayed as they were.
    std::map<std::string, FileState> now = filesOf(users + "3");
    for (const char* name : {"calendar", "calendar_link", "palvex_user"}) {
        EXPECT_TRUE(kept[name] == now[name]) << name;
    }
    EXPECT_EQ(std::vector<std::string>(), strayFiles(tree));
}

TEST(Import, KilledAtAnyMomentThenImportedAgainGivesTheSameResult) {
    const std::vector<int> existing = shuffledIds(5, 3, 5000);
    const std::vector<int> all = shuffledIds(60, 11);
    storagetest::InstallTree reference;
    ASSERT_EQ(0, runInChild([&] {
        importOneByOne(existing);
        importOneByOne(all);
    }));
    const std::vector<std::string> expected = snapshot(reference);

    // How long an import takes here, so that the kills fall all over it.
    long long importMicros = 0;
    {
        storagetest::InstallTree timing;
        ASSERT_EQ(0, runInChild([&] { importNew(existing); }));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(0, runInChild([&] { importNew(all); }));
        importMicros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                           .count();
    }
    std::mt19937 random(20261217);
    int killedDuringTheImport = 0;
    for (int round = 0; round < 24 && killedDuringTheImport < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        storagetest::InstallTree tree;
        ASSERT_EQ(0, runInChild([&] { importNew(existing); }));
        const pid_t child = storagetest::spawn([&] { importNew(all); });
        ASSERT_GT(child, 0);
        ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<long long>(0, importMicros)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        if (WIFSIGNALED(status)) {
            ++killedDuringTheImport;
        } else {
            importMicros = importMicros * 3 / 4;  // the import ran faster than measured
        }

        // No half-made database under its own name, no users row without its files.
        EXPECT_EQ(std::vector<std::string>(), halfMadeFiles(tree));
        // The next import completes it all, as the per-operation import would have done.
        ASSERT_EQ(0, runInChild([&] { importNew(all); }));
        EXPECT_EQ(expected, snapshot(tree));
        EXPECT_EQ(std::vector<std::string>(), strayFiles(tree));
    }
    EXPECT_GE(killedDuringTheImport, 8);
}

TEST(Import, ConcurrentImportsStoreEveryUserAndFileOnce) {
    storagetest::InstallTree tree;
    const std::vector<int> all = shuffledIds(120, 5);
    std::vector<int> reversed(all.rbegin(), all.rend());
    const std::vector<int> page(all.begin() + 30, all.begin() + 80);
    const std::string usersDir = tree.product("data/users");
    const std::string stopFile = tree.product("stop");
    ASSERT_EQ(0, runInChild([&] { importNew({all[3]}); }));

    int go[2];
    ASSERT_EQ(0, ::pipe(go));
    auto start = [&](const std::function<void()>& body) {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char byte;
            int code = 0;
            if (::read(go[0], &byte, 1) != 0) ::_exit(2);  // EOF: everyone starts
            try {
                // A shortened database pause.
                Norvane::Platform::ScopedPauseFunction pause([](unsigned long) { Norvane::Platform::sleepFor(5); });
                body();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child %d: %s\n", static_cast<int>(::getpid()), e.what());
                code = 1;
            }
            ::_exit(code);
        }
        return pid;
    };
    std::vector<pid_t> importers = {start([&] { importNew(all); }), start([&] { importNew(reversed); }),
                                    start([&] { importNew(page); }), start([&] { importNew(all); })};
    // The synchronisation service reads the users table and the files all the while: it
    // never meets a users row without its files, nor a half-made database under its name.
    const pid_t reader = start([&] {
        int looks = 0;
        while (::access(stopFile.c_str(), F_OK) != 0 || looks < 3) {
            const std::vector<std::string> problems = halfMadeFiles(tree);
            if (!problems.empty()) throw std::runtime_error("the reader saw " + problems.front());
            ++looks;
        }
    });
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : importers) {
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an import failed (reason on stderr)";
    }
    testsupport::writeFile(stopFile, "");
    int status = 0;
    ASSERT_EQ(reader, ::waitpid(reader, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader failed (reason on stderr)";

    const std::string usersDb = usersDir + "/users";
    EXPECT_EQ("120|120|120", storagetest::value(usersDb, "SELECT count(*), count(DISTINCT vel_user_id), max(id) FROM users"));
    for (int id = 1; id <= 120; ++id) expectNewUserFiles(tree, id);
    EXPECT_EQ(std::vector<std::string>(), strayFiles(tree));
}

TEST(Import, RefreshSwitchesOffUsersTheGroupwareNoLongerLists) {
    logintest::GroupwareSite site;
    Norvane::Service::ServiceManager::instance().rootPath = site.cgi.appDir();
    setRootPathSource([]() { return Norvane::Service::ServiceManager::instance().getRootPath(); });
    boost::shared_ptr<Norvane::CGI::CgiAPIClient> admin = Norvane::CGI::createCgiAPIClient();
    admin->setAccount("sato", "sato-pass");
    LoginUser::refreshUsers(admin);
    // Users that the groupware does not list (any more): switched on, stopped, off.
    site.exec(site.usersDb(),
              "INSERT INTO users(status, trigger, vel_user_id, register_datetime, update_datetime) VALUES "
              "(20, 10, 99, '2020-01-01 00:00:00', '2020-01-01 00:00:00'), "
              "(10, 0, 98, '2020-01-01 00:00:00', '2020-01-01 00:00:00'), "
              "(5, 0, 97, '2020-01-01 00:00:00', '2020-01-01 00:00:00')");
    site.exec(site.usersDb(), "UPDATE users SET status = 20 WHERE vel_user_id = 2");
    LoginUser::refreshUsers(admin);
    EXPECT_EQ((std::vector<std::string>{"1|0|0", "2|20|0", "3|0|0", "4|0|0", "5|0|0", "97|5|0", "98|0|0", "99|0|10"}),
              storagetest::rows(site.usersDb(), "SELECT vel_user_id, status, trigger FROM users ORDER BY vel_user_id"));
    EXPECT_NE("2020-01-01 00:00:00",
              storagetest::value(site.usersDb(), "SELECT update_datetime FROM users WHERE vel_user_id = 99"));
    EXPECT_EQ("2020-01-01 00:00:00",
              storagetest::value(site.usersDb(), "SELECT update_datetime FROM users WHERE vel_user_id = 97"));
    Norvane::Service::ServiceManager::instance().rootPath.clear();
}

// ---- what a failed or killed import leaves behind ----

namespace {

// Every entry below `dir` (recursively) with its kind and, for a file, its bytes: what a
// failed import must leave exactly as it found it.
std::vector<std::string> entriesBelow(const std::string& dir, const std::string& prefix = std::string()) {
    std::vector<std::string> out;
    for (const std::string& name : listDirectory(dir)) {
        const std::string path = dir + "/" + name;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            out.push_back(prefix + name + "/");
            for (const std::string& inner : entriesBelow(path, prefix + name + "/")) out.push_back(inner);
        } else {
            out.push_back(prefix + name + " = " + std::to_string(std::hash<std::string>()(testsupport::readFile(path))));
        }
    }
    return out;
}

// Names ending in ".import" below data/users/(id)/.
std::vector<std::string> temporaryFiles(const std::string& usersDir) {
    std::vector<std::string> found;
    for (const std::string& name : listDirectory(usersDir)) {
        struct stat info;  // a link under an id's name is not the program's directory
        if (!allDigits(name) || ::lstat((usersDir + "/" + name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        for (const std::string& file : listDirectory(usersDir + "/" + name)) {
            if (file.size() > 7 && file.compare(file.size() - 7, 7, ".import") == 0) found.push_back(name + "/" + file);
        }
    }
    return found;
}

// The settings of the storage tests with warnings written to bin/web.log.
const std::string kIniWithLog =
    std::string("[SETTINGS]\nPASSWORD_CIPHER_KEY=") + storagetest::kCipherKey + "\n[LOG]\nLOG_LEVEL=WARN\nFILE_PATH=web.log\n";

// A database file made by plain SQLite in a user directory that may not exist yet.
void makeDatabase(const std::string& path, const std::string& sql) {
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    storagetest::exec(path, sql);
}

void configureLogger(const storagetest::InstallTree& tree) {
    Logger::resetForTesting();
    Logger::configure(tree.product("bin/loomsync.ini"), "loomway.exe");
}

}  // namespace

TEST(Import, AFailedCommitTakesBackWhatTheImportWrote) {
    storagetest::InstallTree tree;
    const std::string users = tree.product("data/users/");
    ASSERT_EQ(0, runInChild([&] { importNew({81, 82}); }));
    // A usable file that an earlier import left under user 3's name: the import keeps it, so
    // it is not the import's to remove.
    makeDatabase(users + "3/calendar", kNewUserTables.at("calendar") +
                                               "; INSERT INTO calendar(users_id, data) VALUES (3, 'kept')");
    const std::vector<std::string> before = entriesBelow(tree.product("data"));

    // A reader of the users table (the synchronisation service) keeps the commit from taking
    // its lock; the commit's wait then fails.
    const int code = runInChild([&] {
        sqlite3* reader = nullptr;
        sqlite3_open(tree.product("data/users/users").c_str(), &reader);
        if (sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM users;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            ::_exit(4);
        }
        // The database retry without its pauses: the commit gives up at once.
        int pauses = 0;
        Norvane::Platform::ScopedPauseFunction pause([&pauses](unsigned long) { ++pauses; });
        try {
            importNew({81, 83, 84, 85, 82});
        } catch (const sqlitepp::QueryException& e) {
            ::_exit((e.getCode() & 0xff) == SQLITE_BUSY &&
                            pauses == Norvane::DB::AbstractBaseDAO::kMaxAttempts - 1
                        ? 0
                        : 3);
        }
        ::_exit(2);
    });
    ASSERT_EQ(0, code) << "2: the import succeeded, 3: it failed elsewhere";
    EXPECT_EQ(before, entriesBelow(tree.product("data")));

    // The next import makes them all.
    ASSERT_EQ(0, runInChild([&] { importNew({81, 83, 84, 85, 82}); }));
    EXPECT_EQ((std::vector<std::string>{"1|81", "2|82", "3|83", "4|84", "5|85"}),
              storagetest::rows(users + "users", "SELECT id, vel_user_id FROM users ORDER BY id"));
    for (int id = 4; id <= 5; ++id) expectNewUserFiles(tree, id);
    EXPECT_EQ((std::vector<std::string>{"3|kept"}), storagetest::rows(users + "3/calendar", "SELECT users_id, data FROM calendar"));
    EXPECT_EQ(std::vector<std::string>(), halfMadeFiles(tree));
    EXPECT_EQ(std::vector<std::string>(), strayFiles(tree));
}

// With `renameFallback`, the files are moved into place as where rename cannot refuse to
// replace: a directory under a final name then answers the link with EPERM, not EEXIST.
void expectUnusableEntriesMovedAsideAndMadeAnew(bool renameFallback) {
    storagetest::InstallTree tree(kIniWithLog);
    const std::string users = tree.product("data/users/");
    ASSERT_EQ(0, runInChild([&] { importNew({51}); }));
    // Under the names of the next ids, before the next import: text in place of a database, a
    // directory named like a file, a file in place of a user's directory, a directory under a
    // temporary name, a damaged database, and a usable database with a row of its own.
    testsupport::writeFile(users + "2/palvex_user", "not a database\n");
    ASSERT_EQ(0, ::mkdir((users + "3").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((users + "3/user").c_str(), 0700));
    testsupport::writeFile(users + "3/user/kept", "x");
    testsupport::writeFile(users + "4", "not a directory\n");
    ASSERT_EQ(0, ::mkdir((users + "5").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((users + "5/calendar.import").c_str(), 0700));
    makeDatabase(users + "5/calendar_link",
                      kNewUserTables.at("calendar_link") +
                          "; INSERT INTO calendar_link(users_id, link_id, link_type, pear_id, pear_type) "
                          "VALUES (5, 'l', 't', 'p', 'q')");
    makeDatabase(users + "6/calendar", kNewUserTables.at("calendar") +
                                               "; INSERT INTO calendar(users_id, data) VALUES (6, 'x')");
    {
        // Page 2 (the table's) no longer holds a b-tree page.
        std::string bytes = testsupport::readFile(users + "6/calendar");
        ASSERT_GE(bytes.size(), 8192u);
        std::fill(bytes.begin() + 4096, bytes.begin() + 4200, '\x7f');
        testsupport::writeFile(users + "6/calendar", bytes);
        std::string check;
        try {
            check = storagetest::value(users + "6/calendar", "PRAGMA quick_check");
        } catch (const std::exception& e) {
            check = e.what();
        }
        ASSERT_NE("ok", check);
    }
    const std::string damaged = testsupport::readFile(users + "6/calendar");

    ASSERT_EQ(0, runInChild([&] {
        platform::forceRenameNoReplaceFallbackForTesting(renameFallback);
        configureLogger(tree);
        importNew({51, 52, 53, 54, 55, 56});
    }));
    EXPECT_EQ((std::vector<std::string>{"1|51", "2|52", "3|53", "4|54", "5|55", "6|56"}),
              storagetest::rows(users + "users", "SELECT id, vel_user_id FROM users ORDER BY id"));
    EXPECT_EQ(std::vector<std::string>(), halfMadeFiles(tree));
    expectNewUserFiles(tree, 4);
    // Moved aside, kept as they were.
    EXPECT_EQ("not a database\n", testsupport::readFile(users + "2/palvex_user.unusable"));
    EXPECT_EQ("x", testsupport::readFile(users + "3/user.unusable/kept"));
    EXPECT_EQ("not a directory\n", testsupport::readFile(users + "4.unusable"));
    EXPECT_TRUE(isDirectory(users + "5/calendar.import.unusable"));
    EXPECT_EQ(damaged, testsupport::readFile(users + "6/calendar.unusable"));
    EXPECT_EQ((std::vector<std::string>{"2/palvex_user.unusable", "3/user.unusable", "5/calendar.import.unusable",
                                        "6/calendar.unusable"}),
              strayFiles(tree));
    // The usable database was kept and completed.
    EXPECT_EQ("5|l", storagetest::value(users + "5/calendar_link", "SELECT users_id, link_id FROM calendar_link"));
    // A warning names each entry that was moved aside.
    const std::string log = testsupport::readFile(tree.product("bin/web.log"));
    for (const char* moved : {"2/palvex_user", "3/user", "4", "5/calendar.import", "6/calendar"}) {
        const std::string path = users + moved;
        const std::string::size_type at = log.find(" : " + path + " -> " + path + ".unusable");
        ASSERT_NE(std::string::npos, at) << moved << "\n" << log;
        const std::string::size_type lineStart = log.rfind('\n', at) + 1;
        EXPECT_NE(std::string::npos, log.substr(lineStart, at - lineStart).find("[W][loomway.exe] - ")) << log;
    }
}

TEST(Import, UnusableEntriesUnderANewUsersNamesAreMovedAsideAndMadeAnew) {
    expectUnusableEntriesMovedAsideAndMadeAnew(false);
}

TEST(Import, UnusableEntriesAreMovedAsideAlsoWhereRenameCannotRefuseToReplace) {
    expectUnusableEntriesMovedAsideAndMadeAnew(true);
}

TEST(Import, ATemporaryLeftSharingAFileWithAFinalNameIsMadeAnew) {
    storagetest::InstallTree tree;
    const std::string users = tree.product("data/users/");
    ASSERT_EQ(0, runInChild([&] { importNew({71}); }));
    // Where rename cannot refuse to replace, a file is linked under its final name and then
    // unlinked under its temporary one; a kill in between left both names on one file.
    makeDatabase(users + "2/calendar", kNewUserTables.at("calendar") +
                                               "; INSERT INTO calendar(users_id, data) VALUES (2, 'kept')");
    ASSERT_EQ(0, ::link((users + "2/calendar").c_str(), (users + "2/calendar.import").c_str()));
    const std::string kept = testsupport::readFile(users + "2/calendar");

    ASSERT_EQ(0, runInChild([&] {
        platform::forceRenameNoReplaceFallbackForTesting(true);
        importNew({71, 72, 73});
    }));
    EXPECT_EQ(kept, testsupport::readFile(users + "2/calendar"));
    EXPECT_EQ((std::vector<std::string>{"2|kept"}), storagetest::rows(users + "2/calendar", "SELECT users_id, data FROM calendar"));
    expectNewUserFiles(tree, 3);
    EXPECT_EQ(std::vector<std::string>(), halfMadeFiles(tree));
    EXPECT_EQ(std::vector<std::string>(), strayFiles(tree));
}

TEST(Import, LeftoversOfAKilledImportGoAtTheNextAdministratorLoginWithNobodyNew) {
    logintest::GroupwareSite site;
    const std::string users = site.dataPath("");
    // The administrator's first login brings in the groupware's five users.
    ASSERT_FALSE(site.loginOk("sato", "sato-pass").empty());
    ASSERT_EQ(5u, site.usersRows().size());

    // An import of many users that another page began is killed while it writes its files.
    std::vector<std::string> left;
    for (int round = 0; round < 5 && left.empty(); ++round) {
        const pid_t child = storagetest::spawn([&] {
            Norvane::Service::ServiceManager::instance().rootPath = site.cgi.appDir();
            setRootPathSource([]() { return Norvane::Service::ServiceManager::instance().getRootPath(); });
            std::vector<int> ids;
            for (int i = 0; i < 400; ++i) ids.push_back(1000 + i);
            importNew(ids);
        });
        ASSERT_GT(child, 0);
        const std::string halfWay = users + "200/user.import";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::access(halfWay.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        left = temporaryFiles(users);
    }
    ASSERT_FALSE(left.empty()) << "no kill fell into the writing of the files";
    ASSERT_EQ(5u, site.usersRows().size());

    // The next administrator login finds nobody new, and removes them.
    ASSERT_FALSE(site.loginOk("sato", "sato-pass").empty());
    EXPECT_EQ(5u, site.usersRows().size());
    EXPECT_EQ(std::vector<std::string>(), temporaryFiles(users));
}

TEST(Import, LeftoversAreRemovedOnlyUnderTheUsersTablesWriteLock) {
    storagetest::InstallTree tree;
    const std::string users = tree.product("data/users/");
    ASSERT_EQ(0, runInChild([&] { importNew({91}); }));
    // Another process's import is under way: it holds the write lock and writes user 2's files.
    int ready[2], done[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(done));
    const pid_t importer = storagetest::spawn([&] {
        sqlite3* db = nullptr;
        sqlite3_open(tree.product("data/users/users").c_str(), &db);
        if (sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) ::_exit(4);
        ::mkdir((users + "2").c_str(), 0700);
        testsupport::writeFile(users + "2/user.import", "being written");
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) ::_exit(5);
        sqlite3_close(db);
    });
    char byte = 0;
    ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    // The removal waits for the lock (its first pause fails here) and removes nothing.
    EXPECT_EQ(0, runInChild([&] {
        Norvane::Platform::ScopedPauseFunction pause(
            [](unsigned long) { throw std::runtime_error("waited for the write lock"); });
        try {
            Norvane::Service::ServiceManager::instance().userService.removeImportLeftovers();
        } catch (const std::runtime_error&) {
            ::_exit(0);
        }
        ::_exit(2);
    }));
    EXPECT_EQ("being written", testsupport::readFile(users + "2/user.import"));
    // The import was killed: its file is a leftover now, and goes.
    ASSERT_EQ(1, ::write(done[1], &byte, 1));
    ASSERT_EQ(0, storagetest::exitCode(importer));
    EXPECT_EQ(0, runInChild([&] { Norvane::Service::ServiceManager::instance().userService.removeImportLeftovers(); }));
    EXPECT_FALSE(isDirectory(users + "2"));
    EXPECT_EQ(std::vector<std::string>{"1"}, storagetest::rows(users + "users", "SELECT id FROM users"));
}

namespace {

// Mounts a tmpfs of `kibibytes` on `dir` in a mount namespace of the calling process alone.
// Answers an empty text, or why it could not.
std::string mountPrivateTmpfs(const std::string& dir, int kibibytes) {
    const std::string refused = testsupport::enterPrivateMountNamespace();
    if (!refused.empty()) return refused;
    const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0700";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        return std::string("mount(tmpfs): ") + std::strerror(errno);
    }
    return std::string();
}

unsigned long long freeBytes(const std::string& path) {
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) return 0;
    return static_cast<unsigned long long>(info.f_bfree) * info.f_frsize;
}

}  // namespace

TEST(Import, AnImportThatFillsTheDiskGivesTheSpaceBackAndTheLoginLogsWhy) {
    testsupport::StandinOptions options;
    options.generateUsers = 80;
    logintest::GroupwareSite site(options);
    const std::string data = site.cgi.productDir() + "/data";
    const std::string report = site.cgi.appDir() + "/report";
    // In a child process with its own mount namespace: a small file system on the data
    // directory, nearly full.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        std::ostringstream out;
        const std::string reason = mountPrivateTmpfs(data, 1024);
        if (!reason.empty()) {
            testsupport::writeFile(report, "skip " + reason + "\n");
            ::_exit(0);
        }
        // The groupware's first five users came in before (the users of the demo data), and
        // a first page was shown.
        const int seeded = runInChild([&] {
            Norvane::Service::ServiceManager::instance().rootPath = site.cgi.appDir();
            setRootPathSource([]() { return Norvane::Service::ServiceManager::instance().getRootPath(); });
            importNew({1, 2, 3, 4, 5});
            Norvane::Service::ServiceManager::instance().systemService.getValue("MAIL.ALERT_ENABLE");
        });
        site.get("", "");
        const unsigned long long space = freeBytes(data);
        testsupport::writeFile(data + "/filler", std::string(space > 200 * 1024 ? space - 200 * 1024 : 0, 'f'));
        const std::vector<std::string> before = entriesBelow(data);
        out << "seeded=" << seeded << "\n";
        out << "free before=" << freeBytes(data) << "\n";

        const testsupport::CgiAnswer admin = site.postLogin("sato", "sato-pass");
        out << "admin login page=" << logintest::isLoginPage(admin) << "\n";
        out << "admin message=" << logintest::messageOf(admin) << "\n";
        out << "free after=" << freeBytes(data) << "\n";
        out << "same entries=" << (before == entriesBelow(data)) << "\n";
        out << "temporary files=" << temporaryFiles(data + "/users").size() << "\n";
        // Another user's first login works afterwards.
        const testsupport::CgiAnswer other = site.postLogin("suzuki", "suzuki-pass");
        out << "other session=" << !logintest::lastSessionId(other).empty() << "\n";
        out << "other message=" << logintest::messageOf(other) << "\n";
        testsupport::writeFile(report, out.str());
        ::_exit(0);
    }
    ASSERT_EQ(0, storagetest::exitCode(child));
    const std::string text = testsupport::readFile(report);
    if (text.compare(0, 5, "skip ") == 0) {
        GTEST_SKIP() << "a file system cannot be mounted here: " << text.substr(5);
    }
    std::map<std::string, std::string> seen;
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            const std::string::size_type equals = line.find('=');
            if (equals != std::string::npos) seen[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    ASSERT_EQ("0", seen["seeded"]) << text;
    EXPECT_EQ("1", seen["admin login page"]) << text;
    EXPECT_EQ("0", seen["temporary files"]) << text;
    EXPECT_EQ(testsupport::sjis("認証に失敗しました"), seen["admin message"]);
    EXPECT_EQ(seen["free before"], seen["free after"]) << text;
    EXPECT_EQ("1", seen["same entries"]) << text;
    EXPECT_EQ("1", seen["other session"]) << text;
    // The login logged the cause, with the file it concerns, before it answered.
    const std::string log = testsupport::readFile(site.cgi.logPath());
    const std::string::size_type cause = log.find("groupware users import failed : ");
    ASSERT_NE(std::string::npos, cause) << log;
    const std::string line = log.substr(log.rfind('\n', cause) + 1, log.find('\n', cause) - log.rfind('\n', cause) - 1);
    EXPECT_NE(std::string::npos, line.find("[E]")) << line;
    EXPECT_NE(std::string::npos, line.find("No space left on device")) << line;
    EXPECT_NE(std::string::npos, line.find(data + "/users/")) << line;
    EXPECT_NE(std::string::npos, line.find(".import")) << line;
    EXPECT_LT(cause, log.find("palvex: authentication failed.")) << log;
}

// ---- links, foreign layouts and leftovers under new users' names ----

namespace {

// The layout of a new user's file `name` at `path`, read by the sqlite3 program: its schema
// as written by the per-user schema, and its rows.
void expectLayoutBySqliteCli(const std::string& path, const std::string& name, int usersId) {
    SCOPED_TRACE(path);
    EXPECT_EQ(kNewUserTables.at(name) + ";\n", sqliteCli(path, ".schema"));
    EXPECT_EQ("ok\n", sqliteCli(path, "PRAGMA integrity_check"));
    if (name == "palvex_user") {
        // The administrator's own account is stored at the login; nobody else's.
        EXPECT_EQ("0\n", sqliteCli(path, "SELECT count(*) FROM palvex_user WHERE users_id <> " + std::to_string(usersId)));
    } else {
        EXPECT_EQ(name == "user" ? "1|10|" + std::to_string(usersId) + "||||0|\n" : std::string(),
                  sqliteCli(path, "SELECT * FROM " + name));
    }
}

std::string linkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// Entries under new users' names that are links, made before the import of users 1 to 5:
// the id directory itself a link to a directory outside the tree, a final name linked to an
// empty file and to a complete database outside, a dangling link, a link to a directory
// outside, and a link to another new user's file inside the tree.
struct PlantedLink {
    std::string name;    // below data/users
    std::string target;  // the link's text
};

std::vector<PlantedLink> plantLinks(const std::string& users, const testsupport::TempDir& outside) {
    ::mkdir(outside.path().c_str(), 0700);
    testsupport::writeFile(outside / "dir/keep", "outside file\n");
    testsupport::writeFile(outside / "empty", "");
    storagetest::exec(outside / "calendar_link", kNewUserTables.at("calendar_link"));
    ::mkdir((outside / "directory").c_str(), 0700);
    const std::vector<PlantedLink> links = {
        {"1", outside / "dir"},
        {"2/user", outside / "empty"},
        {"3/calendar_link", outside / "calendar_link"},
        {"3/calendar", outside / "nowhere"},
        {"4/palvex_user", outside / "directory"},
        {"5/calendar", "../4/calendar"},
    };
    boost::filesystem::create_directories(users);
    for (const PlantedLink& link : links) {
        if (link.name.find('/') != std::string::npos) ::mkdir((users + link.name.substr(0, link.name.find('/'))).c_str(), 0700);
        EXPECT_EQ(0, ::symlink(link.target.c_str(), (users + link.name).c_str())) << link.name;
    }
    return links;
}

// After the import of users 1 to 5: the outside unchanged, each link moved aside as the link
// itself (with a warning), and each new user's files made inside the tree.
void expectLinksMovedAside(const std::string& users, const std::vector<PlantedLink>& links,
                           const testsupport::TempDir& outside, const std::vector<std::string>& outsideBefore,
                           const std::string& log) {
    EXPECT_EQ(outsideBefore, entriesBelow(outside.path()));
    EXPECT_EQ("", testsupport::readFile(outside / "empty"));
    EXPECT_EQ(std::vector<std::string>(), storagetest::rows(outside / "calendar_link", "SELECT * FROM calendar_link"));
    for (const PlantedLink& link : links) {
        SCOPED_TRACE(link.name);
        const std::string aside = users + link.name + ".unusable";
        struct stat info;
        ASSERT_EQ(0, ::lstat(aside.c_str(), &info));
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_EQ(link.target, linkTarget(aside));
        EXPECT_NE(std::string::npos, log.find(" : " + users + link.name + " -> " + aside)) << log;
    }
    for (int id = 1; id <= 5; ++id) {
        const std::string dir = users + std::to_string(id);
        struct stat info;
        ASSERT_EQ(0, ::lstat(dir.c_str(), &info));
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << id;
        expectNewUserFilesIn(dir, id, true);
        for (const auto& table : kNewUserTables) expectLayoutBySqliteCli(dir + "/" + table.first, table.first, id);
    }
}

}  // namespace

TEST(Import, LinksUnderNewUsersNamesAreMovedAsideAndNeverWrittenThrough) {
    logintest::GroupwareSite site;
    const std::string users = site.dataPath("");
    testsupport::TempDir outside;
    const std::vector<PlantedLink> links = plantLinks(users, outside);
    const std::vector<std::string> outsideBefore = entriesBelow(outside.path());

    // The administrator's first login brings in the groupware's five users.
    site.newLog();
    ASSERT_FALSE(site.loginOk("sato", "sato-pass").empty());
    EXPECT_EQ(5u, site.usersRows().size());
    expectLinksMovedAside(users, links, outside, outsideBefore, site.newLog());
}

TEST(Import, LinksAreMovedAsideAlsoWhereRenameCannotRefuseToReplace) {
    storagetest::InstallTree tree(kIniWithLog);
    const std::string users = tree.product("data/users/");
    testsupport::TempDir outside;
    const std::vector<PlantedLink> links = plantLinks(users, outside);
    const std::vector<std::string> outsideBefore = entriesBelow(outside.path());
    ASSERT_EQ(0, runInChild([&] {
        platform::forceRenameNoReplaceFallbackForTesting(true);
        configureLogger(tree);
        importNew({61, 62, 63, 64, 65});
    }));
    expectLinksMovedAside(users, links, outside, outsideBefore, testsupport::readFile(tree.product("bin/web.log")));
}

TEST(Import, AKeptFileOfAnotherLayoutOrThatCannotBeCompletedIsMovedAsideAndMadeAnew) {
    logintest::GroupwareSite site;
    const std::string users = site.dataPath("");
    boost::filesystem::create_directories(users);
    struct Case {
        std::string name;  // below data/users
        std::string sql;   // what plain SQLite writes there
    };
    const std::vector<Case> cases = {
        // Another program's table under the same name.
        {"1/user", "CREATE TABLE user(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO user(name) VALUES ('x')"},
        // A column missing.
        {"2/calendar",
         "CREATE TABLE calendar(  id INTEGER PRIMARY KEY, status INTEGER NOT NULL DEFAULT 0, users_id INTEGER NOT "
         "NULL, data TEXT, cache TEXT, register_datetime TEXT, update_datetime TEXT)"},
        // A column of another type.
        {"2/palvex_user",
         "CREATE TABLE palvex_user (  id INTEGER PRIMARY KEY, users_id INTEGER NOT NULL DEFAULT 0, pv_user_id TEXT, "
         "login_id TEXT, password TEXT, name TEXT, mail_address TEXT, rss_id TEXT, stoken TEXT, authority INTEGER)"},
        // The right table beside another one.
        {"3/calendar_link", kNewUserTables.at("calendar_link") + "; CREATE TABLE other(x)"},
        // The right table with a trigger that refuses the completion's row.
        {"4/user", kNewUserTables.at("user") +
                       "; CREATE TRIGGER refuse BEFORE INSERT ON user BEGIN SELECT RAISE(ABORT, 'refused'); END"},
        // The right layout, but a file that SQLite may only read (its header's write version
        // is 3): the completion's row cannot be written.
        {"5/user", kNewUserTables.at("user")},
    };
    std::map<std::string, std::string> bytes;
    for (const Case& c : cases) {
        makeDatabase(users + c.name, c.sql);
        std::string image = testsupport::readFile(users + c.name);
        if (c.name == "5/user") {
            ASSERT_EQ('\x01', image[18]);
            image[18] = '\x03';
            testsupport::writeFile(users + c.name, image);
            EXPECT_THROW(storagetest::exec(users + c.name, "INSERT INTO user(users_id) VALUES (5)"), std::exception);
            EXPECT_EQ("ok\n", sqliteCli(users + c.name, "PRAGMA quick_check"));
        }
        bytes[c.name] = image;
    }
    // A usable file of the right layout with a row of its own is kept and completed.
    makeDatabase(users + "5/calendar", kNewUserTables.at("calendar") +
                                            "; INSERT INTO calendar(users_id, data) VALUES (5, 'kept')");

    site.newLog();
    ASSERT_FALSE(site.loginOk("sato", "sato-pass").empty());
    EXPECT_EQ(5u, site.usersRows().size());
    const std::string log = site.newLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name.substr(c.name.find('/') + 1);
        const int id = std::stoi(c.name);
        EXPECT_TRUE(bytes[c.name] == testsupport::readFile(users + c.name + ".unusable"));
        EXPECT_NE(std::string::npos, log.find(" : " + users + c.name + " -> " + users + c.name + ".unusable")) << log;
        expectLayoutBySqliteCli(users + c.name, name, id);
    }
    EXPECT_EQ("5|kept\n", sqliteCli(users + "5/calendar", "SELECT users_id, data FROM calendar"));
    for (int id = 1; id <= 5; ++id) {
        for (const auto& table : kNewUserTables) {
            if (id == 5 && table.first == "calendar") continue;
            expectLayoutBySqliteCli(users + std::to_string(id) + "/" + table.first, table.first, id);
        }
    }
    // The next administrator login finds nobody new and nothing to do.
    ASSERT_FALSE(site.loginOk("sato", "sato-pass").empty());
}

TEST(Import, LeftoversAboveAGapInTheIdsGoAtTheNextAdministratorLogin) {
    struct Case {
        std::vector<int> leftovers;  // directories above the largest users id (5)
        std::string linked;          // an id whose name is a link to a directory outside
    };
    const std::vector<Case> cases = {{{8, 9}, "6"}, {{6, 7, 15, 16}, "17"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linked);
        logintest::GroupwareSite site;
        const std::string users = site.dataPath("");
        ASSERT_FALSE(site.loginOk("sato", "sato-pass").empty());
        ASSERT_EQ("5", storagetest::value(site.usersDb(), "SELECT max(id) FROM users"));
        for (int id : c.leftovers) {
            for (const auto& table : kNewUserTables) {
                testsupport::writeFile(users + std::to_string(id) + "/" + table.first + ".import", "SQLite format 3");
            }
        }
        // Something else beside the leftovers of the last directory stays, and so does the
        // directory.
        const std::string other = users + std::to_string(c.leftovers.back()) + "/notes";
        testsupport::writeFile(other, "kept\n");
        testsupport::TempDir outside;
        testsupport::writeFile(outside / "user.import", "outside\n");
        ASSERT_EQ(0, ::symlink(outside.path().c_str(), (users + c.linked).c_str()));

        ASSERT_FALSE(site.loginOk("sato", "sato-pass").empty());
        EXPECT_EQ(std::vector<std::string>(), temporaryFiles(users));
        for (std::size_t i = 0; i + 1 < c.leftovers.size(); ++i) {
            EXPECT_NE(0, ::access((users + std::to_string(c.leftovers[i])).c_str(), F_OK)) << c.leftovers[i];
        }
        EXPECT_EQ("kept\n", testsupport::readFile(other));
        EXPECT_EQ("outside\n", testsupport::readFile(outside / "user.import"));
        EXPECT_EQ(outside.path(), linkTarget(users + c.linked));
        EXPECT_EQ(5u, site.usersRows().size());
    }
}

TEST(Import, AUsersDirectoryThatIsALinkToAnotherDiskStillServes) {
    // The administrator keeps data/users on another disk, through a link; the links that
    // are refused are those under a new user's names only.
    storagetest::InstallTree tree;
    testsupport::TempDir elsewhere;
    const std::string users = tree.product("data/users");
    ASSERT_EQ(0, runInChild([&] { importNew({41}); }));
    ASSERT_EQ(0, ::rename(users.c_str(), (elsewhere / "users").c_str()));
    ASSERT_EQ(0, ::symlink((elsewhere / "users").c_str(), users.c_str()));
    testsupport::writeFile(users + "/4/user.import", "left by a killed import");
    ASSERT_EQ(0, runInChild([&] { importNew({41, 42}); }));
    expectNewUserFilesIn(elsewhere / "users/2", 2);
    ASSERT_EQ(0, runInChild([&] { Norvane::Service::ServiceManager::instance().userService.removeImportLeftovers(); }));
    EXPECT_NE(0, ::access((elsewhere / "users/4").c_str(), F_OK));
    EXPECT_EQ((std::vector<std::string>{"1|41", "2|42"}),
              storagetest::rows(users + "/users", "SELECT id, vel_user_id FROM users ORDER BY id"));
}
