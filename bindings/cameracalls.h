#pragma once

#include <string>

namespace Orvane
{
    class Camera;
    class PickInfo;

    // Script calls of Camera that take a Workshop file id: Lua numbers
    // arrive as doubles and become 64-bit ids here.
    namespace CameraCalls
    {
        int AddPostEffect(Camera* camera, const std::string& path, double fileid);
        bool SetSkybox(Camera* camera, const std::string& path, double fileid);
        // The pick, then the record watched (PickWatch) as every script
        // pick's is.
        bool Pick(Camera* camera, int x, int y, PickInfo& pick, float radius, bool closest, int collisiontype);
    }
}
