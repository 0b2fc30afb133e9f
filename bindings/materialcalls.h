#pragma once

#include <string>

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
    }
}
