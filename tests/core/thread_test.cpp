/*
 * Checks threads that run a function to an integer result, and a mutex its owner may lock again,
 * using real concurrency. Gated workers receive a pointer to a struct owned by the test, block on
 * a gate inside it, then record progress in atomics and return a number. The test can therefore
 * inspect a running thread while the gate is shut, open it, and compare the outcome. Waiting for
 * the thread, or releasing its last reference from outside, keeps that struct alive until the
 * worker is through with it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/mutex.h"
#include "core/thread.h"

using Orvane::Mutex;
using Orvane::Thread;

namespace
{
    // A one-shot gate the test opens; workers block on it instead of sleeping.
    struct Gate
    {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;

        void Open()
        {
            {
                // The flag changes under the lock. Otherwise a worker could test it, miss the
                // notification before going to sleep, and block for good.
                std::lock_guard<std::mutex> guard(lock);
                open = true;
            }
            opened.notify_all();
        }

        void Pass()
        {
            std::unique_lock<std::mutex> guard(lock);
            // The predicate lets a worker that arrives after the opening pass at once, and sends a
            // spurious wakeup back to sleep.
            opened.wait(guard, [this] { return open; });
        }
    };

    struct GatedWork
    {
        Gate gate;
        std::atomic<bool> finished {false};
        int value = 0;
    };

    int RunGated(void* argument)
    {
        auto* work = static_cast<GatedWork*>(argument);
        work->gate.Pass();
        // Set before the return, so a thread seen as ended implies this is already true.
        work->finished = true;
        return work->value;
    }

    // Polls the state instead of calling Wait, so a test can see the end without relying on the
    // call it may be checking. The gate must be open first, or this spins forever.
    void WaitUntilEnded(Thread* thread)
    {
        while (thread->GetState() != 0) std::this_thread::yield();
    }
}

TEST(Thread, ReportsRunningUntilTheFunctionReturnsThenItsResult)
{
    GatedWork work;
    work.value = 7;
    Thread* thread = Thread::Create(RunGated, &work);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetClassName(), "Thread");
    EXPECT_EQ(thread->GetRefCount(), 1);
    // The shut gate keeps the function from returning, so state 1 and result 0 don't depend on
    // scheduling.
    EXPECT_EQ(thread->GetState(), 1);
    EXPECT_EQ(thread->GetResult(), 0);

    work.gate.Open();
    WaitUntilEnded(thread);
    EXPECT_TRUE(work.finished);
    EXPECT_EQ(thread->GetResult(), 7);
    // Waiting on an ended thread must return at once, the second time too, and leave the state and
    // result as they were.
    thread->Wait();
    thread->Wait();
    EXPECT_EQ(thread->GetState(), 0);
    EXPECT_EQ(thread->GetResult(), 7);
    thread->Release();
}

TEST(Thread, WaitBlocksUntilTheEnd)
{
    GatedWork work;
    work.value = -3;
    Thread* thread = Thread::Create(RunGated, &work);
    ASSERT_NE(thread, nullptr);
    std::thread opener([&] { work.gate.Open(); });
    thread->Wait();
    EXPECT_TRUE(work.finished);
    EXPECT_EQ(thread->GetState(), 0);
    EXPECT_EQ(thread->GetResult(), -3);
    // The opener uses the gate in work, and destroying a joinable std::thread terminates the
    // program, so it is joined before either goes out of scope.
    opener.join();
    thread->Release();
}

TEST(Thread, DestroyingARunningThreadWaitsForItsFunction)
{
    GatedWork work;
    Thread* thread = Thread::Create(RunGated, &work);
    ASSERT_NE(thread, nullptr);
    std::thread opener([&] { work.gate.Open(); });
    // Create hands over one reference, so this drops the last one while the function may still be
    // blocked. It must not return until the function has, since the worker uses work on this
    // stack.
    thread->Release();
    EXPECT_TRUE(work.finished);
    opener.join();
}

TEST(Thread, ManyThreadsKeepTheirOwnResults)
{
    // Sized once and never grown, so the pointers given to the workers stay valid.
    std::vector<GatedWork> works(16);
    std::vector<Thread*> threads;
    for (size_t i = 0; i < works.size(); ++i)
    {
        works[i].value = int(i) * 11;
        threads.push_back(Thread::Create(RunGated, &works[i]));
        ASSERT_NE(threads.back(), nullptr);
    }
    // No gate opens until the last thread exists, so the sixteen functions overlap. Number 3 must
    // still give 33, whatever order they end in.
    for (GatedWork& work : works) work.gate.Open();
    for (size_t i = 0; i < threads.size(); ++i)
    {
        threads[i]->Wait();
        EXPECT_EQ(threads[i]->GetResult(), int(i) * 11);
        threads[i]->Release();
    }
}

TEST(Thread, NoFunctionGivesNull)
{
    EXPECT_EQ(Thread::Create(nullptr, nullptr), nullptr);
}

namespace
{
    struct SelfWork
    {
        Gate gate;
        Thread* self = nullptr;
        bool release = false;
        std::atomic<bool> done {false};
    };

    // Waits for or releases the thread it runs on, as release selects. A wait that really blocked
    // here could never end, because the function could not return.
    int WaitOnSelf(void* argument)
    {
        auto* work = static_cast<SelfWork*>(argument);
        work->gate.Pass();
        if (work->release)
            work->self->Release();
        else
            work->self->Wait();
        // Last use of work: once the test sees this, it may let the struct go out of scope.
        work->done = true;
        return 5;
    }
}

TEST(Thread, AFunctionMayWaitForItsOwnThread)
{
    SelfWork work;
    Thread* thread = Thread::Create(WaitOnSelf, &work);
    ASSERT_NE(thread, nullptr);
    // The worker may already be running when Create returns. The gate holds it until self is set,
    // and the gate's mutex makes the write visible to it.
    work.self = thread;
    work.gate.Open();
    WaitUntilEnded(thread);
    EXPECT_EQ(thread->GetResult(), 5);
    thread->Release();
}

namespace
{
    struct SelfWaitThenWork
    {
        Gate start;
        Gate finish;
        Thread* self = nullptr;
        std::atomic<bool> selfwaited {false};
        std::atomic<bool> done {false};
    };

    // Passes the first gate once self is set, waits on itself, then stays alive at the second gate
    // so that the test can wait from outside.
    int WaitOnSelfThenWork(void* argument)
    {
        auto* work = static_cast<SelfWaitThenWork*>(argument);
        work->start.Pass();
        work->self->Wait();
        work->selfwaited = true;
        work->finish.Pass();
        work->done = true;
        return 9;
    }
}

TEST(Thread, WaitStillBlocksAfterTheFunctionWaitedForItsOwnThread)
{
    SelfWaitThenWork work;
    Thread* thread = Thread::Create(WaitOnSelfThenWork, &work);
    ASSERT_NE(thread, nullptr);
    work.self = thread;
    work.start.Open();
    while (!work.selfwaited) std::this_thread::yield();
    // Opened a while after the wait below has begun; the pause only gives a
    // wait that returns too early the time to show it.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        work.finish.Open();
    });
    // If the function's wait on itself had counted as the real one, this would return with the
    // finish gate still shut and done false.
    thread->Wait();
    EXPECT_TRUE(work.done);
    EXPECT_EQ(thread->GetState(), 0);
    EXPECT_EQ(thread->GetResult(), 9);
    opener.join();
    thread->Release();
}

TEST(Thread, AFunctionMayReleaseItsOwnThread)
{
    SelfWork work;
    work.release = true;
    Thread* thread = Thread::Create(WaitOnSelf, &work);
    ASSERT_NE(thread, nullptr);
    work.self = thread;
    // From here on the worker may drop the only reference, so the test must not touch thread
    // again.
    work.gate.Open();
    // Nothing is left to join; the sanitizers report any use after the release.
    while (!work.done) std::this_thread::yield();
}

namespace
{
    struct Counter
    {
        Mutex* mutex = nullptr;
        long value = 0;
    };

    int CountUp(void* argument)
    {
        auto* counter = static_cast<Counter*>(argument);
        for (int i = 0; i < 20000; ++i)
        {
            counter->mutex->Lock();
            counter->mutex->Lock();  // the owner may lock again
            // Reading and writing in separate steps means two threads inside at once could lose an
            // increment, which the final total would show.
            long read = counter->value;
            counter->value = read + 1;
            counter->mutex->Unlock();
            counter->mutex->Unlock();
        }
        return 0;
    }
}

TEST(Mutex, SerialisesThreadsAndIsRecursive)
{
    Counter counter;
    counter.mutex = Mutex::Create();
    EXPECT_EQ(counter.mutex->GetClassName(), "Mutex");
    EXPECT_EQ(counter.mutex->GetRefCount(), 1);
    std::vector<Thread*> threads;
    for (int i = 0; i < 4; ++i) threads.push_back(Thread::Create(CountUp, &counter));
    for (Thread* thread : threads)
    {
        ASSERT_NE(thread, nullptr);
        // Releasing the last reference waits for the function, so after this loop the counter can
        // be read without the lock. Four threads of 20000 rounds give 80000.
        thread->Release();
    }
    EXPECT_EQ(counter.value, 4 * 20000);
    counter.mutex->Release();
}

TEST(Mutex, AnotherThreadGetsInOnlyAfterTheLastUnlock)
{
    Mutex* mutex = Mutex::Create();
    std::atomic<bool> entered {false};
    mutex->Lock();
    mutex->Lock();
    std::thread other([&] {
        mutex->Lock();
        entered = true;
        mutex->Unlock();
    });
    mutex->Unlock();
    // Holds whether or not the other thread has reached its Lock yet, because one of the two locks
    // is still in place.
    EXPECT_FALSE(entered);  // still held once by this thread
    mutex->Unlock();
    other.join();
    EXPECT_TRUE(entered);
    mutex->Release();
}
