/*
 * Reads and edits the terrain's height samples and brings what depends on them up to date: the
 * heightmap texture, the normal map, the patch bounds and the clipmaps. SetHeight either refreshes
 * these at once or sets dirty flags for a later pass, which lets many edits share one refresh.
 * Samples are 16-bit and stored one z row after another, while GetHeight and SetHeight work with
 * heights from 0 to 1. The stamp methods only store data.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "filesystem/filesystem.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "math/math.h"
#include "terrain/terrain.h"
#include "terrain/terrainpatch.h"

namespace Orvane
{
    namespace
    {
        // The fraction is dropped: 501.9 gives 501. The bounds are tested first because converting
        // a double outside the range of uint16_t is undefined in C++.
        uint16_t ClampSample(double value)
        {
            if (!(value > 0.0)) return 0;   // NaN too
            if (value >= 65535.0) return 65535;
            return uint16_t(value);
        }

        // One sample of a heightmap file in the given mode (bytes per sample).
        uint16_t ConvertSample(const unsigned char* bytes, int mode, float scale, float heightmapscale)
        {
            switch (mode)
            {
            // With a heightmapScale of 1000 and a scale of 1, byte 51 is 0.2 and gives sample 200.
            // The two scale factors count in this mode only.
            case 1: return ClampSample(std::trunc(float(double(bytes[0]) / 255.0) * heightmapscale * scale));
            // Only the first of the three bytes counts; 255 gives 65535.
            case 3: return ClampSample(std::trunc(double(bytes[0]) / 255.0 * 65535.0));
            case 4:
            case 12:
            {
                float f;
                // Copied because the bytes need not be aligned for a float. At 12 bytes a sample
                // the last eight are skipped. A value of 0.5 gives 32767.
                std::memcpy(&f, bytes, sizeof(f));
                return ClampSample(std::trunc(double(f) * 65535.0));
            }
            default: return 0;
            }
        }
    }

    float Terrain::GetHeight(int x, int z)
    {
        if (heights == nullptr || x < 0 || z < 0 || x >= resolution || z >= resolution) return 0.0f;
        return float(double(heights[size_t(z) * size_t(resolution) + size_t(x)]) / 65535.0);
    }

    void Terrain::SetHeight(int x, int z, float height, bool update)
    {
        if (heights == nullptr || x < 0 || z < 0 || x >= resolution || z >= resolution) return;
        const double scaled = double(Math::Clamp(height, 0.0f, 1.0f)) * 65535.0;
        // A height of 0.25 scales to 16383.75 and is stored as 16384.
        const int v = std::min(std::max(Math::SaturatedInt(Math::Round(float(scaled))), 0), 65535);
        heights[size_t(z) * size_t(resolution) + size_t(x)] = uint16_t(v);
        TerrainPatch* found[4];
        const int count = GetPatchesAtPoint(x, z, found);
        if (update)
        {
            // The texel goes in before UpdateNormals, which draws from the heightmap texture and
            // not from the samples.
            if (heightmap != nullptr) heightmap->SetPixel(x, z, static_cast<unsigned short>(v), 0);
            UpdateNormals();
            for (int i = 0; i < count; ++i) found[i]->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
            // The clipmaps show the normals and the slopes: they follow.
            InvalidateClipmaps();
            return;
        }
        heightsDirty = true;
        for (int i = 0; i < count; ++i) found[i]->aabbDirty = true;
        patchBoundsDirty = true;
    }

    void Terrain::SetElevation(int x, int z, float elevation, bool update)
    {
        // With scale.y at 100, an elevation of 25 becomes height 0.25; results outside 0 to 1 are
        // clamped by SetHeight.
        SetHeight(x, z, elevation / scale.y, update);
    }

    Texture* Terrain::GetHeightmap(int index) { return index == 0 ? heightmap : nullptr; }

    // Overwrites the samples in place, so edits made with update false and not yet copied to the
    // texture are lost.
    void Terrain::ReadHeightsFromTexture(int, int, int, int)
    {
        if (heightmap == nullptr || heights == nullptr) return;
        heightmap->GetPixels(heights, 0, 0, 0);
    }

    // A sample on a patch edge belongs to the meshes on both sides. With 64-cell patches, sample
    // (100, 64) finds patches (1, 1) and (1, 0), while the corner (128, 64) finds (2, 1), (1, 0),
    // (1, 1) and (2, 0).
    int Terrain::GetPatchesAtPoint(int x, int z, TerrainPatch* found[4])
    {
        if (x < 0 || z < 0) return 0;
        const int px = x / patchSize, pz = z / patchSize;
        const int fx = x - patchSize * px, fz = z - patchSize * pz;
        if (px >= patchesPerSide || pz >= patchesPerSide) return 0;
        // A patch a world's clear ended before its terrain is left out.
        int count = 0;
        auto add = [&](int i, int j) {
            TerrainPatch* patch = patches[size_t(i * patchesPerSide + j)];
            if (patch != nullptr) found[count++] = patch;
        };
        add(px, pz);
        if (pz > 0 && fz == 0)
        {
            if (px > 0 && fx == 0)
            {
                add(px - 1, pz - 1);
                add(px - 1, pz);
            }
            add(px, pz - 1);
            // Leaves here because the neighbour at px - 1, if there is one, is already added;
            // going on would list it twice.
            return count;
        }
        if (px > 0 && fx == 0) add(px - 1, pz);
        return count;
    }

    void Terrain::UpdateAllPatchBounds()
    {
        for (TerrainPatch* patch : patches)
            if (patch != nullptr) patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
    }

    void Terrain::UpdateDirtyPatchBounds()
    {
        for (TerrainPatch* patch : patches)
            if (patch != nullptr && patch->aabbDirty) patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
    }

    // Also refreshes patches flagged by earlier edits outside the rectangle, which is why
    // patchBoundsDirty can be cleared as a whole.
    void Terrain::UpdatePatchBounds(int x0, int z0, int x1, int z1)
    {
        if (x0 == 0 && z0 == 0 && x1 == resolution - 1 && z1 == resolution - 1)
        {
            patchBoundsDirty = false;
            UpdateAllPatchBounds();
            return;
        }
        // Only the samples on the grid can name patches.
        const int ax = std::max(x0, 0), az = std::max(z0, 0);
        const int bx = std::min(x1, resolution - 1), bz = std::min(z1, resolution - 1);
        TerrainPatch* found[4];
        for (int x = ax; x <= bx; ++x)
            for (int z = az; z <= bz; ++z)
            {
                const int count = GetPatchesAtPoint(x, z, found);
                for (int i = 0; i < count; ++i) found[i]->aabbDirty = true;
            }
        patchBoundsDirty = false;
        UpdateDirtyPatchBounds();
    }

    void Terrain::UpdateNormals()
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        Context* context = Context::GetCurrent();
        if (graphics == nullptr || normalBuffer == nullptr || heightmap == nullptr || updateNormalsShader == nullptr)
            return;
        Shader* oldshader = Shader::GetCurrent();
        Buffer* oldbuffer = Buffer::GetCurrent();
        normalBuffer->Enable();
        updateNormalsShader->Enable();
        updateNormalsShader->SetVec3("terrainscale", scale);
        if (context != nullptr) context->SetBlendMode(Blend::Solid);
        // Keeps alpha untouched while the normals are drawn. The mask is set on normalBuffer, so
        // it is opened again before the caller's buffer returns.
        normalBuffer->SetMask(true, true, true, false);
        if (context != nullptr) context->DrawImage(heightmap, 0.0f, 0.0f);
        normalBuffer->SetMask(true, true, true, true);
        Buffer::SetCurrent(oldbuffer);
        graphics->SetShader(oldshader);
        if (normalmap != nullptr) normalmap->BuildMipmaps();
    }

    bool Terrain::LoadHeightmap(const std::string& path, float scale, int mode)
    {
        if (heights == nullptr) return false;
        Stream* stream = FileSystem::ReadFile(path);
        if (stream == nullptr) return false;
        const int64_t r = int64_t(resolution) * int64_t(resolution);
        const int64_t size = stream->GetSize();
        if (mode == 0)
        {
            // No two candidates can match one size: at resolution 64, 8192 bytes means mode 2 and
            // 49152 means mode 12.
            for (int candidate : {1, 2, 3, 4, 12})
                if (size == r * candidate) mode = candidate;
        }
        const bool known = mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 12;
        // The size is checked against this terrain before a byte is read.
        if (!known || size != r * mode || size == 0)
        {
            stream->Release();
            return false;
        }
        // The file goes into memory of its own first, so a short read leaves the samples
        // untouched.
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        const bool complete = stream->Read(bytes.data(), int(size)) == int(size);
        stream->Release();
        if (!complete) return false;
        // Mode 2 is taken as it stands, in the machine's byte order and without scale.
        if (mode == 2)
            std::memcpy(heights, bytes.data(), size_t(size));
        else
            for (int64_t k = 0; k < r; ++k)
                heights[k] = ConvertSample(bytes.data() + k * mode, mode, scale, heightmapScale);
        // The patch bounds are refreshed below, but the texture, normals and clipmaps are not; the
        // flag records that the samples have moved ahead of the texture.
        heightsDirty = true;
        for (TerrainPatch* patch : patches)
        {
            if (patch == nullptr) continue;
            patch->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
            patch->UpdateOctreeNode(false);
        }
        return true;
    }

    // The slot holds one reference, which ~StampLayer gives back. A null texture empties the slot.
    void Terrain::SetStampLayerTexture(Texture* texture, int index, int layer)
    {
        if (layer < 0 || layer >= StampLayerCount || index < 0 || index > 2) return;
        Texture*& slot = stampLayers[layer].textures[index];
        if (slot != nullptr) slot->Release();
        slot = texture;
        if (texture != nullptr) texture->AddRef();
    }

    // The layer owns the returned stamp, so the caller must not delete it.
    Stamp* Terrain::AddStamp(float x, float y, float value, float width, float depth, int layer, float v0, float v1,
                             float v2, float v3)
    {
        if (layer < 0 || layer >= StampLayerCount) return nullptr;
        Stamp* stamp = new Stamp();
        stamp->position = Vec2(x, y);
        stamp->value = value;
        stamp->size = Vec2(width, depth);
        // Half the rectangle's diagonal: 3 by 4 gives 5 / 2 = 2.5.
        stamp->radius = std::sqrt(width * width + depth * depth) / 2.0f;
        stamp->values = Vec4(v0, v1, v2, v3);
        stampLayers[layer].stamps.push_back(stamp);
        return stamp;
    }
}
