/*
 * Keeps the one current driver, starts it on demand through the registered factory, and lends the
 * channels of its pool. The first allocation fills the pool, and each channel's available flag
 * says whether it can be lent. When a driver ends, its sources are stopped and let go before the
 * channels they may hold are released.
 */
#include "sound/sounddriver.h"

#include <vector>

#include "sound/channel.h"
#include "sound/source.h"

namespace Orvane
{
    namespace
    {
        SoundDriver* current = nullptr;
        SoundDriver::Factory factory = nullptr;
    }

    SoundDriver::SoundDriver() = default;

    SoundDriver::~SoundDriver()
    {
        // Finds nothing left to do when a backend's destructor has already called it, as both
        // lists are then empty.
        ReleaseSourcesAndChannels();
        if (current == this) current = nullptr;
    }

    SoundDriver* SoundDriver::GetCurrent()
    {
        if (current != nullptr) return current;
        if (factory == nullptr) return nullptr;
        current = factory();
        return current;
    }

    SoundDriver* SoundDriver::Peek() { return current; }

    void SoundDriver::SetCurrent(SoundDriver* driver)
    {
        if (driver == nullptr || driver == current) return;
        if (current != nullptr) current->Suspend();
        current = driver;
        driver->Resume();
    }

    void SoundDriver::SetFactory(Factory function) { factory = function; }

    SoundDriver::Factory SoundDriver::GetFactory() { return factory; }

    Channel* SoundDriver::AllocateChannel()
    {
        if (channels.empty())
        {
            int count = GetMaxChannels();
            for (int i = 0; i < count; ++i) channels.push_back(CreateChannel());
        }
        for (Channel* channel : channels)
        {
            // A channel that could not be made stays in the pool as a null slot and is passed
            // over.
            if (channel == nullptr || !channel->available) continue;
            channel->available = false;
            activechannels++;
            return channel;
        }
        return nullptr;
    }

    int SoundDriver::CountActiveChannels() { return activechannels; }

    void SoundDriver::ReleaseSourcesAndChannels()
    {
        // Each release may take the source out of the list: walk a copy.
        std::vector<Source*> listed(sources.begin(), sources.end());
        for (Source* source : listed)
        {
            source->Stop();
            if (source->autorelease && source->entity == nullptr)
            {
                source->Release();
                continue;
            }
            // Clears the source's driver, so its destructor will not erase itself from the list
            // emptied below.
            source->Detach();
        }
        sources.clear();
        for (Channel* channel : channels)
        {
            if (channel != nullptr) channel->Release();
        }
        channels.clear();
        activechannels = 0;
    }
}
