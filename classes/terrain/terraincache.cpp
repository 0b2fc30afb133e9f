/*
 * Creates the render buffers that hold one camera's clipmap levels and tracks which of them are
 * stale. Level 0 is shared: the first cache in a world creates it and leaves a reference with the
 * world, and later caches take that buffer instead of making one. The other levels belong to one
 * cache alone. The destructor gives back one reference per level, whichever way it was obtained.
 */
#include "terrain/terraincache.h"

#include <algorithm>

#include "core/debug.h"
#include "core/system.h"
#include "graphics/buffer.h"
#include "graphics/texture.h"
#include "scene/world.h"
#include "terrain/terrain.h"

namespace Orvane
{
    namespace
    {
        // An RGB attachment, or RGBA when the buffer refuses RGB; a second
        // refusal leaves the level unusable, which is fatal.
        void AttachLevelTexture(Buffer* buffer, int size, int index, const std::string& what)
        {
            Texture* texture = Texture::Create(size, size, Texture::RGB, 0, 1, 0);
            if (texture == nullptr || !buffer->SetColorTexture(texture, index, 0, 0))
            {
                System::Print("Warning: Failed to set clipmap " + what + " texture.");
                if (texture != nullptr) texture->Release();
                texture = Texture::Create(size, size, Texture::RGBA, 0, 1, 0);
                if (texture == nullptr || !buffer->SetColorTexture(texture, index, 0, 0))
                    Debug::Error("Failed to set clipmap " + what + " texture.");
            }
            // The terrain shaders pick each level's mipmap level themselves.
            texture->anisotropic = false;
            // The buffer keeps the attached texture alive: the constructor reads it back through
            // GetColorTexture afterwards.
            texture->Release();
        }
    }

    TerrainCache::TerrainCache(int size, int levelcount, int smoothattachments, Terrain* terrain)
    {
        // A negative count becomes zero here, since casting -1 to size_t would ask for an enormous
        // list.
        levelBuffers.assign(size_t(std::max(levelcount, 0)), nullptr);
        levelDirty.assign(levelBuffers.size(), false);
        levelRendered.assign(levelBuffers.size(), false);
        levelRenderCount.assign(levelBuffers.size(), 0);
        World* world = terrain != nullptr ? terrain->world : nullptr;
        for (size_t i = 0; i < levelBuffers.size(); ++i)
        {
            Buffer* shared = world != nullptr ? dynamic_cast<Buffer*>(world->terraincache) : nullptr;
            if (i == 0 && shared != nullptr)
            {
                // This cache's own dirty flag for level 0 stays clear; the cache that created the
                // buffer set its flag.
                shared->AddRef();
                levelBuffers[0] = shared;
                continue;
            }
            levelDirty[i] = true;
            Buffer* buffer = Buffer::Create(64, 64, 1, 0, 0);
            // The entry stays null but keeps its dirty flag, so code that uses levelBuffers must
            // check for null.
            if (buffer == nullptr) continue;
            levelBuffers[i] = buffer;
            AttachLevelTexture(buffer, size, 0, "color");
            AttachLevelTexture(buffer, size, 1, "normal");
            // Attachment 0 is colour and 1 is normal, so a value of 1 smooths the colour only.
            for (int j = 0; j < std::min(smoothattachments, 2); ++j)
            {
                Texture* texture = buffer->GetColorTexture(j);
                if (texture != nullptr) texture->SetFilter(Texture::Smooth);
            }
            if (i == 0 && world != nullptr)
            {
                buffer->AddRef();
                world->terraincache = buffer;
            }
        }
    }

    TerrainCache::~TerrainCache()
    {
        for (Buffer*& buffer : levelBuffers)
        {
            if (buffer != nullptr) buffer->Release();
            buffer = nullptr;
        }
    }

    std::string TerrainCache::GetClassName() { return "TerrainCache"; }

    void TerrainCache::Invalidate() { std::fill(levelDirty.begin(), levelDirty.end(), true); }
}
