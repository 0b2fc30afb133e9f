#pragma once

#include <list>

#include <AL/al.h>
#include <AL/alc.h>

#include "sound/sounddriver.h"

namespace Orvane
{
    class OpenALSound;

    // The sound driver over OpenAL: its own device and context, the linear
    // distance model, and one OpenAL source per channel of the pool.
    class OpenALSoundDriver : public SoundDriver
    {
    public:
        // A new driver with its device and context open; not made current.
        // Null when no audio device opens; no context on an open device is
        // fatal.
        static OpenALSoundDriver* Create();
        // Makes OpenAL the sound backend of the program: the first sound call
        // starts a driver, and the process-exit shut-down closes its device.
        static void Register();
        // Any pending OpenAL error (of the device when given) is fatal.
        static void CheckError(ALCdevice* device = nullptr);

        ~OpenALSoundDriver() override;

        std::string GetClassName() override;
        void Suspend() override;
        void Resume() override;
        Listener* CreateListener() override;
        int GetMaxChannels() override;
        Channel* CreateChannel() override;
        Sound* CreateSound() override;
        Source* CreateSource() override;
        void Update() override;

        // Ends the context and closes the device, keeping the objects: what
        // they ask of OpenAL afterwards does nothing. The destructor does it
        // too.
        void CloseDevice();

        // OpenAL works on one context at a time: every call of this driver's
        // objects goes through its own. Drivers made by scripts take turns.
        void Activate();

        // The sounds made by this driver, so that they let go of their
        // buffers while the device is still there.
        std::list<OpenALSound*> sounds;

        ALCdevice* device = nullptr;
        ALCcontext* context = nullptr;

    private:
        explicit OpenALSoundDriver(ALCdevice* device);
        // The registered factory: no audio device withdraws it, so the
        // program goes on without sound.
        static SoundDriver* Make();
        // A voice that stopped playing by itself hands its channel back.
        bool Finished(Source* source);
        void ReleaseSounds();
    };
}
