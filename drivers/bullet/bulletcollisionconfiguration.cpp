#include "drivers/bullet/bulletcollisionconfiguration.h"

namespace Orvane
{
    bool BulletCollisionConfiguration::IsMesh(int proxyType)
    {
        return proxyType == TRIANGLE_MESH_SHAPE_PROXYTYPE || proxyType == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE ||
               proxyType == TERRAIN_SHAPE_PROXYTYPE;
    }

    btCollisionAlgorithmCreateFunc* BulletCollisionConfiguration::getCollisionAlgorithmCreateFunc(int proxyType0,
                                                                                                  int proxyType1)
    {
        if (btBroadphaseProxy::isConvex(proxyType0) && IsMesh(proxyType1)) return &meshes;
        if (IsMesh(proxyType0) && btBroadphaseProxy::isConvex(proxyType1)) return &swappedmeshes;
        return btDefaultCollisionConfiguration::getCollisionAlgorithmCreateFunc(proxyType0, proxyType1);
    }
}
