#pragma once

#include <list>
#include <vector>

#include "math/vec3.h"

namespace Orvane
{
    class NavMesh;

    // A path registered with a navigation mesh: its points and its entry in
    // the mesh's path list, which it leaves when destroyed.
    class NavPath
    {
    public:
        NavMesh* owner = nullptr;
        std::vector<Vec3> points;
        std::list<NavPath*>::iterator listposition;

        NavPath() = default;
        NavPath(const NavPath&) = delete;
        NavPath& operator=(const NavPath&) = delete;
        virtual ~NavPath();
    };
}
