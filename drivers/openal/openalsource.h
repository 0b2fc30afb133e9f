#pragma once

#include "sound/source.h"

namespace Orvane
{
    class OpenALChannel;
    class OpenALSoundDriver;

    // A source played through the OpenAL voices of its driver's pool.
    class OpenALSource : public Source
    {
    public:
        explicit OpenALSource(OpenALSoundDriver* driver);
        ~OpenALSource() override;

        void SetTime(float seconds) override;
        float GetTime() override;
        void Play() override;
        void Cue() override;
        void Pause() override;
        void Resume() override;
        void Stop() override;
        void SetDirection(const Vec3& direction) override;
        void SetConeAngles(float inner, float outer) override;
        void SetSound(Sound* sound) override;
        int GetState() override;
        void SetVolume(float volume) override;
        void SetPitch(float pitch) override;
        void SetVelocity(float velocity) override;
        void SetRange(float range) override;
        void SetLoopMode(bool mode) override;
        void SetPosition(const Vec3& position) override;
        float GetPitch() override;
        float GetVolume() override;

    private:
        // The bound voice, with the driver's context made current; null
        // without a channel.
        OpenALChannel* Voice();
        // Beyond a positive range from the listener (Play and Resume do not
        // spare looping sources; the driver's Update does).
        bool BeyondRange() const;
        // Takes a channel when it has none and starts the sound from its
        // beginning; false when no channel is free.
        bool Start();
        // OpenAL refuses offsets outside the sound: those are ignored.
        void SetOffset(float seconds);
        void ReturnChannel();
        // The error check, on the driver's context; nothing once the driver is gone.
        void Check();
    };
}
