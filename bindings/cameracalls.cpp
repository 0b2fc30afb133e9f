#include "bindings/cameracalls.h"

#include "bindings/entitycalls.h"
#include "bindings/pickwatch.h"
#include "entities/camera.h"
#include "scene/pickinfo.h"

namespace Orvane
{
    namespace CameraCalls
    {
        int AddPostEffect(Camera* camera, const std::string& path, double fileid)
        {
            return camera->AddPostEffect(path, EntityCalls::WorkshopId(fileid));
        }

        // The skybox loaders take no Workshop id: the id is checked as a
        // number and then not used.
        bool SetSkybox(Camera* camera, const std::string& path, double fileid)
        {
            return camera->SetSkybox(path, 0);
        }

        bool Pick(Camera* camera, int x, int y, PickInfo& pick, float radius, bool closest, int collisiontype)
        {
            const bool hit = camera->Pick(x, y, pick, radius, closest, collisiontype);
            PickWatch::Track(&pick);
            return hit;
        }
    }
}
