#include "drivers/bullet/bulletcollisionconfiguration.h"

namespace Orvane
{
    namespace
    {
        // The dispatcher's pool holds algorithms of Bullet's own sizes
        // unless told of a larger one: a mesh contact keeps what its pair
        // last held the body by.
        btDefaultCollisionConstructionInfo WithMeshContacts()
        {
            btDefaultCollisionConstructionInfo info;
            info.m_customCollisionAlgorithmMaxElementSize = int(sizeof(BulletMeshContacts));
            return info;
        }
    }

    BulletCollisionConfiguration::BulletCollisionConfiguration() : btDefaultCollisionConfiguration(WithMeshContacts())
    {
        // A cylinder or a cone meets a box, a hull or a mesh's triangle at
        // one nearest point a step: landing on its flat base it stands on
        // one point of its rim, tips and rolls away. Turned a little each
        // way about that point, it finds the rest of its base at once
        // (Bullet's multipoint search, for pairs under three points). The
        // depth of each turned meeting is found by sampling directions
        // (Bullet's Minkowski solver): with the expanding-polytope one a
        // cylinder sliding fast down a box ramp was now and then kicked up
        // in one step and tipped over. Against a box's or a hull's face a
        // flat end's rim is clipped instead (BulletFlatBaseContacts), and
        // against a mesh's triangles too (BulletMeshContacts): the turned
        // meetings' points fall anywhere on the end.
        flatbases.reset(new BulletFlatBaseContacts::CreateFunc(&minkowski));
        flatbases->m_numPerturbationIterations = 3;
        flatbases->m_minimumPointsPerturbationThreshold = 3;
        // Bullet's own depth solver for the pair, as it meets it.
        facelandings.reset(new BulletFaceLandings::CreateFunc(m_pdSolver));
        // As Bullet's own pair of two convex shapes.
        nearparts.reset(new BulletNearPartContacts::CreateFunc(m_pdSolver));
        compounds.reset(
            new BulletCompoundPairs(m_compoundCreateFunc, m_swappedCompoundCreateFunc, m_compoundCompoundCreateFunc));
    }

    bool BulletCollisionConfiguration::IsFaced(int proxyType)
    {
        return proxyType == BOX_SHAPE_PROXYTYPE || proxyType == CONVEX_HULL_SHAPE_PROXYTYPE;
    }

    bool BulletCollisionConfiguration::HasFlatBase(int proxyType)
    {
        return proxyType == CYLINDER_SHAPE_PROXYTYPE || proxyType == CONE_SHAPE_PROXYTYPE;
    }

    bool BulletCollisionConfiguration::IsMesh(int proxyType)
    {
        return proxyType == TRIANGLE_MESH_SHAPE_PROXYTYPE || proxyType == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE ||
               proxyType == TERRAIN_SHAPE_PROXYTYPE;
    }

    btCollisionAlgorithmCreateFunc* BulletCollisionConfiguration::getCollisionAlgorithmCreateFunc(int proxyType0,
                                                                                                  int proxyType1)
    {
        if (proxyType0 == COMPOUND_SHAPE_PROXYTYPE && proxyType1 == COMPOUND_SHAPE_PROXYTYPE) return compounds.get();
        if (btBroadphaseProxy::isConvex(proxyType0) && IsMesh(proxyType1)) return &meshes;
        if (IsMesh(proxyType0) && btBroadphaseProxy::isConvex(proxyType1)) return &swappedmeshes;
        if (proxyType0 == BOX_SHAPE_PROXYTYPE && proxyType1 == BOX_SHAPE_PROXYTYPE) return &boxes;
        if (proxyType0 == SPHERE_SHAPE_PROXYTYPE && proxyType1 == SPHERE_SHAPE_PROXYTYPE) return &balls;
        if ((HasFlatBase(proxyType0) && btBroadphaseProxy::isConvex(proxyType1)) ||
            (btBroadphaseProxy::isConvex(proxyType0) && HasFlatBase(proxyType1)))
            return flatbases.get();
        if (IsFaced(proxyType0) && IsFaced(proxyType1) &&
            (proxyType0 == CONVEX_HULL_SHAPE_PROXYTYPE || proxyType1 == CONVEX_HULL_SHAPE_PROXYTYPE))
            return facelandings.get();
        btCollisionAlgorithmCreateFunc* bullets =
            btDefaultCollisionConfiguration::getCollisionAlgorithmCreateFunc(proxyType0, proxyType1);
        if (bullets == m_convexConvexCreateFunc && (IsFaced(proxyType0) || IsFaced(proxyType1))) return nearparts.get();
        return bullets;
    }
}
