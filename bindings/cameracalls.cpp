#include "bindings/cameracalls.h"

#include "bindings/entitycalls.h"
#include "entities/camera.h"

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
    }
}
