#include "drivers/openal/openalsounddriver.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/debug.h"
#include "core/shutdownservices.h"
#include "drivers/openal/openalchannel.h"
#include "drivers/openal/openallistener.h"
#include "drivers/openal/openalsound.h"
#include "drivers/openal/openalsource.h"
#include "scene/entity.h"
#include "sound/driversoundservice.h"

namespace Orvane
{
    namespace
    {
        // Every live driver: besides the current one, a script may hold drivers
        // it made or switched away from, each with a device of its own. Never
        // destroyed, since the exit steps may run after the static objects.
        std::vector<OpenALSoundDriver*>& LiveDrivers()
        {
            static auto* drivers = new std::vector<OpenALSoundDriver*>();
            return *drivers;
        }

        // Process exit: every driver closes its device; the driver objects
        // stay, with every sound and source a script may still hold (a run
        // ended by an error never closes its scripts).
        void ReleaseSound()
        {
            for (OpenALSoundDriver* driver : LiveDrivers()) driver->CloseDevice();
        }

        // A voice that finished, left its range or was suspended goes back to
        // the pool without counting as returned; its source goes on without it.
        void VacateChannel(Source* source)
        {
            static_cast<OpenALChannel*>(source->channel)->Vacate();
            source->channel = nullptr;
        }
    }

    OpenALSoundDriver* OpenALSoundDriver::Create()
    {
        // Without an audio device there is no driver, as without a display
        // there is no graphics: a server or a silent machine runs its game
        // with every sound call answering as if no backend were built in.
        ALCdevice* device = alcOpenDevice(nullptr);
        if (device == nullptr) return nullptr;
        return new OpenALSoundDriver(device);
    }

    void OpenALSoundDriver::Register()
    {
        SoundDriver::SetFactory(&OpenALSoundDriver::Make);
        DriverSoundService::Install();
        ShutdownServices::SetStep(ShutdownServices::ReleaseSound, ReleaseSound);
    }

    SoundDriver* OpenALSoundDriver::Make()
    {
        SoundDriver* driver = Create();
        // The device is looked for once: every world update asks for the
        // driver, and a missing device does not come back between frames.
        if (driver == nullptr) SoundDriver::SetFactory(nullptr);
        return driver;
    }

    void OpenALSoundDriver::CheckError(ALCdevice* device)
    {
        // Without a context there is no error state to read: OpenAL answers
        // every call then as an invalid operation, and ignores the calls.
        if (device == nullptr && alcGetCurrentContext() == nullptr) return;
        int error = device != nullptr ? alcGetError(device) : alGetError();
        switch (error)
        {
        case 0: return;
        case AL_INVALID_NAME: Debug::Error("OpenAL: AL_INVALID_NAME");
        case AL_INVALID_ENUM: Debug::Error("OpenAL: AL_INVALID_ENUM");
        case AL_INVALID_VALUE: Debug::Error("OpenAL: AL_INVALID_VALUE");
        case AL_INVALID_OPERATION: Debug::Error("OpenAL: AL_INVALID_OPERATION");
        case AL_OUT_OF_MEMORY: Debug::Error("OpenAL: AL_OUT_OF_MEMORY");
        default: Debug::Error("OpenAL: Unknown error");
        }
    }

    OpenALSoundDriver::OpenALSoundDriver(ALCdevice* opened) : device(opened)
    {
        // An open device must be closed at exit, or OpenAL Soft complains
        // about it on every run's error stream. The system's shut-down steps
        // run only for the services that ask for them, so the device's close
        // is registered on its own (closing twice does nothing).
        static const bool closesatexit = std::atexit(ReleaseSound) == 0;
        (void)closesatexit;
        LiveDrivers().push_back(this);
        CheckError(device);
        context = alcCreateContext(device, nullptr);
        if (context == nullptr) Debug::Error("Failed to initialize sound context.");
        alcMakeContextCurrent(context);
        CheckError();
        alDistanceModel(AL_LINEAR_DISTANCE);
        CheckError();
    }

    OpenALSoundDriver::~OpenALSoundDriver()
    {
        // The sounds and sources let go of this driver even when its device
        // was closed already: then no context may be current, or their calls
        // would reach another driver's device instead of doing nothing.
        if (context != nullptr)
            Activate();
        else
            alcMakeContextCurrent(nullptr);
        ReleaseSourcesAndChannels();
        ReleaseSounds();
        CloseDevice();
        std::vector<OpenALSoundDriver*>& live = LiveDrivers();
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }

    void OpenALSoundDriver::CloseDevice()
    {
        if (context != nullptr)
        {
            alGetError();
            if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
            context = nullptr;
        }
        if (device != nullptr) alcCloseDevice(device);
        device = nullptr;
    }

    void OpenALSoundDriver::ReleaseSounds()
    {
        std::vector<OpenALSound*> live(sounds.begin(), sounds.end());
        for (OpenALSound* sound : live) sound->Detach();
        sounds.clear();
    }

    std::string OpenALSoundDriver::GetClassName() { return "OpenALSoundDriver"; }

    void OpenALSoundDriver::Activate()
    {
        if (context != nullptr && alcGetCurrentContext() != context) alcMakeContextCurrent(context);
    }

    void OpenALSoundDriver::Suspend()
    {
        Activate();
        for (Source* source : sources)
        {
            if (source->channel != nullptr) VacateChannel(source);
        }
        CheckError();
    }

    void OpenALSoundDriver::Resume()
    {
        Activate();
        Update();
    }

    Listener* OpenALSoundDriver::CreateListener() { return new OpenALListener(this); }

    int OpenALSoundDriver::GetMaxChannels()
    {
        ALCint count = 0;
        alcGetIntegerv(device, ALC_MONO_SOURCES, 1, &count);
        return count;
    }

    Channel* OpenALSoundDriver::CreateChannel()
    {
        Activate();
        return new OpenALChannel(this);
    }

    Sound* OpenALSoundDriver::CreateSound()
    {
        Activate();
        return new OpenALSound(this);
    }

    Source* OpenALSoundDriver::CreateSource() { return new OpenALSource(this); }

    bool OpenALSoundDriver::Finished(Source* source)
    {
        if (source->channel == nullptr) return false;
        ALint voicestate = AL_STOPPED;
        alGetSourcei(static_cast<OpenALChannel*>(source->channel)->sourceid, AL_SOURCE_STATE, &voicestate);
        return voicestate != AL_PLAYING;
    }

    void OpenALSoundDriver::Update()
    {
        Activate();
        for (auto it = sources.begin(); it != sources.end();)
        {
            // Handling a source may release it, and with it its list entry.
            Source* source = *it++;
            bool outofrange = source->OutOfRange();
            if (Finished(source))
            {
                source->state = Source::Stopped;
                // An emitted source belongs to its entity's list, a fire-and-forget
                // one to the driver: either way this is its last owner.
                bool release = source->autorelease;
                if (source->entity != nullptr && source->entity->ForgetEmittedSound(source)) release = true;
                if (!release)
                {
                    VacateChannel(source);
                    continue;
                }
                // A released source returns its channel as its end would; it lets
                // go of it here, since that end may wait for the world update to
                // finish while the channel already serves another source.
                source->channel->Free();
                source->channel = nullptr;
                source->Release();
                continue;
            }
            if (outofrange && source->channel != nullptr)
            {
                VacateChannel(source);
                continue;
            }
            if (outofrange || source->channel != nullptr || source->state != Source::Playing || !source->Playable())
                continue;
            OpenALChannel* channel = static_cast<OpenALChannel*>(AllocateChannel());
            if (channel == nullptr) continue;
            source->channel = channel;
            channel->Bind(source);
            alSourcePlay(channel->sourceid);
        }
        CheckError();
    }
}
