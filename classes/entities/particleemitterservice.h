#pragma once

#include "scene/emitterservice.h"

namespace Orvane
{
    // Steps a world's particle emitters once per frame. Entities on the list
    // that are not emitters are passed over.
    class ParticleEmitterService : public EmitterService
    {
    public:
        // Makes the one instance the current emitter service.
        static void Install();

        void UpdateEmitter(Entity* emitter) override;
    };
}
