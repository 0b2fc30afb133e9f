#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace Orvane
{
    class NavTile;
    class Thread;

    // The build threads of one whole-mesh build: a few Threads that take
    // prepared tiles in the order given and run NavTile::Build on each. A
    // thread started per tile left its core idle between tiles (the new
    // thread waits for the scheduler, then the main thread waits to be woken
    // by its end); these go on to the next queued tile at once.
    //
    // Tiles handed over belong to the queue until Take gives them back built
    // or Cancel gives back those never started; the main thread leaves them
    // alone meanwhile and installs them itself.
    class NavBuildQueue
    {
    public:
        // Starts at most the count of threads; Threads() tells how many ran.
        explicit NavBuildQueue(int threads);
        NavBuildQueue(const NavBuildQueue&) = delete;
        NavBuildQueue& operator=(const NavBuildQueue&) = delete;
        // Cancels and ends every thread.
        ~NavBuildQueue();

        int Threads() const { return int(threads.size()); }
        // Queues a prepared tile for building.
        void Push(NavTile* tile);
        // The tiles handed over and not yet taken back.
        int Outstanding();
        // The earliest handed over tile once it is built (waited for with
        // wait); null when it is still building, or when nothing is
        // outstanding. Tiles come back in the order they were handed over,
        // however fast each thread ran, so that the mesh installs them
        // alike in every run.
        NavTile* Take(bool wait);
        // Waits until every tile handed over has been built.
        void Drain();
        // Drops the tiles not yet started (appended to dropped), waits for
        // the running builds and ends the threads; built tiles not yet taken
        // stay with the caller too (appended as well).
        void Cancel(std::vector<NavTile*>& dropped);

    private:
        static int Work(void* queue);
        // The next tile to build, or null once closing.
        NavTile* Next();
        void Finished(NavTile* tile);
        void Stop();

        std::mutex lock;
        std::condition_variable wake;   // a tile queued, or closing
        std::condition_variable done;   // a build finished
        struct Handed
        {
            NavTile* tile;
            bool built;
        };

        std::deque<NavTile*> pending;   // not started yet
        std::deque<Handed> handed;      // every tile not taken back, in the order handed over
        int running = 0;
        bool closing = false;
        std::vector<Thread*> threads;
    };
}
