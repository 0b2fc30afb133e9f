#pragma once

#include <list>
#include <vector>

#include "core/driver.h"
#include "math/vec3.h"

namespace Orvane
{
    class Channel;
    class Listener;
    class Sound;
    class Source;

    // The device-independent face of sound output: the factory of listeners,
    // sounds and sources, the pool of hardware voices (channels) that sources
    // borrow while audible, and the per-frame playback update. One driver is
    // current; GetCurrent makes one through the factory the backend registers.
    class SoundDriver : public Driver
    {
    public:
        // Makes a new driver with its device open. Null means "no backend here".
        typedef SoundDriver* (*Factory)();

        SoundDriver();
        ~SoundDriver() override;

        // The current driver; the first call makes one through the factory
        // (without suspending or resuming anything). Without a registered
        // factory there is no driver and the answer is null.
        static SoundDriver* GetCurrent();
        // The current driver without starting one.
        static SoundDriver* Peek();
        // Suspends the old driver and resumes the new one. Null changes
        // nothing: the current driver is the engine's and stays.
        static void SetCurrent(SoundDriver* driver);
        static void SetFactory(Factory factory);
        static Factory GetFactory();

        // Silences every source that holds a channel; states stay as they are.
        virtual void Suspend() = 0;
        // Gives the playing sources channels again (from their beginning).
        virtual void Resume() = 0;
        virtual Listener* CreateListener() = 0;
        virtual int GetMaxChannels() = 0;
        virtual Channel* CreateChannel() = 0;
        // The first free channel of the pool (filled on first use); null when
        // every channel is handed out.
        virtual Channel* AllocateChannel();
        virtual Sound* CreateSound() = 0;
        virtual Source* CreateSource() = 0;
        // Restarts waiting sources, reclaims the channels of finished ones and
        // releases the finished sources nobody but the engine holds.
        virtual void Update() = 0;
        virtual int CountActiveChannels();

        // Every live source made while this driver was current, newest first.
        // Not owned: each source leaves the list when it dies.
        std::list<Source*> sources;
        // The pool; owned by the driver.
        std::vector<Channel*> channels;
        int activechannels = 0;
        // Where the listener last stood; the range tests of the sources use it.
        Vec3 listenerposition;

    protected:
        // Frees the pool and lets go of the sources still listed: the ones the
        // engine plays by itself are released, the others forget the driver.
        // Called by the backend while its device can still free voices.
        void ReleaseSourcesAndChannels();
    };
}
