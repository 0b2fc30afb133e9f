#pragma once

#include "core/object.h"

namespace Orvane
{
    class Face;

    // An edge of a convex hull: two vertex indices and the (at most two)
    // faces that share it. The faces are not owned.
    class Edge : public Object
    {
    public:
        int v0 = 0;
        int v1 = 0;
        Face* face0 = nullptr;
        Face* face1 = nullptr;

        Edge() = default;
        Edge(const Edge&) = delete;
        Edge& operator=(const Edge&) = delete;

        virtual Edge* Copy();
    };
}
