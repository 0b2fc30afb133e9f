#include "core/thread.h"

#include <system_error>

#include "core/mutex.h"

namespace Orvane
{
    Thread::Shared::Shared() : mutex(Mutex::Create()) {}

    Thread::Shared::~Shared() { mutex->Release(); }

    Thread* Thread::Create(EntryFunction entry, void* argument)
    {
        if (entry == nullptr) return nullptr;
        Thread* thread = new Thread();
        thread->shared->state = 1;
        thread->entry = entry;
        thread->argument = argument;
        try
        {
            thread->handle = std::thread(Run, thread->shared, entry, argument);
        }
        catch (const std::system_error&)
        {
            thread->shared->state = 0;
            thread->Release();
            return nullptr;
        }
        return thread;
    }

    void Thread::Run(std::shared_ptr<Shared> shared, EntryFunction entry, void* argument)
    {
        shared->mutex->Lock();
        shared->worker = std::this_thread::get_id();
        shared->mutex->Unlock();
        int value = entry(argument);
        // The result is complete before anyone can see the state drop to 0.
        shared->mutex->Lock();
        shared->result = value;
        shared->state = 0;
        shared->mutex->Unlock();
    }

    Thread::Thread() : shared(std::make_shared<Shared>()) {}

    Thread::~Thread()
    {
        if (CalledByOwnFunction())
        {
            // Destroyed from inside its own function, which cannot wait for
            // itself: it runs on, writing only to the share it keeps.
            std::lock_guard<std::mutex> guard(joinlock);
            if (handle.joinable()) handle.detach();
            return;
        }
        Wait();
    }

    std::string Thread::GetClassName() { return "Thread"; }

    bool Thread::CalledByOwnFunction()
    {
        shared->mutex->Lock();
        bool own = shared->worker == std::this_thread::get_id();
        shared->mutex->Unlock();
        return own;
    }

    void Thread::Wait()
    {
        // The thread's own function cannot wait for its end: it returns at
        // once and leaves the thread as it is, so that whoever else waits
        // still blocks until the function has returned. Asked before the
        // join lock, which another waiter holds for as long as it waits.
        if (CalledByOwnFunction()) return;
        std::lock_guard<std::mutex> guard(joinlock);
        if (!handle.joinable()) return;
        handle.join();
        shared->mutex->Lock();
        shared->state = 0;
        // A later thread may get the same id once this one is joined.
        shared->worker = std::thread::id();
        shared->mutex->Unlock();
    }

    int Thread::GetState()
    {
        shared->mutex->Lock();
        int value = shared->state;
        shared->mutex->Unlock();
        return value;
    }

    int Thread::GetResult()
    {
        shared->mutex->Lock();
        int value = shared->state != 0 ? 0 : shared->result;
        shared->mutex->Unlock();
        return value;
    }
}
