/*
 * Holds the one current camera pointer, unowned and null until SetCurrent names one.
 */
#include "graphics/rendercamera.h"

namespace Orvane
{
    namespace
    {
        RenderCamera* current = nullptr;
    }

    RenderCamera* RenderCamera::GetCurrent() { return current; }

    void RenderCamera::SetCurrent(RenderCamera* camera) { current = camera; }
}
