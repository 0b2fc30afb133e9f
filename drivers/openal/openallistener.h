#pragma once

#include "sound/listener.h"

namespace Orvane
{
    class OpenALSoundDriver;

    // Pushes the listener's pose to OpenAL whenever its matrix changes.
    class OpenALListener : public Listener
    {
    public:
        explicit OpenALListener(OpenALSoundDriver* driver);

        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void UpdateFollowers() override;
    };
}
