#pragma once

namespace Orvane
{
    // The sound step at the end of a world update. Until the sound layer
    // installs its own there is nothing to update.
    class SoundService
    {
    public:
        virtual ~SoundService() = default;

        virtual void UpdateSound() {}

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(SoundService* service);
        static SoundService* GetCurrent();
    };
}
