#include "entities/drivergraphicsservice.h"
#include "entities/lightshadowservice.h"

namespace
{
    // The program's worlds load their skyboxes and water through the graphics
    // driver, run its per-frame texture steps, and have lights redraw the
    // shadows that moved casters touch. Physics, navigation, terrain,
    // emitters, sound and the headset keep their do-nothing defaults until
    // those subsystems exist.
    struct SceneServices
    {
        SceneServices()
        {
            Orvane::DriverGraphicsService::Install();
            Orvane::LightShadowService::Install();
        }
    } sceneservices;
}
