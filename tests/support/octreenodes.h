#pragma once

// Counts an octree's nodes, the node given included. Free of GoogleTest so
// benchmarks can use it.

#include <cstdint>

#include "scene/octreenode.h"

namespace Orvane
{
    inline int64_t CountNodes(OctreeNode* node)
    {
        int64_t total = 1;
        for (auto& plane : node->kids)
            for (auto& row : plane)
                for (OctreeNode* child : row)
                    if (child != nullptr) total += CountNodes(child);
        return total;
    }
}
