// Several web-program processes at once, and a process playing the synchronisation service:
// users are registered exactly once, sessions are neither lost nor doubled, read-modify-writes
// of a users row lose no update, and a user's lock has exactly one holder at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/db/AbstractBaseDAO.h"
#include "foundation/db/Session.h"
#include "foundation/platform/Pause.h"
#include "foundation/service/SessionService.h"
#include "foundation/service/UserService.h"
#include "tests/service/UserServiceTestSupport.h"

namespace {

using Norvane::DB::Session;
using Norvane::DB::Users;
using Norvane::Service::SessionService;
using Norvane::Service::UserLockGuard;
using Norvane::Service::UserService;

constexpr int kWebProcesses = 6;
constexpr int kRounds = 25;
constexpr int kGroupwareUsers = 8;  // every process registers the same groupware users
constexpr int kSharedUser = 1;      // users id whose lock everyone competes for
constexpr int kSyncHeldUser = 2;    // users id whose lock the synchronisation service holds throughout

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Pauses of the database retry since the current operation began (see beginOperation).
int& pausesOfOperation() {
    static int pauses = 0;
    return pauses;
}
void beginOperation() { pausesOfOperation() = 0; }

// Runs `body` in a child process after the start barrier; exit 0 when it returned, 1 when it
// threw (the reason on stderr).
template <class Body>
pid_t spawn(int ready[2], int go[2], const char* name, Body body) {
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    ::close(ready[0]);
    ::close(go[1]);
    int code = 0;
    try {
        // A shortened pause; an operation that waits out half the retry limit fails the test.
        Norvane::Platform::ScopedPauseFunction pause([](unsigned long) {
            if (++pausesOfOperation() > Norvane::DB::AbstractBaseDAO::kMaxAttempts / 2) {
                throw std::runtime_error("an operation waited out half the retry limit");
            }
            Norvane::Platform::sleepFor(5);
        });
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 0) {  // EOF: go
            fail("barrier");
        }
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s (pid %d): %s\n", name, static_cast<int>(::getpid()), e.what());
        code = 1;
    } catch (...) {
        std::fprintf(stderr, "%s (pid %d): unknown exception\n", name, static_cast<int>(::getpid()));
        code = 1;
    }
    ::_exit(code);
}

int exitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Holds the user as `holder` for a moment: a marker file made with O_EXCL proves that nobody
// else holds the user at the same time. Answers whether the lock was taken.
bool holdBriefly(UserService& service, int usersId, int holder, const std::string& marker) {
    UserLockGuard guard(service, usersId, holder);
    if (!guard.tryLock()) {
        return false;
    }
    const int fd = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) {
        fail("two holders of one user lock at once");
    }
    ::close(fd);
    Norvane::Platform::sleepFor(1);
    ::unlink(marker.c_str());
    const int answer = guard.release();
    if (answer != UserService::UNLOCK_REMOVED) {
        fail("unlock of a held lock answered " + std::to_string(answer));
    }
    return true;
}

TEST(MultiProcess, WebProcessesAndTheSynchronisationServiceShareUsersSessionsAndLocks) {
    storagetest::InstallTree tree;
    const std::string marker = tree.product("holder.marker");
    const std::string counts = tree.product("acquired");
    {
        // The synchronisation service holds user 2 for the whole run.
        UserService sync;
        ASSERT_TRUE(sync.lock(kSyncHeldUser, UserService::HOLDER_SYNC));
    }

    int ready[2];
    int go[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(go));
    std::vector<pid_t> children;
    for (int process = 0; process < kWebProcesses; ++process) {
        children.push_back(spawn(ready, go, "web process", [&, process] {
            UserService users;
            SessionService sessions;
            int acquired = 0;
            for (int round = 0; round < kRounds; ++round) {
                // Registering: every process brings in the same groupware users.
                const int vel = 1 + (round + process) % kGroupwareUsers;
                beginOperation();
                boost::shared_ptr<Users> row = users.registerUsers(vel, 0);
                if (row->getId() < 1 || row->getVelUserId() != vel) {
                    fail("registered row not found");
                }
                // A read-modify-write of the counter kept in the shared user's trigger column.
                beginOperation();
                const int counterId = users.registerUsers(1, 0)->getId();
                beginOperation();
                users.updateUsers(counterId, [](Users& u) {
                    u.setTrigger(u.getTrigger() + 1);
                    return true;
                });

                // A session of this process and round.
                Session session;
                session.setUsersId(row->getId());
                session.generateSessionId();
                session.setContent("owner", std::to_string(process) + "/" + std::to_string(round));
                beginOperation();
                sessions.save(session);

                // The shared lock: at most one holder, never stuck.
                beginOperation();
                if (holdBriefly(users, kSharedUser, UserService::HOLDER_WEB, marker)) {
                    ++acquired;
                }
                // The synchronisation service's lock is refused and never removed.
                UserLockGuard refused(users, kSyncHeldUser);
                if (refused.tryLock()) {
                    fail("took a lock that the synchronisation service holds");
                }
                if (users.unlock(kSyncHeldUser, UserService::HOLDER_WEB) != UserService::UNLOCK_OTHER_HOLDER) {
                    fail("unlock as holder 10 did not answer 102 for the service's lock");
                }
            }
            testsupport::writeFile(counts + "." + std::to_string(process), std::to_string(acquired));
        }));
    }
    // The synchronisation service also takes the shared user now and then, as holder 20.
    children.push_back(spawn(ready, go, "synchronisation service", [&] {
        UserService users;
        for (int round = 0; round < kRounds * 2; ++round) {
            holdBriefly(users, kSharedUser, UserService::HOLDER_SYNC, marker);
            Norvane::Platform::sleepFor(1);
        }
    }));

    ::close(ready[1]);
    ::close(go[0]);
    for (std::size_t i = 0; i < children.size(); ++i) {
        char byte;
        ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    }
    const auto started = std::chrono::steady_clock::now();
    ::close(go[1]);  // everyone starts at once
    ::close(ready[0]);
    for (pid_t child : children) {
        EXPECT_EQ(0, exitCode(child)) << "a process failed (its reason is on stderr)";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));

    // Each groupware user exactly once.
    const std::string usersDb = tree.product("data/users/users");
    EXPECT_EQ(std::vector<std::string>{std::to_string(kGroupwareUsers)},
              storagetest::rows(usersDb, "SELECT count(*) FROM users"));
    EXPECT_EQ(std::vector<std::string>{std::to_string(kGroupwareUsers)},
              storagetest::rows(usersDb, "SELECT count(DISTINCT vel_user_id) FROM users"));
    // No read-modify-write was lost.
    EXPECT_EQ(std::vector<std::string>{std::to_string(kWebProcesses * kRounds)},
              storagetest::rows(usersDb, "SELECT trigger FROM users WHERE vel_user_id=1"));

    // Every session once, each with its own id and contents.
    const std::string sessionDb = tree.product("data/users/session");
    EXPECT_EQ(std::vector<std::string>{std::to_string(kWebProcesses * kRounds)},
              storagetest::rows(sessionDb, "SELECT count(*) FROM session"));
    EXPECT_EQ(std::vector<std::string>{std::to_string(kWebProcesses * kRounds)},
              storagetest::rows(sessionDb, "SELECT count(DISTINCT session_id) FROM session"));
    EXPECT_EQ(std::vector<std::string>{std::to_string(kWebProcesses * kRounds)},
              storagetest::rows(sessionDb, "SELECT count(DISTINCT contents) FROM session"));

    // The shared lock was really contended for and is free at the end; the service's lock stands.
    int acquired = 0;
    for (int process = 0; process < kWebProcesses; ++process) {
        acquired += std::atoi(testsupport::readFile(counts + "." + std::to_string(process)).c_str());
    }
    EXPECT_GT(acquired, 0);
    UserService check;
    EXPECT_FALSE(check.isLocked(kSharedUser));
    EXPECT_FALSE(userservicetest::exists(marker));
    EXPECT_EQ(std::vector<std::string>{"B"}, userservicetest::listDirectory(UserService::lockPath(kSyncHeldUser)));
    EXPECT_EQ(100, check.unlock(kSyncHeldUser, UserService::HOLDER_SYNC));
}

TEST(MultiProcess, OfProcessesLockingAtTheSameMomentExactlyOneWins) {
    storagetest::InstallTree tree;
    constexpr int kProcesses = 8;
    const std::string results = tree.product("won");
    int ready[2];
    int go[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(go));
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        children.push_back(spawn(ready, go, "locker", [&, process] {
            UserService users;
            if (users.lock(5, UserService::HOLDER_WEB)) {
                testsupport::writeFile(results + "." + std::to_string(process), "won");
            }
        }));
    }
    ::close(ready[1]);
    ::close(go[0]);
    for (int i = 0; i < kProcesses; ++i) {
        char byte;
        ASSERT_EQ(1, ::read(ready[0], &byte, 1));
    }
    ::close(go[1]);
    ::close(ready[0]);
    for (pid_t child : children) {
        EXPECT_EQ(0, exitCode(child));
    }
    int winners = 0;
    for (int process = 0; process < kProcesses; ++process) {
        winners += userservicetest::exists(results + "." + std::to_string(process)) ? 1 : 0;
    }
    EXPECT_EQ(1, winners);
    EXPECT_EQ(std::vector<std::string>{"A"}, userservicetest::listDirectory(UserService::lockPath(5)));
}

}  // namespace
