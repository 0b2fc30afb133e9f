#include "navigation/navgeom.h"

#include "graphics/surface.h"

namespace Orvane
{
    NavGeom::NavGeom(Surface* surface, const Mat4& matrix) : surface(surface), matrix(matrix)
    {
        if (surface != nullptr) surface->AddRef();
    }
}
