// The sounds an entity emits belong to the sound layer, which keeps them in
// the entity's list through the sound service.

#include "core/debug.h"
#include "scene/entity.h"
#include "scene/soundservice.h"

namespace Orvane
{
    void Entity::EmitSound(Source* source)
    {
        // A null source ends here, so the sound service is not reached for it.
        if (source == nullptr) return;
        SoundService::GetCurrent()->EmitSound(this, source);
    }

    Source* Entity::EmitSound(Sound* sound, float range, float volume, float pitch, bool loop)
    {
        // Having a sound is a precondition of this overload, where the one above quietly ignores a
        // null source.
        Debug::Assert(sound != nullptr, "Assert failed.");
        return SoundService::GetCurrent()->EmitSound(this, sound, range, volume, pitch, loop);
    }

    void Entity::UpdateEmittedSounds()
    {
        // An entity without extras or with an empty list returns before the sound service is
        // fetched.
        if (extras == nullptr || extras->sources.empty()) return;
        SoundService::GetCurrent()->UpdateEmittedSounds(this);
    }

    bool Entity::ForgetEmittedSound(Source* source)
    {
        // Only missing extras are answered here; with an empty list the service still gives the
        // answer.
        if (extras == nullptr) return false;
        return SoundService::GetCurrent()->ForgetEmittedSound(this, source);
    }

    void Entity::ReleaseEmittedSounds()
    {
        if (extras == nullptr || extras->sources.empty()) return;
        SoundService::GetCurrent()->ReleaseEmittedSounds(this);
    }
}
