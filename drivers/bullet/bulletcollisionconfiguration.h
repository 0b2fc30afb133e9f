#pragma once

#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/NarrowPhaseCollision/btMinkowskiPenetrationDepthSolver.h>
#include <btBulletCollisionCommon.h>

#include <memory>

#include "drivers/bullet/contacts/bulletballpair.h"
#include "drivers/bullet/contacts/bulletboxboxcontacts.h"
#include "drivers/bullet/contacts/bulletcompoundpairs.h"
#include "drivers/bullet/contacts/bulletfacelandings.h"
#include "drivers/bullet/contacts/bulletflatbasecontacts.h"
#include "drivers/bullet/contacts/bulletmeshcontacts.h"
#include "drivers/bullet/contacts/bulletnearpartcontacts.h"

namespace Orvane
{
    // Bullet's collision set-up, with a convex shape against a triangle mesh
    // or a height field met by BulletMeshContacts, two boxes by
    // BulletBoxBoxContacts, two spheres by BulletBallPair, and any other
    // convex shape against a box or a hull on the part of it within reach
    // (BulletNearPartContacts).
    class BulletCollisionConfiguration : public btDefaultCollisionConfiguration
    {
    public:
        BulletCollisionConfiguration();

        btCollisionAlgorithmCreateFunc* getCollisionAlgorithmCreateFunc(int proxyType0, int proxyType1) override;

    private:
        BulletMeshContacts::CreateFunc meshes;
        // The depth solver of the pairs below.
        btMinkowskiPenetrationDepthSolver minkowski;
        // Cylinders and cones against any convex shape or a mesh's triangles.
        std::unique_ptr<BulletFlatBaseContacts::CreateFunc> flatbases;
        BulletMeshContacts::SwappedCreateFunc swappedmeshes;
        // A box or a hull against a hull (two boxes meet by their own pair).
        std::unique_ptr<BulletFaceLandings::CreateFunc> facelandings;
        BulletBoxBoxContacts::CreateFunc boxes;
        // Two spheres (see BulletBallPair).
        BulletBallPair::CreateFunc balls;
        // Any other convex shape against a box or a hull.
        std::unique_ptr<BulletNearPartContacts::CreateFunc> nearparts;
        // Two compounds (see BulletCompoundPairs).
        std::unique_ptr<BulletCompoundPairs> compounds;

        static bool IsMesh(int proxyType);
        static bool HasFlatBase(int proxyType);
        static bool IsFaced(int proxyType);
    };
}
