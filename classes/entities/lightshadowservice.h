#pragma once

#include "scene/shadowservice.h"

namespace Orvane
{
    // Hands a world's shadow redraws to the lights themselves, whose rule
    // decides which maps are marked. Entities that are not lights are passed
    // over.
    class LightShadowService : public ShadowService
    {
    public:
        // Makes the one instance the current shadow service.
        static void Install();

        void InvalidateShadows(Entity* light, int modes) override;
    };
}
