/*
 * Tests a clx mutex used through unique_lock, together with clx::system_error. Ownership is probed
 * from another thread with pthread_mutex_trylock on the native handle. The tests cover re-entry by
 * the owner, exclusion between threads, a waiter going on after release, and the text and errno
 * kept by system_error.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/Mutex.h"

namespace {

typedef clx::basic_mutex<-1> Mutex;
typedef clx::unique_lock<Mutex> Lock;

// Whether another thread could take the mutex right now (taken and given back at once).
bool freeForOtherThread(Mutex& m) {
    bool taken = false;
    // A fresh thread asks, because the owner's own trylock could succeed on a mutex it may
    // re-enter.
    std::thread other([&] {
        if (pthread_mutex_trylock(m.native_handle()) == 0) {
            taken = true;
            pthread_mutex_unlock(m.native_handle());
        }
    });
    other.join();
    return taken;
}

TEST(Mutex, OwnerMayTakeItAgainAndMustReleaseEveryLevel) {
    Mutex m;
    {
        Lock outer(m);
        EXPECT_FALSE(freeForOtherThread(m));
        {
            Lock inner(m);  // a service operation calling another: no deadlock
            EXPECT_FALSE(freeForOtherThread(m));
        }
        EXPECT_FALSE(freeForOtherThread(m));  // one level still held
    }
    EXPECT_TRUE(freeForOtherThread(m));  // the destructors gave back every level
}

TEST(Mutex, ExcludesOtherThreads) {
    Mutex m;
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    const int threads = 4;
    const int rounds = 500;
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            for (int r = 0; r < rounds; ++r) {
                Lock lock(m);
                // inside counts threads in the locked section; a nonzero count before this one
                // means two held it at once.
                if (inside.fetch_add(1) != 0) overlap = true;
                const long seen = counter;
                std::this_thread::yield();  // widen the window a missing lock would open
                counter = seen + 1;
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_FALSE(overlap.load());
    // 4 threads times 500 rounds; any lost update would leave fewer than 2000.
    EXPECT_EQ(counter, static_cast<long>(threads) * rounds);
}

TEST(Mutex, WaiterGoesOnWhenTheOwnerReleases) {
    Mutex m;
    std::atomic<bool> acquired{false};
    std::thread waiter;
    {
        Lock lock(m);
        waiter = std::thread([&] {
            Lock inner(m);
            acquired = true;
        });
        // The waiter has had 50 ms to block on the held mutex and must not have got in.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(acquired.load());
    }
    // The lock's scope has ended, so the waiter can take the mutex and join returns.
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

TEST(SystemError, CarriesTextAndErrno) {
    const clx::system_error e("CreateMutex", EAGAIN);
    // what() gives the text alone, while message() adds ": " and the strerror text for the code.
    EXPECT_STREQ(e.what(), "CreateMutex");
    EXPECT_EQ(e.code(), EAGAIN);
    EXPECT_EQ(std::string(e.message()), std::string("CreateMutex: ") + std::strerror(EAGAIN));

    const clx::system_error copy(e);
    EXPECT_STREQ(copy.what(), "CreateMutex");
    EXPECT_EQ(copy.code(), EAGAIN);
    EXPECT_STREQ(copy.message(), e.message());

    errno = ENOMEM;
    // With no code given, the constructor takes errno as it is at construction.
    const clx::system_error fromErrno("WaitForSingleObject");
    EXPECT_EQ(fromErrno.code(), ENOMEM);
}

}  // namespace
