// Per-user lock directories: the protocol shared with the synchronisation service
// (P/data/users/<id>.lock, holder sub-directory A for 10 and B for 20) and the guard.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/service/UserService.h"
#include "tests/service/UserServiceTestSupport.h"

namespace {

using Norvane::Service::UserLockGuard;
using Norvane::Service::UserService;
using userservicetest::exists;
using userservicetest::isDirectory;
using userservicetest::listDirectory;

class UserLockTest : public ::testing::Test {
protected:
    std::string lockDir(int id) const { return tree.product("data/users/" + std::to_string(id) + ".lock"); }
    // A lock made the way another process makes it.
    void makeLock(int id, const std::vector<std::string>& inside) {
        ::mkdir(tree.product("data").c_str(), 0700);  // may exist already
        ::mkdir(tree.product("data/users").c_str(), 0700);
        ASSERT_EQ(0, ::mkdir(lockDir(id).c_str(), 0700));
        for (const std::string& name : inside) {
            ASSERT_EQ(0, ::mkdir((lockDir(id) + "/" + name).c_str(), 0700));
        }
    }

    storagetest::InstallTree tree;
    UserService service;
};

TEST_F(UserLockTest, LockAndUnlockAsTheWebProgram) {
    EXPECT_FALSE(service.isLocked(5));
    EXPECT_TRUE(service.lock(5, UserService::HOLDER_WEB));
    EXPECT_EQ(std::vector<std::string>{"A"}, listDirectory(lockDir(5)));
    EXPECT_EQ(0700u, userservicetest::permissions(lockDir(5)));
    EXPECT_TRUE(service.isLocked(5));
    EXPECT_FALSE(service.isLocked(6));
    // The lock stands beside the user directories, not inside one.
    EXPECT_EQ(std::vector<std::string>{"5.lock"}, listDirectory(tree.product("data/users")));

    EXPECT_FALSE(service.lock(5, UserService::HOLDER_WEB));
    EXPECT_FALSE(service.lock(5, UserService::HOLDER_SYNC));
    EXPECT_EQ(std::vector<std::string>{"A"}, listDirectory(lockDir(5)));

    EXPECT_EQ(100, service.unlock(5, UserService::HOLDER_WEB));
    EXPECT_FALSE(exists(lockDir(5)));
    EXPECT_FALSE(service.isLocked(5));
    EXPECT_EQ(101, service.unlock(5, UserService::HOLDER_WEB));
}

TEST_F(UserLockTest, UnlockRemovesOnlyTheLocksOfItsHolder) {
    struct Case {
        std::vector<std::string> inside;  // what the lock directory holds
        int holder;
        int answer;
    };
    const std::vector<Case> cases = {
        {{"B"}, 10, 102},  // the synchronisation service holds the user
        {{"B"}, 20, 100},
        {{"B"}, 0, 100},  // holder 0 removes whatever is there
        {{"A"}, 20, 102},
        {{"A"}, 10, 100},
        {{}, 10, 102},
        {{}, 30, 100},  // other holders name the lock directory itself
        {{}, 0, 100},
        {{"A", "B"}, 10, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.inside) + " holder " + std::to_string(c.holder));
        makeLock(5, c.inside);
        EXPECT_EQ(c.answer, service.unlock(5, c.holder));
        if (c.answer == 102) {
            EXPECT_EQ(c.inside, listDirectory(lockDir(5)));
            EXPECT_EQ(100, service.unlock(5, 0));
        }
        EXPECT_FALSE(exists(lockDir(5)));
    }
}

TEST_F(UserLockTest, OtherHoldersMakeNoSubDirectory) {
    EXPECT_TRUE(service.lock(5, 30));
    EXPECT_TRUE(isDirectory(lockDir(5)));
    EXPECT_EQ(std::vector<std::string>{}, listDirectory(lockDir(5)));
    EXPECT_EQ(102, service.unlock(5, 10));
    EXPECT_EQ(100, service.unlock(5, 30));

    EXPECT_TRUE(service.lock(6, UserService::HOLDER_SYNC));
    EXPECT_EQ(std::vector<std::string>{"B"}, listDirectory(lockDir(6)));
    EXPECT_EQ(102, service.unlock(6, UserService::HOLDER_WEB));
    EXPECT_EQ(100, service.unlock(6, UserService::HOLDER_SYNC));
}

TEST_F(UserLockTest, AFileInPlaceOfTheLockIsAnErrorNotAHeldLock) {
    testsupport::writeFile(lockDir(5), "not a directory");
    EXPECT_THROW(service.lock(5, UserService::HOLDER_WEB), boost::filesystem::filesystem_error);
    EXPECT_FALSE(service.isLocked(5));
    EXPECT_EQ(101, service.unlock(5, UserService::HOLDER_WEB));
    EXPECT_EQ("not a directory", testsupport::readFile(lockDir(5)));
}

TEST_F(UserLockTest, IdsBelow1NeverMakeALock) {
    for (int id : {0, -1}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(service.lock(id, UserService::HOLDER_WEB), boost::filesystem::filesystem_error);
        EXPECT_EQ(101, service.unlock(id, UserService::HOLDER_WEB));
        EXPECT_FALSE(service.isLocked(id));
    }
    EXPECT_EQ(std::vector<std::string>{}, listDirectory(tree.product("data/users")));
}

TEST_F(UserLockTest, AFailedRemovalIsLoggedAndAnswered103) {
    // Removal fails when the lock holds an entry the caller may not delete: a child process
    // that runs as an unprivileged user plays the caller (root may delete anything).
    makeLock(5, {"A"});
    testsupport::writeFile(lockDir(5) + "/A/held", "x");
    for (const std::string& dir : {tree.root(), tree.product(""), tree.product("data"), tree.product("data/users"),
                                   lockDir(5), tree.product("bin")}) {
        ::chmod(dir.c_str(), 0777);
    }
    ::chmod((lockDir(5) + "/A").c_str(), 0555);  // "held" cannot be removed by an unprivileged caller
    testsupport::writeFile(tree.product("bin/loomsync.ini"), "LOG_LEVEL=ERROR\nFILE_PATH=web.log\n");
    ::chmod(tree.product("bin/loomsync.ini").c_str(), 0644);
    const struct passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() == 0 && nobody == nullptr) {
        GTEST_SKIP() << "no unprivileged account to run as";
    }
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) {
            ::_exit(90);
        }
        Logger::resetForTesting();
        Logger::configure(tree.product("bin/loomsync.ini"), "loomway.exe");
        ::_exit(service.unlock(5, UserService::HOLDER_WEB));
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(103, WEXITSTATUS(status));
    EXPECT_TRUE(exists(lockDir(5) + "/A/held"));
    const std::string log = testsupport::readFile(tree.product("bin/web.log"));
    EXPECT_NE(std::string::npos, log.find("[E]")) << log;
    EXPECT_NE(std::string::npos, log.find("5.lock")) << log;
    // Callers of the logger pass no source position: the message follows the process name.
    EXPECT_NE(std::string::npos, log.find("[E][loomway.exe] - user lock remove failed : ")) << log;
    EXPECT_EQ(std::string::npos, log.find(".cpp")) << log;
    ::chmod((lockDir(5) + "/A").c_str(), 0755);
    EXPECT_EQ(100, service.unlock(5, 0));
}

TEST_F(UserLockTest, GuardReleasesOnlyALockItTook) {
    // Another request holds the user: a refused guard must leave that lock alone.
    ASSERT_TRUE(service.lock(5, UserService::HOLDER_WEB));
    {
        UserLockGuard refused(service, 5);
        EXPECT_FALSE(refused.tryLock());
        EXPECT_FALSE(refused.isLocked());
    }
    EXPECT_TRUE(service.isLocked(5));
    EXPECT_EQ(100, service.unlock(5, UserService::HOLDER_WEB));

    // An exception between locking and unlocking still removes the lock.
    try {
        UserLockGuard guard(service, 5);
        ASSERT_TRUE(guard.tryLock());
        EXPECT_EQ(std::vector<std::string>{"A"}, listDirectory(lockDir(5)));
        throw std::runtime_error("save failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(service.isLocked(5));

    // release() answers unlock's code and disarms the guard.
    UserLockGuard guard(service, 5);
    ASSERT_TRUE(guard.tryLock());
    EXPECT_EQ(100, guard.release());
    EXPECT_FALSE(guard.isLocked());
    ASSERT_TRUE(service.lock(5, UserService::HOLDER_SYNC));
    EXPECT_EQ(101, guard.release());
    EXPECT_TRUE(service.isLocked(5));
    EXPECT_EQ(100, service.unlock(5, UserService::HOLDER_SYNC));
}

TEST_F(UserLockTest, AGuardNeverRemovesTheSynchronisationServicesLock) {
    // The service took the user while a request held it and the request's lock vanished.
    {
        UserLockGuard guard(service, 5);
        ASSERT_TRUE(guard.tryLock());
        EXPECT_EQ(100, service.unlock(5, 0));
        makeLock(5, {"B"});
    }
    EXPECT_EQ(std::vector<std::string>{"B"}, listDirectory(lockDir(5)));
}

}  // namespace

namespace {

// Sets the modification time of `path` back by `seconds`.
void ageBy(const std::string& path, long seconds) {
    struct stat info;
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    struct timespec times[2];
    times[0].tv_sec = info.st_atime - seconds;
    times[0].tv_nsec = 0;
    times[1].tv_sec = info.st_mtime - seconds;
    times[1].tv_nsec = 0;
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
}

// A child process that takes user `id`'s lock as the web program and is killed (SIGKILL)
// while it holds it, so that no guard or destructor runs.
void killWhileHolding(UserService& service, int id) {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        ::close(ready[0]);
        UserLockGuard guard(service, id);
        const char answer = guard.tryLock() ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1) ::_exit(2);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(1, ::read(ready[0], &answer, 1));
    ::close(ready[0]);
    ASSERT_EQ(0, ::kill(child, SIGKILL));
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ('y', answer);
}

}  // namespace

TEST_F(UserLockTest, ALockOfAKilledRequestIsRemovedAfterHalfAnHour) {
    tree.writeIni("[LOG]\nLOG_LEVEL=WARN\nFILE_PATH=web.log\n");
    Logger::resetForTesting();
    Logger::configure(tree.product("bin/loomsync.ini"), "loomway.exe");

    ASSERT_NO_FATAL_FAILURE(killWhileHolding(service, 5));
    ASSERT_EQ(std::vector<std::string>{"A"}, listDirectory(lockDir(5)));

    // A fresh lock of a request that may still be running is respected.
    EXPECT_FALSE(service.lock(5, UserService::HOLDER_WEB));
    ASSERT_NO_FATAL_FAILURE(ageBy(lockDir(5), 29 * 60));
    EXPECT_FALSE(service.lock(5, UserService::HOLDER_WEB));
    EXPECT_EQ(std::string::npos, testsupport::readFile(tree.product("bin/web.log")).find("5.lock"));

    // Past half an hour it was left by a killed request: removed with a warning, then taken.
    ASSERT_NO_FATAL_FAILURE(ageBy(lockDir(5), 2 * 60));
    {
        UserLockGuard guard(service, 5);
        EXPECT_TRUE(guard.tryLock());
        EXPECT_EQ(std::vector<std::string>{"A"}, listDirectory(lockDir(5)));
        struct stat info;
        ASSERT_EQ(0, ::stat(lockDir(5).c_str(), &info));
        EXPECT_LT(::time(nullptr) - info.st_mtime, 60);  // the new lock, not the old one
    }
    EXPECT_FALSE(service.isLocked(5));
    EXPECT_EQ(std::vector<std::string>{}, listDirectory(tree.product("data/users")));
    const std::string log = testsupport::readFile(tree.product("bin/web.log"));
    EXPECT_NE(std::string::npos, log.find("[W][loomway.exe] - ")) << log;
    EXPECT_NE(std::string::npos, log.find("5.lock")) << log;
    Logger::resetForTesting();
}

TEST_F(UserLockTest, TheSynchronisationServicesLockIsNeverRemovedHowEverOld) {
    const std::vector<std::vector<std::string>> layouts = {{"B"}, {"A", "B"}, {}};
    for (const std::vector<std::string>& inside : layouts) {
        makeLock(6, inside);
        ASSERT_NO_FATAL_FAILURE(ageBy(lockDir(6), 24 * 60 * 60));
        EXPECT_FALSE(service.lock(6, UserService::HOLDER_WEB)) << inside.size();
        EXPECT_EQ(inside, listDirectory(lockDir(6)));
        EXPECT_EQ(100, service.unlock(6, UserService::HOLDER_ANY));
    }
}

namespace {

// A request in a child process that takes user `id`'s lock as the web program and stops at
// each step of the removal of an abandoned lock until the test lets it go on. It reports each
// step, then "taken" or "refused", one line each.
class HeldRequest {
public:
    HeldRequest(UserService& service, int id) {
        int steps[2], go[2];
        if (::pipe(steps) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe");
        std::fflush(nullptr);
        _pid = ::fork();
        if (_pid == 0) {
            ::close(steps[0]);
            ::close(go[1]);
            const int out = steps[1], in = go[0];
            UserService::setLockStepHookForTesting([out, in](const std::string& step) {
                const std::string line = step + "\n";
                char byte;
                if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
                    ::read(in, &byte, 1) != 1) {
                    ::_exit(3);
                }
            });
            const std::string answer = service.lock(id, UserService::HOLDER_WEB) ? "taken\n" : "refused\n";
            ::_exit(::write(out, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 4);
        }
        ::close(steps[1]);
        ::close(go[0]);
        _steps = steps[0];
        _go = go[1];
    }
    ~HeldRequest() {
        ::close(_steps);
        ::close(_go);
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
    }

    // The next line the request reports; empty when it ended.
    std::string next() {
        std::string line;
        char c;
        while (::read(_steps, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Lets the request go on from the step it reported, and answers what it reports next.
    std::string proceed() {
        const char byte = 'g';
        if (::write(_go, &byte, 1) != 1) return std::string();
        return next();
    }
    // Lets the request run through: its answer.
    std::string finish(std::string step) {
        while (step != "taken" && step != "refused" && !step.empty()) step = proceed();
        return step;
    }
    void kill() {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

private:
    pid_t _pid = -1;
    int _steps = -1;
    int _go = -1;
};

// Whether a request in another process can take user `id` now (it keeps the lock it took).
bool anotherRequestTakes(UserService& service, int id) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(service.lock(id, UserService::HOLDER_WEB) ? 10 : 11);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 10;
}

}  // namespace

TEST_F(UserLockTest, TwoRequestsThatFindOneAbandonedLockNeverHoldTheUserTogether) {
    makeLock(5, {"A"});
    ASSERT_NO_FATAL_FAILURE(ageBy(lockDir(5), 31 * 60));
    // The second request has found the abandoned lock, and waits.
    HeldRequest second(service, 5);
    ASSERT_EQ("abandoned lock found", second.next());
    // The first one removes it and takes the user.
    HeldRequest first(service, 5);
    ASSERT_EQ("taken", first.finish(first.next()));
    testsupport::writeFile(lockDir(5) + "/A/first", "");  // marks the first request's lock

    // The second goes on: at every step the first request's lock stands and nobody else can
    // take the user, and in the end the second is refused.
    std::string step = second.proceed();
    for (int steps = 0; step != "taken" && step != "refused" && !step.empty() && steps < 10; ++steps) {
        SCOPED_TRACE("the second request at: " + step);
        EXPECT_TRUE(exists(lockDir(5) + "/A/first"));
        EXPECT_FALSE(anotherRequestTakes(service, 5));
        step = second.proceed();
    }
    EXPECT_EQ("refused", step);
    EXPECT_TRUE(exists(lockDir(5) + "/A/first"));
    EXPECT_EQ(std::vector<std::string>{"5.lock"}, listDirectory(tree.product("data/users")));
}

TEST_F(UserLockTest, WhileOneRequestRemovesAnAbandonedLockAnotherIsRefused) {
    makeLock(5, {"A"});
    ASSERT_NO_FATAL_FAILURE(ageBy(lockDir(5), 31 * 60));
    HeldRequest remover(service, 5);
    ASSERT_EQ("abandoned lock found", remover.next());
    ASSERT_EQ("breaker taken", remover.proceed());
    HeldRequest other(service, 5);
    EXPECT_EQ("refused", other.finish(other.next()));
    EXPECT_EQ("taken", remover.finish(remover.proceed()));
    EXPECT_EQ(std::vector<std::string>{"A"}, listDirectory(lockDir(5)));
    EXPECT_EQ(std::vector<std::string>{"5.lock"}, listDirectory(tree.product("data/users")));
}

TEST_F(UserLockTest, ARemoverKilledAtAnyStepNeverKeepsTheUserLocked) {
    for (const char* killedAt : {"abandoned lock found", "breaker taken", "lock moved aside"}) {
        SCOPED_TRACE(std::string("killed at: ") + killedAt);
        makeLock(5, {"A"});
        ASSERT_NO_FATAL_FAILURE(ageBy(lockDir(5), 31 * 60));
        {
            HeldRequest remover(service, 5);
            std::string step = remover.next();
            while (step != killedAt && !step.empty()) step = remover.proceed();
            ASSERT_EQ(std::string(killedAt), step);
            remover.kill();
        }
        // The next request takes the user.
        EXPECT_TRUE(service.lock(5, UserService::HOLDER_WEB));
        EXPECT_EQ(std::vector<std::string>{"A"}, listDirectory(lockDir(5)));
        EXPECT_EQ(100, service.unlock(5, UserService::HOLDER_WEB));
        boost::filesystem::remove_all(tree.product("data/users"));
    }
}
