#pragma once

#include <btBulletCollisionCommon.h>

#include "drivers/bullet/bulletmeshcontacts.h"

namespace Orvane
{
    // Bullet's collision set-up, with a convex shape against a triangle mesh
    // or a height field met by BulletMeshContacts.
    class BulletCollisionConfiguration : public btDefaultCollisionConfiguration
    {
    public:
        btCollisionAlgorithmCreateFunc* getCollisionAlgorithmCreateFunc(int proxyType0, int proxyType1) override;

    private:
        BulletMeshContacts::CreateFunc meshes;
        BulletMeshContacts::SwappedCreateFunc swappedmeshes;

        static bool IsMesh(int proxyType);
    };
}
