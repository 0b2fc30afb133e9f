#include "drivers/openal/openalsound.h"

#include "core/bank.h"
#include "drivers/openal/openalchannel.h"
#include "drivers/openal/openalsounddriver.h"

namespace Orvane
{
    OpenALSound::OpenALSound(OpenALSoundDriver* owner)
    {
        driver = owner;
        owner->sounds.push_front(this);
        listposition = owner->sounds.begin();
        owner->Activate();
        alGenBuffers(1, &bufferid);
    }

    OpenALSound::~OpenALSound() { Detach(); }

    std::string OpenALSound::GetClassName() { return "Sound"; }

    OpenALSoundDriver* OpenALSound::GetDriver() { return static_cast<OpenALSoundDriver*>(driver); }

    void OpenALSound::Detach()
    {
        OpenALSoundDriver* owner = GetDriver();
        if (owner == nullptr) return;
        owner->Activate();
        OpenALSoundDriver::CheckError();
        DeleteBuffer();
        OpenALSoundDriver::CheckError();
        owner->sounds.erase(listposition);
        // Leaving the cache needs the driver; a sound of a dead driver is in none.
        owner->ForgetAsset(this);
        driver = nullptr;
    }

    void OpenALSound::DeleteBuffer()
    {
        if (bufferid == 0) return;
        // A source that was given another sound lets its voice play this one
        // out; OpenAL refuses (fatally here) to delete a buffer a voice holds.
        for (Channel* channel : GetDriver()->channels)
        {
            if (channel != nullptr) static_cast<OpenALChannel*>(channel)->LetGo(bufferid);
        }
        alDeleteBuffers(1, &bufferid);
        bufferid = 0;
    }

    bool OpenALSound::Reload(int flags)
    {
        if (!Sound::Reload(flags)) return false;
        return Upload();
    }

    void OpenALSound::Reset()
    {
        OpenALSoundDriver* owner = GetDriver();
        if (owner != nullptr && bufferid != 0)
        {
            owner->Activate();
            DeleteBuffer();
            alGenBuffers(1, &bufferid);
            OpenALSoundDriver::CheckError();
        }
        Sound::Reset();
    }

    bool OpenALSound::Upload()
    {
        OpenALSoundDriver* owner = GetDriver();
        if (owner == nullptr || data == nullptr) return false;
        owner->Activate();
        OpenALSoundDriver::CheckError();
        ALenum alformat = 0;
        if (bits == 8 && channels == 1) alformat = AL_FORMAT_MONO8;
        if (bits == 8 && channels == 2) alformat = AL_FORMAT_STEREO8;
        if (bits == 16 && channels == 1) alformat = AL_FORMAT_MONO16;
        if (bits == 16 && channels == 2) alformat = AL_FORMAT_STEREO16;
        if (alformat == 0 || frequency <= 0)
        {
            Reset();
            return false;
        }
        // OpenAL takes whole sample frames only: a trailing partial frame of
        // a cut-off file is left out.
        int framesize = bits / 8 * channels;
        int size = data->GetSize() - data->GetSize() % framesize;
        OpenALSoundDriver::CheckError();
        alBufferData(bufferid, alformat, data->GetBuffer(), size, frequency);
        OpenALSoundDriver::CheckError();
        return true;
    }
}
