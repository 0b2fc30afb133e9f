#pragma once

#include <AL/al.h>

#include "math/vec3.h"
#include "sound/channel.h"

namespace Orvane
{
    class OpenALSoundDriver;
    class Source;

    // A channel is one OpenAL source object, made once and reused.
    class OpenALChannel : public Channel
    {
    public:
        explicit OpenALChannel(OpenALSoundDriver* driver);
        ~OpenALChannel() override;

        std::string GetClassName() override;
        // Stops the voice, lets go of its buffer and returns to the pool.
        void Free() override;
        // Readies the voice for source (its sound, loop mode, range, position,
        // volume and pitch) without starting it. The source has a sound.
        virtual void Bind(Source* source);

        // Applies a source's range rule: positional within range, or played
        // at the listener.
        void ApplyRange(float range, const Vec3& position);

        ALuint sourceid = 0;
    };
}
