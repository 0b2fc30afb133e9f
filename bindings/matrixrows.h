#pragma once

struct lua_State;

namespace Orvane
{
    // The row variables i, j, k, t of Mat4 and dMat4. The engine keeps the rows
    // in an array, which the generator cannot name, so these accessors are
    // written by hand under the same rules as the generated ones. Each adds to
    // the class block its package opened.
    int OpenMat4Rows(lua_State* L);
    int OpenDMat4Rows(lua_State* L);
}
