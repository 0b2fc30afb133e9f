#pragma once

#include <string>

#include "entities/model.h"

struct lua_State;

namespace Orvane
{
    // Script calls of Model that do a little more than pass their arguments on.
    namespace ModelCalls
    {
        // Model:Load(path, flags, id): the id is a Lua number, which a plain
        // conversion to an unsigned 64-bit value would not survive below zero
        // or from 2^63 up.
        Model* LoadModel(const std::string& path, int flags, double workshopid);

        // model:SetMaterial(material, recursive): recursive is read with Lua's
        // truth rule (anything but nil and false, so 0 too), not as a strict
        // boolean; index is its stack position, 0 when absent.
        void SetMaterial(Model* model, lua_State* L, Material* material, int index);
        // A surface number outside the model's is a script error naming it.
        Surface* GetSurface(Model* model, lua_State* L, int index);
    }
}
