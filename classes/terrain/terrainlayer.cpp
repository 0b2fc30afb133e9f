/*
 * Drops the references a dying layer still holds on its textures, skipping empty slots.
 */
#include "terrain/terrainlayer.h"

#include "graphics/texture.h"

namespace Orvane
{
    TerrainLayer::~TerrainLayer()
    {
        for (Texture*& texture : textures)
        {
            if (texture != nullptr) texture->Release();
            texture = nullptr;
        }
    }
}
