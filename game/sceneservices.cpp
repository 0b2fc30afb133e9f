#include "entities/drivergraphicsservice.h"
#include "entities/lightshadowservice.h"
#include "terrain/terrainlink.h"

namespace
{
    // The program's worlds load their skyboxes and water through the graphics
    // driver, run its per-frame texture steps, have lights redraw the shadows
    // that moved casters touch, and pick, texture and test the water of their
    // terrain through the terrain layer. Physics, navigation, emitters, sound
    // and the headset keep their do-nothing defaults until those subsystems
    // exist.
    struct SceneServices
    {
        SceneServices()
        {
            Orvane::DriverGraphicsService::Install();
            Orvane::LightShadowService::Install();
            Orvane::TerrainLink::Install();
        }
    } sceneservices;
}
