/*
 * Makes the records of a tile's geometry, from a surface or from shared triangles.
 */
#include "navigation/navgeom.h"

#include "graphics/surface.h"

namespace Orvane
{
    NavGeom::NavGeom(Surface* surface, const Mat4& matrix) : surface(surface), matrix(matrix)
    {
        // Counted only here: copying or destroying a record leaves the count alone.
        if (surface != nullptr) surface->AddRef();
    }

    NavGeom::NavGeom(std::shared_ptr<const ShapeGeometry> triangles, const Mat4& matrix)
        : triangles(std::move(triangles)), matrix(matrix)
    {
    }
}
