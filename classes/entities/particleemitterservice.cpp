/*
 * Registers one static service, built on first install, and updates only entities that cast to
 * Emitter; null is skipped.
 */
#include "entities/particleemitterservice.h"

#include "entities/emitter.h"

namespace Orvane
{
    void ParticleEmitterService::Install()
    {
        static ParticleEmitterService service;
        EmitterService::SetCurrent(&service);
    }

    void ParticleEmitterService::UpdateEmitter(Entity* entity)
    {
        if (Emitter* emitter = dynamic_cast<Emitter*>(entity)) emitter->Update();
    }
}
