#include "entities/drivergraphicsservice.h"
#include "entities/lightshadowservice.h"
#include "entities/particleemitterservice.h"

namespace
{
    // The program's worlds load their skyboxes and water through the graphics
    // driver, run its per-frame texture steps, and have lights redraw the
    // shadows that moved casters touch, and step their particle emitters.
    // Physics, navigation, terrain, sound and the headset keep their
    // do-nothing defaults until those subsystems exist.
    struct SceneServices
    {
        SceneServices()
        {
            Orvane::DriverGraphicsService::Install();
            Orvane::LightShadowService::Install();
            Orvane::ParticleEmitterService::Install();
        }
    } sceneservices;
}
