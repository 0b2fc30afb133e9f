#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "core/object.h"

namespace Orvane
{
    class Mutex;

    // Runs one function on a worker thread; the creator polls GetState or blocks
    // in Wait, and reads the function's result once the thread has ended.
    // Destroying a Thread waits for its function to return.
    class Thread : public Object
    {
    public:
        typedef int (*EntryFunction)(void* argument);

        // Null when the thread cannot be started.
        static Thread* Create(EntryFunction entry, void* argument);

        Thread();
        virtual ~Thread();

        std::string GetClassName() override;
        virtual void Wait();
        // 1 while the function runs, 0 once it has returned.
        virtual int GetState();
        // 0 while running, then the function's return value.
        virtual int GetResult();

    private:
        // What the worker writes. The worker keeps its own share, so a Thread
        // destroyed from inside its own function leaves nothing dangling.
        struct Shared
        {
            Mutex* mutex = nullptr;
            int result = 0;
            int state = 0;
            // The worker's id, set before the function starts, so that the
            // thread can tell a call from its own function.
            std::thread::id worker;
            Shared();
            ~Shared();
        };

        static void Run(std::shared_ptr<Shared> shared, EntryFunction entry, void* argument);
        bool CalledByOwnFunction();

        void* argument = nullptr;
        EntryFunction entry = nullptr;
        std::shared_ptr<Shared> shared;
        std::thread handle;
        std::mutex joinlock;
    };
}
