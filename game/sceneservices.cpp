#include "entities/drivergraphicsservice.h"
#include "entities/lightshadowservice.h"
#include "entities/particleemitterservice.h"
#include "entities/vrheadsetservice.h"

namespace
{
    // The program's worlds load their skyboxes and water through the graphics
    // driver, run its per-frame texture steps, and have lights redraw the
    // shadows that moved casters touch, step their particle emitters and
    // drive the VR headset (none on this platform unless one is installed).
    // Physics, navigation, terrain and sound keep their do-nothing defaults
    // until those subsystems exist.
    struct SceneServices
    {
        SceneServices()
        {
            Orvane::DriverGraphicsService::Install();
            Orvane::LightShadowService::Install();
            Orvane::ParticleEmitterService::Install();
            Orvane::VRHeadsetService::Install();
        }
    } sceneservices;
}
