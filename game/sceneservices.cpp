#include "entities/drivergraphicsservice.h"
#include "entities/lightshadowservice.h"
#include "entities/particleemitterservice.h"
#include "entities/vrheadsetservice.h"
#include "terrain/terrainlink.h"

namespace
{
    // The program's worlds load their skyboxes and water through the graphics
    // driver, run its per-frame texture steps, have lights redraw the shadows
    // that moved casters touch, step their particle emitters, drive the VR
    // headset (none on this platform unless one is installed) and pick,
    // texture and test the water of their terrain through the terrain layer.
    struct SceneServices
    {
        SceneServices()
        {
            Orvane::DriverGraphicsService::Install();
            Orvane::LightShadowService::Install();
            Orvane::ParticleEmitterService::Install();
            Orvane::VRHeadsetService::Install();
            Orvane::TerrainLink::Install();
        }
    } sceneservices;
}
