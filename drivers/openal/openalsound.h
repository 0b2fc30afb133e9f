#pragma once

#include <list>

#include <AL/al.h>

#include "sound/sound.h"

namespace Orvane
{
    class OpenALSoundDriver;

    // A sound with a copy of its samples in an OpenAL buffer.
    class OpenALSound : public Sound
    {
    public:
        explicit OpenALSound(OpenALSoundDriver* driver);
        ~OpenALSound() override;

        std::string GetClassName() override;
        bool Reload(int flags) override;
        // Frees the samples and starts over with a fresh buffer.
        void Reset() override;

        // The driver is going away: the buffer goes now, and the sound no
        // longer reaches a device.
        void Detach();

        ALuint bufferid = 0;

    protected:
        bool Upload() override;

    private:
        OpenALSoundDriver* GetDriver();
        // Deletes the buffer after stopping any voice that still plays it.
        void DeleteBuffer();
        std::list<OpenALSound*>::iterator listposition;
    };
}
