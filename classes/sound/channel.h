#pragma once

#include "core/object.h"

namespace Orvane
{
    class SoundDriver;

    // One hardware voice of a sound driver's pool. Sources borrow a channel
    // while they are audible and give it back when they stop.
    class Channel : public Object
    {
    public:
        Channel() = default;
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;

        std::string GetClassName() override;

        // Back to the pool.
        virtual void Free();

        bool available = true;
        SoundDriver* driver = nullptr;
    };
}
