#pragma once

#include <string>

namespace Orvane
{
    class Camera;

    // Script calls of Camera that take a Workshop file id: Lua numbers
    // arrive as doubles and become 64-bit ids here.
    namespace CameraCalls
    {
        int AddPostEffect(Camera* camera, const std::string& path, double fileid);
        bool SetSkybox(Camera* camera, const std::string& path, double fileid);
    }
}
