/*
 * Plays sources at an entity's position and keeps them in that entity's list until they stop.
 * Emitting adds an entry backed by one reference; the per-entity update then moves the sources
 * along and drops the stopped ones. Removal clears a source's entity pointer only while it still
 * names that entity.
 */
#include "sound/driversoundservice.h"

#include "scene/entity.h"
#include "sound/sound.h"
#include "sound/sounddriver.h"
#include "sound/source.h"

namespace Orvane
{
    void DriverSoundService::Install()
    {
        // Static, so the pointer handed over stays valid and a repeated install passes the same
        // one.
        static DriverSoundService service;
        SoundService::SetCurrent(&service);
    }

    void DriverSoundService::UpdateSound()
    {
        SoundDriver* driver = SoundDriver::GetCurrent();
        if (driver != nullptr) driver->Update();
    }

    void DriverSoundService::EmitSound(Entity* entity, Source* source)
    {
        source->SetPosition(entity->GetPosition(true));
        std::list<Source*>& sources = entity->GetExtras().sources;
        // Read before the next line overwrites entity; after it the test would always hold and a
        // new source would never be listed.
        bool listed = source->entity == entity;
        source->entity = entity;
        source->Play();
        // Emitted twice, the source is still held once.
        if (listed) return;
        sources.push_back(source);
        source->AddRef();
    }

    Source* DriverSoundService::EmitSound(Entity* entity, Sound* sound, float range, float volume, float pitch,
                                          bool loop)
    {
        SoundDriver* driver = static_cast<SoundDriver*>(sound->driver);
        if (driver == nullptr) return nullptr;
        Source* source = driver->CreateSource();
        if (source == nullptr) return nullptr;
        source->SetPosition(entity->GetPosition(true));
        source->SetVolume(volume);
        source->SetPitch(pitch);
        source->SetLoopMode(loop);
        source->SetRange(range);
        source->SetSound(sound);
        source->entity = entity;
        source->Play();
        // No AddRef here: the creation reference becomes the list's, so the returned pointer is
        // borrowed.
        entity->GetExtras().sources.push_back(source);
        return source;
    }

    void DriverSoundService::UpdateEmittedSounds(Entity* entity)
    {
        Vec3 place = entity->GetPosition(true);
        std::list<Source*>& sources = entity->GetExtras().sources;
        for (auto it = sources.begin(); it != sources.end();)
        {
            Source* source = *it;
            source->SetPosition(place);
            if (source->GetState() != Source::Stopped)
            {
                ++it;
                continue;
            }
            // Unlinked before Release, which may destroy the source.
            it = sources.erase(it);
            // A source emitted by A and then by B sits in both lists; dropping A's entry must
            // leave B as its entity.
            if (source->entity == entity) source->entity = nullptr;
            source->Release();
        }
    }

    bool DriverSoundService::ForgetEmittedSound(Entity* entity, Source* source)
    {
        std::list<Source*>& sources = entity->GetExtras().sources;
        for (auto it = sources.begin(); it != sources.end(); ++it)
        {
            if (*it != source) continue;
            // No Release follows: on true, the list's reference passes to the caller.
            sources.erase(it);
            if (source->entity == entity) source->entity = nullptr;
            return true;
        }
        return false;
    }

    void DriverSoundService::ReleaseEmittedSounds(Entity* entity)
    {
        std::list<Source*> sources;
        // Emptied first, so the entity no longer lists these sources while Stop and Release run.
        sources.swap(entity->GetExtras().sources);
        for (Source* source : sources)
        {
            if (source->entity == entity) source->entity = nullptr;
            source->Stop();
            source->Release();
        }
    }
}
