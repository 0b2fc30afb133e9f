// The sounds an entity emits. Only the sound interfaces are used here (no
// sound backend is linked in): sources are made by the sound's own driver.

#include "core/debug.h"
#include "scene/entity.h"
#include "sound/sound.h"
#include "sound/sounddriver.h"
#include "sound/source.h"

namespace Orvane
{
    void Entity::EmitSound(Source* source)
    {
        if (source == nullptr) return;
        source->SetPosition(GetPosition(true));
        std::list<Source*>& sources = GetExtras().sources;
        bool listed = source->entity == this;
        source->entity = this;
        source->Play();
        // Emitted twice, the source is still held once.
        if (listed) return;
        sources.push_back(source);
        source->AddRef();
    }

    Source* Entity::EmitSound(Sound* sound, float range, float volume, float pitch, bool loop)
    {
        Debug::Assert(sound != nullptr, "Assert failed.");
        SoundDriver* driver = static_cast<SoundDriver*>(sound->driver);
        if (driver == nullptr) return nullptr;
        Source* source = driver->CreateSource();
        if (source == nullptr) return nullptr;
        source->SetPosition(GetPosition(true));
        source->SetVolume(volume);
        source->SetPitch(pitch);
        source->SetLoopMode(loop);
        source->SetRange(range);
        source->SetSound(sound);
        source->entity = this;
        source->Play();
        GetExtras().sources.push_back(source);
        return source;
    }

    void Entity::UpdateEmittedSounds()
    {
        if (extras == nullptr || extras->sources.empty()) return;
        Vec3 place = GetPosition(true);
        std::list<Source*>& sources = extras->sources;
        for (auto it = sources.begin(); it != sources.end();)
        {
            Source* source = *it;
            source->SetPosition(place);
            if (source->GetState() != Source::Stopped)
            {
                ++it;
                continue;
            }
            it = sources.erase(it);
            if (source->entity == this) source->entity = nullptr;
            source->Release();
        }
    }

    bool Entity::ForgetEmittedSound(Source* source)
    {
        if (extras == nullptr) return false;
        std::list<Source*>& sources = extras->sources;
        for (auto it = sources.begin(); it != sources.end(); ++it)
        {
            if (*it != source) continue;
            sources.erase(it);
            if (source->entity == this) source->entity = nullptr;
            return true;
        }
        return false;
    }

    void Entity::ReleaseEmittedSounds()
    {
        if (extras == nullptr) return;
        std::list<Source*> sources;
        sources.swap(extras->sources);
        for (Source* source : sources)
        {
            if (source->entity == this) source->entity = nullptr;
            source->Stop();
            source->Release();
        }
    }
}
