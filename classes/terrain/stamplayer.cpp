/*
 * Tears a stamp layer down: its textures lose one reference each, its stamps are deleted outright.
 */
#include "terrain/stamplayer.h"

#include "graphics/texture.h"

namespace Orvane
{
    StampLayer::~StampLayer()
    {
        for (Texture*& texture : textures)
        {
            if (texture != nullptr) texture->Release();
            texture = nullptr;
        }
        for (Stamp* stamp : stamps) delete stamp;
        stamps.clear();
    }
}
