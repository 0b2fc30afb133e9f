#pragma once

#include <memory>

#include "math/mat4.h"
#include "scene/shapegeometry.h"

namespace Orvane
{
    class Surface;

    // One piece of geometry gathered for a navigation tile: a surface, or
    // plain triangles where no graphics driver makes surfaces, and the matrix
    // that places it in the world. The tile holds the surface's reference and
    // releases it itself; the record only points at it. The triangles are
    // shared with whoever made them and live as long as a record holds them.
    class NavGeom
    {
    public:
        Surface* surface = nullptr;
        std::shared_ptr<const ShapeGeometry> triangles;
        Mat4 matrix;

        NavGeom() = default;
        // Adds a reference to the surface.
        NavGeom(Surface* surface, const Mat4& matrix);
        NavGeom(std::shared_ptr<const ShapeGeometry> triangles, const Mat4& matrix);
        NavGeom(const NavGeom& other) = default;
        NavGeom& operator=(const NavGeom& other) = default;
        virtual ~NavGeom() = default;
    };
}
