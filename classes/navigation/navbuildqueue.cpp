/*
 * Builds navigation tiles on worker threads and hands them back in the order they were pushed.
 * Push enters a tile in pending, from which the workers take their next job, and in handed, where
 * it stays until Take or Cancel returns it. One lock guards both lists, the running count and
 * closing; wake rouses the workers, done rouses whoever waits in Take or Drain. After Cancel the
 * threads are gone, so nothing may be pushed any more.
 */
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
            // There may be fewer threads than asked for, even none. The caller checks Threads()
            // before Push, since without a worker Take(true) and Drain would wait forever on a
            // pushed tile.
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
        // Counted under the same lock as the pop, so Drain cannot see a started tile as neither
        // pending nor running.
        ++running;
        return tile;
    }

    void NavBuildQueue::Finished(NavTile* tile)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            --running;
            for (Handed& entry : handed)
                if (entry.tile == tile) entry.built = true;
        }
        done.notify_all();
    }

    void NavBuildQueue::Push(NavTile* tile)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            pending.push_back(tile);
            handed.push_back(Handed{tile, false});
        }
        wake.notify_one();
    }

    int NavBuildQueue::Outstanding()
    {
        std::lock_guard<std::mutex> guard(lock);
        return int(handed.size());
    }

    NavTile* NavBuildQueue::Take(bool wait)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (wait) done.wait(guard, [this] { return handed.empty() || handed.front().built; });
        // If the second tile is built before the first, Take(false) still returns null until the
        // first is done.
        if (handed.empty() || !handed.front().built) return nullptr;
        NavTile* tile = handed.front().tile;
        handed.pop_front();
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
            pending.clear();
        }
        // Must come before handed is read: the loop below takes no lock and relies on the threads
        // having ended.
        Stop();
        // The running builds have ended with their threads: every tile not
        // taken back, started or not, goes back to the caller.
        for (const Handed& entry : handed) dropped.push_back(entry.tile);
        handed.clear();
    }

    void NavBuildQueue::Stop()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            // Set under the lock, so that a worker between its check and its sleep cannot miss the
            // wake.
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
