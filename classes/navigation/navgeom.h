#pragma once

#include "math/mat4.h"

namespace Orvane
{
    class Surface;

    // One piece of geometry gathered for a navigation tile: a surface and
    // the matrix that places it in the world. The tile holds the surface's
    // reference and releases it itself; the record only points at it.
    class NavGeom
    {
    public:
        Surface* surface = nullptr;
        Mat4 matrix;

        NavGeom() = default;
        // Adds a reference to the surface.
        NavGeom(Surface* surface, const Mat4& matrix);
        NavGeom(const NavGeom& other) = default;
        NavGeom& operator=(const NavGeom& other) = default;
        virtual ~NavGeom() = default;
    };
}
