#pragma once

#include <LinearMath/btVector3.h>

namespace Orvane
{
    // A contact of a shape with one triangle of a mesh or the terrain: the
    // normal from the triangle toward the shape, the point on the triangle,
    // how far apart (below 0: how deep) and which triangle.
    struct BulletMeshPoint
    {
        btVector3 normal;
        btVector3 point;
        btScalar depth;
        int part;
        int index;
        bool triangleFirst;   // the triangle is the pair's first body
        btVector3 corners[3];  // the triangle's, in the world
        btVector3 facing;      // its face normal on the side the body is met from
        bool ahead = false;    // a flat end's rim corner met ahead (see BulletFlatEnd)
        bool cut = false;      // where a triangle's edge cut a hull's face, not its corner
        bool allowed = false;  // its normal one the ground about its point allows (see AsTheGroundAllows)
    };
}
