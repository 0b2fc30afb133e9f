#pragma once

struct lua_State;

namespace Orvane
{
    // The variable "gbuffer" of Camera. The camera owns its G-buffer and
    // releases it when the view's size or settings change; a plain pointer
    // store would have it release a buffer it never held and leak its own.
    // Assigning hands the camera a reference of its own to the new buffer and
    // drops the old one; adds the variable to the class block the package
    // opened.
    int OpenCameraFields(lua_State* L);
}
