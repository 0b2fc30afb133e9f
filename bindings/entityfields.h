#pragma once

struct lua_State;

namespace Orvane
{
    // The variables "world" and "parent" of Entity. A plain pointer store would
    // leave the world's lists and the parent's children out of step with the
    // entity, and the entity's destruction would then unlink itself from lists
    // it is not in. Written by hand so that assigning goes through the engine's
    // bookkeeping; adds them to the class block the package opened.
    int OpenEntityFields(lua_State* L);
}
