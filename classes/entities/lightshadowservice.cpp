/*
 * Passes a world's request to redraw shadows on to the light concerned. Install makes the single
 * instance current, and from then on InvalidateShadows forwards the mode bits, ignoring null and
 * non-light entities.
 */
#include "entities/lightshadowservice.h"

#include "entities/light.h"

namespace Orvane
{
    namespace
    {
        // Never destroyed: worlds may still move casters at exit.
        LightShadowService* TheService()
        {
            static LightShadowService* service = new LightShadowService();
            return service;
        }
    }

    void LightShadowService::Install() { ShadowService::SetCurrent(TheService()); }

    void LightShadowService::InvalidateShadows(Entity* entity, int modes)
    {
        Light* light = dynamic_cast<Light*>(entity);
        if (light != nullptr) light->InvalidateShadows(modes);
    }
}
