/*
 * Holds the one current world pointer, unowned and null until SetCurrent names one.
 */
#include "graphics/renderworld.h"

namespace Orvane
{
    namespace
    {
        RenderWorld* current = nullptr;
    }

    RenderWorld* RenderWorld::GetCurrent() { return current; }

    void RenderWorld::SetCurrent(RenderWorld* world) { current = world; }
}
