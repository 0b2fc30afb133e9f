#include "navigation/navbuildqueue.h"

#include "core/thread.h"
#include "navigation/navtile.h"

namespace Orvane
{
    NavBuildQueue::NavBuildQueue(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            Thread* thread = Thread::Create(&NavBuildQueue::Work, this);
            if (thread == nullptr) break;
            threads.push_back(thread);
        }
    }

    NavBuildQueue::~NavBuildQueue()
    {
        std::vector<NavTile*> dropped;
        Cancel(dropped);
    }

    int NavBuildQueue::Work(void* queue)
    {
        NavBuildQueue* self = static_cast<NavBuildQueue*>(queue);
        while (NavTile* tile = self->Next())
        {
            tile->Build();
            self->Finished(tile);
        }
        return 0;
    }

    NavTile* NavBuildQueue::Next()
    {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait(guard, [this] { return closing || !pending.empty(); });
        if (closing) return nullptr;
        NavTile* tile = pending.front();
        pending.pop_front();
        ++running;
        return tile;
    }

    void NavBuildQueue::Finished(NavTile* tile)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            --running;
            finished.push_back(tile);
        }
        done.notify_one();
    }

    void NavBuildQueue::Push(NavTile* tile)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            pending.push_back(tile);
        }
        wake.notify_one();
    }

    int NavBuildQueue::Outstanding()
    {
        std::lock_guard<std::mutex> guard(lock);
        return int(pending.size() + finished.size()) + running;
    }

    NavTile* NavBuildQueue::Take(bool wait)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (wait)
            done.wait(guard, [this] { return !finished.empty() || (pending.empty() && running == 0); });
        if (finished.empty()) return nullptr;
        NavTile* tile = finished.front();
        finished.pop_front();
        return tile;
    }

    void NavBuildQueue::Drain()
    {
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [this] { return pending.empty() && running == 0; });
    }

    void NavBuildQueue::Cancel(std::vector<NavTile*>& dropped)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            dropped.insert(dropped.end(), pending.begin(), pending.end());
            pending.clear();
        }
        Stop();
        // The running builds have ended with their threads.
        dropped.insert(dropped.end(), finished.begin(), finished.end());
        finished.clear();
    }

    void NavBuildQueue::Stop()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            closing = true;
        }
        wake.notify_all();
        for (Thread* thread : threads)
        {
            thread->Wait();
            thread->Release();
        }
        threads.clear();
    }
}
