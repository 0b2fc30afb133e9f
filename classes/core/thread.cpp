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
        int value = entry(argument);
        // The result is complete before anyone can see the state drop to 0.
        shared->mutex->Lock();
        shared->result = value;
        shared->state = 0;
        shared->mutex->Unlock();
    }

    Thread::Thread() : shared(std::make_shared<Shared>()) {}

    Thread::~Thread() { Wait(); }

    std::string Thread::GetClassName() { return "Thread"; }

    void Thread::Wait()
    {
        std::lock_guard<std::mutex> guard(joinlock);
        if (!handle.joinable()) return;
        if (handle.get_id() == std::this_thread::get_id())
        {
            // Called from the thread's own function: it cannot wait for itself.
            // Let it run on; the state drops to 0 when the function returns.
            handle.detach();
            return;
        }
        handle.join();
        shared->mutex->Lock();
        shared->state = 0;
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
