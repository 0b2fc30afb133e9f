#pragma once

#include "scene/soundservice.h"

namespace Orvane
{
    // The sound layer as the world sees it: the world update ends with the
    // current sound driver's Update, and an entity's emitted sounds are
    // sources of the sound's own driver, kept in the entity's list.
    class DriverSoundService : public SoundService
    {
    public:
        // Makes this the world's sound service; once is enough.
        static void Install();

        void UpdateSound() override;
        void EmitSound(Entity* entity, Source* source) override;
        Source* EmitSound(Entity* entity, Sound* sound, float range, float volume, float pitch, bool loop) override;
        void UpdateEmittedSounds(Entity* entity) override;
        bool ForgetEmittedSound(Entity* entity, Source* source) override;
        void ReleaseEmittedSounds(Entity* entity) override;
    };
}
