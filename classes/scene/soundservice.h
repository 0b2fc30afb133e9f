#pragma once

namespace Orvane
{
    class Entity;
    class Sound;
    class Source;

    // What the world and its entities ask of the sound layer: the sound step
    // at the end of a world update and the sounds an entity emits. Until the
    // sound layer installs its own there is nothing to update and nothing
    // plays.
    class SoundService
    {
    public:
        virtual ~SoundService() = default;

        virtual void UpdateSound() {}

        // The entity's emitted sounds (see the Entity methods of these names).
        virtual void EmitSound(Entity* entity, Source* source) {}
        virtual Source* EmitSound(Entity* entity, Sound* sound, float range, float volume, float pitch, bool loop)
        {
            return nullptr;
        }
        virtual void UpdateEmittedSounds(Entity* entity) {}
        virtual bool ForgetEmittedSound(Entity* entity, Source* source) { return false; }
        virtual void ReleaseEmittedSounds(Entity* entity) {}

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(SoundService* service);
        static SoundService* GetCurrent();
    };
}
