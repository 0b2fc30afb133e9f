/*
 * A dying path leaves its owner's list through listposition, which must still be valid then.
 */
#include "navigation/navpath.h"

#include "navigation/navmesh.h"

namespace Orvane
{
    NavPath::~NavPath()
    {
        if (owner != nullptr) owner->paths.erase(listposition);
        owner = nullptr;
    }
}
