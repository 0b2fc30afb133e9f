/*
 * Runs one OpenAL source as a reusable voice: the driver's Update binds a sound source to it,
 * starts it, and hands it back through Vacate or Free once it ends. Both go through Silence, which
 * stops the voice and detaches its buffer. Source names belong to a context, so the owner's must
 * be current before the OpenAL calls here.
 */
#include "drivers/openal/openalchannel.h"

#include "drivers/openal/openalsound.h"
#include "drivers/openal/openalsounddriver.h"
#include "sound/source.h"

namespace Orvane
{
    OpenALChannel::OpenALChannel(OpenALSoundDriver* owner)
    {
        driver = owner;
        alGenSources(1, &sourceid);
        alSourcei(sourceid, AL_REFERENCE_DISTANCE, 0);
        alSourcef(sourceid, AL_ROLLOFF_FACTOR, 1.0f);
    }

    OpenALChannel::~OpenALChannel()
    {
        if (sourceid != 0)
        {
            static_cast<OpenALSoundDriver*>(driver)->Activate();
            alSourceStop(sourceid);
            alSourcei(sourceid, AL_BUFFER, 0);
            alDeleteSources(1, &sourceid);
        }
        sourceid = 0;
        OpenALSoundDriver::CheckError();
    }

    std::string OpenALChannel::GetClassName() { return "OpenALChannel"; }

    void OpenALChannel::Silence()
    {
        if (sourceid == 0) return;
        static_cast<OpenALSoundDriver*>(driver)->Activate();
        alSourceStop(sourceid);
        // A buffer still attached to a voice could not be deleted with its sound.
        alSourcei(sourceid, AL_BUFFER, 0);
        OpenALSoundDriver::CheckError();
    }

    void OpenALChannel::Free()
    {
        Silence();
        Channel::Free();
    }

    void OpenALChannel::Vacate()
    {
        Silence();
        available = true;
    }

    void OpenALChannel::LetGo(ALuint buffer)
    {
        if (sourceid == 0) return;
        // The caller has already made the driver's context current. An idle voice holds 0, which
        // matches no real buffer.
        ALint held = 0;
        alGetSourcei(sourceid, AL_BUFFER, &held);
        if (ALuint(held) == buffer) Silence();
    }

    void OpenALChannel::ApplyRange(float range, const Vec3& position)
    {
        // With the driver's linear distance model and reference distance 0, a mono sound's gain
        // falls as 1 - distance / range: at range 20, a voice 5 away plays at 0.75 of its volume.
        if (range > 0.0f)
        {
            alSourcef(sourceid, AL_ROLLOFF_FACTOR, 1.0f);
            alSourcef(sourceid, AL_MAX_DISTANCE, range);
            alSourcei(sourceid, AL_SOURCE_RELATIVE, AL_FALSE);
            alSource3f(sourceid, AL_POSITION, position.x, position.y, position.z);
            return;
        }
        // At zero offset from the listener the distance is always 0, so nothing is attenuated.
        alSourcei(sourceid, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(sourceid, AL_POSITION, 0.0f, 0.0f, 0.0f);
    }

    void OpenALChannel::Bind(Source* source)
    {
        static_cast<OpenALSoundDriver*>(driver)->Activate();
        OpenALSoundDriver::CheckError();
        OpenALSound* sound = static_cast<OpenALSound*>(source->sound);
        // OpenAL refuses a new buffer on a playing or paused source, so the stop comes first.
        alSourceStop(sourceid);
        alSourcei(sourceid, AL_BUFFER, ALint(sound->bufferid));
        OpenALSoundDriver::CheckError();
        alSourcei(sourceid, AL_LOOPING, source->loopmode ? AL_TRUE : AL_FALSE);
        ApplyRange(source->range, source->position);
        alSourcef(sourceid, AL_GAIN, source->volume);
        alSourcef(sourceid, AL_PITCH, source->pitch);
        alSourcef(sourceid, AL_GAIN, source->volume);
        OpenALSoundDriver::CheckError();
    }
}
