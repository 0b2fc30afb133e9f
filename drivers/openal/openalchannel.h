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
        // The same, except that the driver still counts the channel as active:
        // the way back of a voice that finished, left its range or was
        // suspended. The buffer is let go all the same, so that its sound can
        // be deleted while the idle voice waits for its next source.
        void Vacate();
        // Stops the voice when it holds buffer, which can then be deleted.
        // The channel stays with its source, whose next Update finds it done.
        void LetGo(ALuint buffer);
        // Readies the voice for source (its sound, loop mode, range, position,
        // volume and pitch) without starting it. The source has a sound.
        virtual void Bind(Source* source);

        // Applies a source's range rule: positional within range, or played
        // at the listener.
        void ApplyRange(float range, const Vec3& position);

        ALuint sourceid = 0;

    private:
        void Silence();
    };
}
