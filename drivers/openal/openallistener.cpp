/*
 * Copies the entity's matrix into OpenAL's listener and into the driver's listenerposition, with
 * the driver's context made current first; once the device is closed, nothing is sent.
 */
#include "drivers/openal/openallistener.h"

#include <cmath>

#include <AL/al.h>

#include "drivers/openal/openalsounddriver.h"

namespace Orvane
{
    namespace
    {
        bool Finite(const Vec4& row) { return std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z); }
    }

    OpenALListener::OpenALListener(OpenALSoundDriver* owner)
    {
        driver = owner;
        owner->AddRef();
    }

    Entity* OpenALListener::Copy(bool recursive, bool callstart) { return nullptr; }

    Entity* OpenALListener::Instance(bool recursive, bool callstart) { return nullptr; }

    void OpenALListener::UpdateFollowers()
    {
        Entity::UpdateFollowers();
        OpenALSoundDriver* owner = static_cast<OpenALSoundDriver*>(driver);
        if (owner == nullptr || owner->context == nullptr) return;
        const Vec4& side = mat.m[1];
        const Vec4& facing = mat.m[2];
        const Vec4& place = mat.m[3];
        // A pose OpenAL cannot take (infinite, not a number) keeps the last one.
        if (!Finite(side) || !Finite(facing) || !Finite(place)) return;
        owner->Activate();
        alListener3f(AL_POSITION, place.x, place.y, place.z);
        // OpenAL takes the forward vector, then up. Forward is the negated third row: an identity
        // matrix gives (0, 0, -1) and (0, 1, 0), OpenAL's default.
        const ALfloat orientation[6] = {-facing.x, -facing.y, -facing.z, side.x, side.y, side.z};
        alListenerfv(AL_ORIENTATION, orientation);
        OpenALSoundDriver::CheckError();
        // Set last, so a rejected pose leaves it at the position OpenAL last got.
        owner->listenerposition = Vec3(place.x, place.y, place.z);
    }
}
