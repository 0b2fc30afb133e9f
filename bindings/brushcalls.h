#pragma once

struct lua_State;

namespace Orvane
{
    class Brush;
    class Face;

    // Script calls of Brush that check what the script passes before the
    // engine's operation sees it.
    namespace BrushCalls
    {
        // A face number outside the brush's is a script error naming it.
        Face* GetFace(Brush* brush, lua_State* L, int index);
    }
}
