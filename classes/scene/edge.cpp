/*
 * Duplicates a convex hull's edge.
 */
#include "scene/edge.h"

namespace Orvane
{
    Edge* Edge::Copy()
    {
        Edge* copy = new Edge();
        copy->v0 = v0;
        copy->v1 = v1;
        // Still the source edge's faces, not clones.
        copy->face0 = face0;
        copy->face1 = face1;
        return copy;
    }
}
