#pragma once

#include <string>

struct lua_State;

#include "graphics/material.h"

namespace Orvane
{

    // Script calls of Material that do a little more than pass their
    // arguments on.
    namespace MaterialCalls
    {
        // The script table Color: the colour slots of a material.
        struct Color
        {
            static constexpr int Diffuse = Material::Diffuse;
            static constexpr int Specular = Material::Specular;
        };

        // Material:Load(path, flags, id): the id is a Lua number, which a plain
        // conversion to an unsigned 64-bit value would not survive below zero
        // or from 2^63 up.
        Material* LoadMaterial(const std::string& path, int flags, double workshopid);

        // Texture slots outside 0-31 are a script error naming the slot; the
        // material's own check ends the game, as its callers' slots are
        // its own to get right.
        void SetTexture(Material* material, lua_State* L, Texture* texture, int index);
        bool SetTexture(Material* material, lua_State* L, const std::string& path, int index);
        Texture* GetTexture(Material* material, lua_State* L, int index);
    }
}
