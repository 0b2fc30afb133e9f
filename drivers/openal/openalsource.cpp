#include "drivers/openal/openalsource.h"

#include <cmath>

#include <AL/al.h>

#include "drivers/openal/openalchannel.h"
#include "drivers/openal/openalsounddriver.h"
#include "scene/entity.h"
#include "sound/sound.h"

namespace Orvane
{
    namespace
    {
        // Values OpenAL would refuse with an error never reach it.
        float NonNegative(float value) { return value >= 0.0f ? value : 0.0f; }

        bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
    }

    OpenALSource::OpenALSource(OpenALSoundDriver* owner) : Source(owner) {}

    OpenALSource::~OpenALSource()
    {
        Check();
        Stop();
        if (sound != nullptr) sound->Release();
        sound = nullptr;
        Check();
        // Only a script that gave up a reference it did not own gets here
        // while still listed; the entity must not keep the dead pointer.
        if (entity != nullptr) entity->ForgetEmittedSound(this);
    }

    void OpenALSource::Check()
    {
        if (driver == nullptr) return;
        static_cast<OpenALSoundDriver*>(driver)->Activate();
        OpenALSoundDriver::CheckError();
    }

    OpenALChannel* OpenALSource::Voice()
    {
        if (channel == nullptr || driver == nullptr) return nullptr;
        static_cast<OpenALSoundDriver*>(driver)->Activate();
        return static_cast<OpenALChannel*>(channel);
    }

    bool OpenALSource::BeyondRange() const
    {
        return range > 0.0f && driver != nullptr && position.DistanceToPoint(driver->listenerposition) > range;
    }

    bool OpenALSource::Start()
    {
        if (channel == nullptr) channel = driver->AllocateChannel();
        OpenALChannel* voice = Voice();
        if (voice == nullptr) return false;
        voice->Bind(this);
        alSourcePlay(voice->sourceid);
        Check();
        return true;
    }

    void OpenALSource::ReturnChannel()
    {
        if (channel == nullptr) return;
        channel->Free();
        channel = nullptr;
    }

    void OpenALSource::SetOffset(float seconds)
    {
        OpenALChannel* voice = Voice();
        if (voice == nullptr || sound == nullptr) return;
        if (!(seconds >= 0.0f) || seconds >= sound->GetLength()) return;
        alSourcef(voice->sourceid, AL_SEC_OFFSET, seconds);
        Check();
    }

    void OpenALSource::SetTime(float seconds) { SetOffset(seconds); }

    float OpenALSource::GetTime()
    {
        if (state == Paused) return time;
        if (state != Playing) return 0.0f;
        OpenALChannel* voice = Voice();
        if (voice == nullptr) return 0.0f;
        float seconds = 0.0f;
        alGetSourcef(voice->sourceid, AL_SEC_OFFSET, &seconds);
        return seconds;
    }

    void OpenALSource::Play()
    {
        if (!Playable()) return;
        state = Playing;
        if (BeyondRange()) return;
        Start();
    }

    void OpenALSource::Cue()
    {
        if (sound == nullptr) return;
        state = Playing;
    }

    void OpenALSource::Pause()
    {
        time = GetTime();
        state = Paused;
        ReturnChannel();
        Check();
    }

    void OpenALSource::Resume()
    {
        if (!Playable() || state != Paused) return;
        state = Playing;
        if (BeyondRange()) return;
        if (Start()) SetOffset(time);
    }

    void OpenALSource::Stop()
    {
        state = Stopped;
        ReturnChannel();
        time = 0.0f;
    }

    void OpenALSource::SetDirection(const Vec3& direction) {}

    void OpenALSource::SetConeAngles(float inner, float outer) { coneangles = Vec2(inner, outer); }

    void OpenALSource::SetSound(Sound* newsound)
    {
        if (newsound == sound) return;
        // The voice plays on with the old sound; the new one is bound at the
        // next start. Only when this source holds the old sound's last
        // reference does the voice let go first: OpenAL refuses to delete a
        // buffer a voice still holds, and that refusal is fatal. The source
        // stays Playing, so the next Update starts the new sound.
        if (sound != nullptr && sound->GetRefCount() == 1) ReturnChannel();
        if (sound != nullptr) sound->Release();
        sound = newsound;
        if (sound != nullptr) sound->AddRef();
    }

    int OpenALSource::GetState() { return state; }

    void OpenALSource::SetVolume(float value)
    {
        volume = NonNegative(value);
        OpenALChannel* voice = Voice();
        if (voice == nullptr) return;
        alSourcef(voice->sourceid, AL_GAIN, volume);
        Check();
    }

    void OpenALSource::SetPitch(float value)
    {
        pitch = NonNegative(value);
        OpenALChannel* voice = Voice();
        if (voice == nullptr) return;
        alSourcef(voice->sourceid, AL_PITCH, pitch);
        Check();
    }

    void OpenALSource::SetVelocity(float velocity) {}

    void OpenALSource::SetRange(float value)
    {
        range = NonNegative(value);
        OpenALChannel* voice = Voice();
        if (voice == nullptr) return;
        voice->ApplyRange(range, position);
        Check();
    }

    void OpenALSource::SetLoopMode(bool mode)
    {
        loopmode = mode;
        OpenALChannel* voice = Voice();
        if (voice == nullptr) return;
        alSourcei(voice->sourceid, AL_LOOPING, mode ? AL_TRUE : AL_FALSE);
        Check();
    }

    void OpenALSource::SetPosition(const Vec3& value)
    {
        // A position OpenAL cannot place (infinite, not a number) is not taken.
        if (!Finite(value)) return;
        position = value;
        // A source without a range plays at the listener: its voice is bound
        // listener-relative at the origin, and a position would pan it.
        if (range <= 0.0f) return;
        OpenALChannel* voice = Voice();
        if (voice == nullptr) return;
        alSource3f(voice->sourceid, AL_POSITION, position.x, position.y, position.z);
        Check();
    }

    float OpenALSource::GetPitch()
    {
        OpenALChannel* voice = Voice();
        if (voice != nullptr) alGetSourcef(voice->sourceid, AL_PITCH, &pitch);
        return pitch;
    }

    float OpenALSource::GetVolume()
    {
        OpenALChannel* voice = Voice();
        if (voice != nullptr) alGetSourcef(voice->sourceid, AL_GAIN, &volume);
        return volume;
    }
}
