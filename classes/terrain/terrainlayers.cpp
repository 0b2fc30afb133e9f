/*
 * Keeps the terrain's sixteen layers, the painted weights that blend them and the shader variants
 * that draw them. Layers share weight maps in groups of four, one color channel each; assigning a
 * texture creates the group's map, and painting needs that map to exist. Weight queries go through
 * a lazily filled CPU copy, which painting empties so that the next query reads the map again.
 * Changes to a layer's look or its weights also invalidate the clipmaps, into which the layers are
 * blended.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/asset.h"
#include "graphics/buffer.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "terrain/terrain.h"

namespace Orvane
{
    namespace
    {
        bool ValidLayer(int layer) { return layer >= 0 && layer < Terrain::LayerCount; }

        // Weights are painted into the first alpha map only (layers 0–3).
        bool PaintableLayer(int layer) { return layer >= 0 && layer < 4; }

        // Turns a weight into a byte by truncating, so 0.5 gives 127.5 and then 127. Values past
        // either end are clamped.
        int WeightByte(float value)
        {
            const float scaled = std::trunc(value * 255.0f);
            // Written as a negated comparison so that NaN also yields 0 and never reaches the
            // integer conversion.
            if (!(scaled > 0.0f)) return 0;
            return scaled >= 255.0f ? 255 : int(scaled);
        }

        // Indexed by the bit positions of the shader key, so the order must match the flags array
        // in BuildLayerShaderSource: diffuse 0–3, normal 4–7, displacement 8–11.
        const char* const LayerDefines[12] = {
            "#define TERRAIN_LAYER_DIFFUSE0",      "#define TERRAIN_LAYER_DIFFUSE1",
            "#define TERRAIN_LAYER_DIFFUSE2",      "#define TERRAIN_LAYER_DIFFUSE3",
            "#define TERRAIN_LAYER_NORMAL0",       "#define TERRAIN_LAYER_NORMAL1",
            "#define TERRAIN_LAYER_NORMAL2",       "#define TERRAIN_LAYER_NORMAL3",
            "#define TERRAIN_LAYER_DISPLACEMENT0", "#define TERRAIN_LAYER_DISPLACEMENT1",
            "#define TERRAIN_LAYER_DISPLACEMENT2", "#define TERRAIN_LAYER_DISPLACEMENT3"};
    }

    // Takes its own reference on the new texture and gives up the one on the old. Passing null
    // empties the slot. An out-of-range layer or index, or the texture already in place, changes
    // nothing.
    void Terrain::SetLayerTexture(int layer, Texture* texture, int index)
    {
        if (!ValidLayer(layer) || index < 0 || index > 2) return;
        Texture*& slot = layers[layer].textures[index];
        if (slot == texture) return;
        InvalidateClipmaps();
        if (slot != nullptr) slot->Release();
        slot = texture;
        // Layers 0–3 use map 0, layers 4–7 map 1 and so on; layer 6, for example, is channel 2 of
        // map 1.
        const int group = layer / 4;
        if (texture != nullptr)
        {
            texture->AddRef();
            // An existing map is kept, so weights already painted for the group survive a texture
            // change.
            if (alphaMaps[group] != nullptr) return;
            Buffer* buffer = Buffer::Create(resolution, resolution, 1, 0, 0);
            Texture* map = buffer != nullptr ? buffer->GetColorTexture(0) : nullptr;
            // Without a map the texture stays assigned, but the group has no weights: LayerWeight
            // reports 0 and painting does nothing. Assigning another texture in the group tries
            // again.
            if (map == nullptr)
            {
                if (buffer != nullptr) buffer->Release();
                return;
            }
            alphaBuffers[group] = buffer;
            alphaMaps[group] = map;
            alphaReadback[group].clear();
            map->SetFilter(Texture::Smooth);
            // Four zero bytes per texel, so a new map starts with no weight for its four layers.
            std::vector<unsigned char> zeros(size_t(resolution) * size_t(resolution) * 4, 0);
            map->SetPixels(zeros.data(), 0, 0, 0);
            return;
        }
        if (alphaMaps[group] == nullptr) return;
        // The map is kept while a layer of the group still has its diffuse texture.
        for (int l = 4 * group; l < 4 * group + 4; ++l)
            if (layers[l].textures[0] != nullptr) return;
        // Only the buffer is released, because the map is its color texture and holds no separate
        // reference here. Both pointers are cleared together, since painting tests one or the
        // other.
        alphaBuffers[group]->Release();
        alphaBuffers[group] = nullptr;
        alphaMaps[group] = nullptr;
        alphaReadback[group].clear();
    }

    Texture* Terrain::GetLayerTexture(int layer, int index)
    {
        if (!ValidLayer(layer) || index < 0 || index > 2) return nullptr;
        return layers[layer].textures[index];
    }

    void Terrain::SetLayerScale(int layer, float x, float y)
    {
        if (!ValidLayer(layer)) return;
        // Setting the same scale again returns early and spares the clipmaps a needless rebuild.
        if (layers[layer].scale.x == x && layers[layer].scale.y == y) return;
        layers[layer].scale = Vec2(x, y);
        InvalidateClipmaps();
    }

    Vec2 Terrain::GetLayerScale(int layer) { return ValidLayer(layer) ? layers[layer].scale : Vec2(0.0f, 0.0f); }

    void Terrain::SetLayerSlopeConstraints(int layer, float x, float y, float z)
    {
        if (!ValidLayer(layer)) return;
        layers[layer].slopeConstraints = Vec3(x, y, z);
        InvalidateClipmaps();
    }

    void Terrain::SetLayerHeightConstraints(int layer, float x, float y, float z)
    {
        if (!ValidLayer(layer)) return;
        layers[layer].heightConstraints = Vec3(x, y, z);
        InvalidateClipmaps();
    }

    Vec3 Terrain::GetLayerSlopeConstraints(int layer)
    {
        return ValidLayer(layer) ? layers[layer].slopeConstraints : Vec3(0.0f, 0.0f, 0.0f);
    }

    Vec3 Terrain::GetLayerHeightConstraints(int layer)
    {
        return ValidLayer(layer) ? layers[layer].heightConstraints : Vec3(0.0f, 0.0f, 0.0f);
    }

    void Terrain::SetLayerDisplacement(int layer, float value)
    {
        if (!ValidLayer(layer)) return;
        layers[layer].displacement = value;
        InvalidateClipmaps();
    }

    float Terrain::GetLayerDisplacement(int layer) { return ValidLayer(layer) ? layers[layer].displacement : 0.0f; }

    void Terrain::SetLayerTextureLookupMode(int layer, int mode)
    {
        if (!ValidLayer(layer) || layers[layer].textureLookupMode == mode) return;
        layers[layer].textureLookupMode = mode;
        InvalidateClipmaps();
    }

    int Terrain::GetLayerTextureLookupMode(int layer) { return ValidLayer(layer) ? layers[layer].textureLookupMode : 0; }

    void Terrain::SetLayerTextureMappingMode(int layer, int mode)
    {
        if (!ValidLayer(layer) || layers[layer].textureMappingMode == mode) return;
        layers[layer].textureMappingMode = mode;
        InvalidateClipmaps();
    }

    int Terrain::GetLayerTextureMappingMode(int layer)
    {
        return ValidLayer(layer) ? layers[layer].textureMappingMode : 0;
    }

    // Replaces the whole texel: the chosen layer gets the weight and the other three channels
    // become zero.
    void Terrain::SetLayerAlpha(int layer, int x, int y, float alpha)
    {
        if (!PaintableLayer(layer) || alphaMaps[0] == nullptr) return;
        if (x < 0 || y < 0 || x >= resolution || y >= resolution) return;
        int channels[4] = {0, 0, 0, 0};
        channels[layer] = WeightByte(alpha);
        alphaMaps[0]->SetPixel(x, y, channels[0], channels[1], channels[2], channels[3], 0);
        alphaReadback[0].clear();
        InvalidateClipmaps();
    }

    // Writes all four weights of one texel at once; the layer number only has to lie in 0–3 and
    // does not select a channel.
    void Terrain::SetLayerAlpha(int layer, int x, int y, float r, float g, float b, float a)
    {
        if (!PaintableLayer(layer) || alphaMaps[0] == nullptr) return;
        if (x < 0 || y < 0 || x >= resolution || y >= resolution) return;
        alphaMaps[0]->SetPixel(x, y, WeightByte(r), WeightByte(g), WeightByte(b), WeightByte(a), 0);
        alphaReadback[0].clear();
        InvalidateClipmaps();
    }

    void Terrain::SetLayerAlpha(int layer, float r, float g, float b, float a)
    {
        if (!PaintableLayer(layer) || alphaBuffers[0] == nullptr) return;
        // The clear acts on the current buffer, so the caller's buffer is remembered and put back
        // afterwards.
        Buffer* remembered = Buffer::GetCurrent();
        Buffer::SetCurrent(alphaBuffers[0]);
        alphaBuffers[0]->SetColor(r, g, b, a, 0);
        alphaBuffers[0]->Clear(Buffer::Color);
        Buffer::SetCurrent(remembered);
        alphaReadback[0].clear();
        InvalidateClipmaps();
    }

    // Fills one layer's weight over the whole map and leaves the other three layers as they were.
    void Terrain::SetLayerAlpha(int layer, float alpha)
    {
        if (!PaintableLayer(layer) || alphaBuffers[0] == nullptr) return;
        Buffer* remembered = Buffer::GetCurrent();
        Buffer* buffer = alphaBuffers[0];
        Buffer::SetCurrent(buffer);
        buffer->SetColor(alpha, alpha, alpha, alpha, 0);
        // The mask lets the clear write just this layer's channel, which is why the color can
        // carry alpha in all four.
        buffer->SetMask(layer == 0, layer == 1, layer == 2, layer == 3);
        buffer->Clear(Buffer::Color);
        // Opened again because the mask would otherwise stay on the buffer and narrow later clears
        // of it.
        buffer->SetMask(true, true, true, true);
        Buffer::SetCurrent(remembered);
        alphaReadback[0].clear();
        InvalidateClipmaps();
    }

    void Terrain::SetLayerAlpha(int, int, int, bool) {}

    // Returns the painted weight as a byte, 0 to 255. A bad layer, a point off the map or a group
    // without a map gives 0. The first query after a change reads back the entire map; later ones
    // only index the copy.
    int Terrain::LayerWeight(int layer, int x, int y)
    {
        if (!ValidLayer(layer) || x < 0 || y < 0 || x >= resolution || y >= resolution) return 0;
        const int group = layer / 4;
        Texture* map = alphaMaps[group];
        if (map == nullptr) return 0;
        std::vector<unsigned char>& texels = alphaReadback[group];
        const size_t size = size_t(resolution) * size_t(resolution) * 4;
        if (texels.empty())
        {
            // Only a map of the terrain's size with four bytes a texel fills
            // the copy as it is indexed below.
            if (map->GetWidth(0) != resolution || map->GetHeight(0) != resolution ||
                size_t(map->GetDataSize(resolution, resolution, 1, map->GetFormat())) != size)
                return 0;
            texels.assign(size, 0);
            map->GetPixels(texels.data(), 0, 0, 0);
        }
        // Rows of four-byte texels: at resolution 1024, layer 5 at x 3, y 2 reads byte (2 * 1024 +
        // 3) * 4 + 1 = 8205 of map 1.
        return texels[(size_t(y) * size_t(resolution) + size_t(x)) * 4 + size_t(layer % 4)];
    }

    bool Terrain::GetLayerAlpha(int layer, int x, int y) { return LayerWeight(layer, x, y) > 0; }

    // Finds the layer that shows most at a point, or -1 when the point is off the map or no
    // textured layer has a share there.
    int Terrain::GetLayerAtPoint(int x, int y)
    {
        if (x < 0 || y < 0 || x >= resolution || y >= resolution) return -1;
        // From the top layer down: each textured layer covers its weight of
        // what the layers above it leave; the first one lies under all. Of
        // two equal shares the upper layer's, drawn last, is the answer.
        int best = -1;
        float bestShare = 0.0f;
        float left = 1.0f;
        // Ends early once a layer with full weight has left nothing for those below.
        for (int layer = LayerCount - 1; layer >= 0 && left > 0.0f; --layer)
        {
            if (layers[layer].textures[0] == nullptr) continue;
            // With layer 1 at byte 102 its share is 0.4, leaving 0.6; layer 0 takes all of that
            // and wins.
            const float weight = layer == 0 ? 1.0f : float(LayerWeight(layer, x, y)) / 255.0f;
            const float share = left * weight;
            // The strict comparison keeps the upper layer on a tie and ignores shares of zero.
            if (share > bestShare)
            {
                best = layer;
                bestShare = share;
            }
            left -= share;
        }
        return best;
    }

    // Entries can be null, since a failed load leaves its key in the table.
    void Terrain::ReleaseLayerShaders()
    {
        for (auto& entry : layerShaders)
            if (entry.second != nullptr) entry.second->Release();
        layerShaders.clear();
    }

    // Returns the clipmap shader for one combination of layer textures, loading it on first use.
    // The table keeps the reference, so the pointer lasts only until ReleaseLayerShaders unless
    // the caller takes its own.
    Shader* Terrain::BuildLayerShaderSource(bool diffuse0, bool diffuse1, bool diffuse2, bool diffuse3, bool normal0,
                                            bool normal1, bool normal2, bool normal3, bool displacement0,
                                            bool displacement1, bool displacement2, bool displacement3)
    {
        const bool flags[12] = {diffuse0, diffuse1, diffuse2, diffuse3, normal0, normal1,
                                normal2,  normal3,  displacement0, displacement1, displacement2, displacement3};
        int key = 0;
        std::string defines;
        for (int i = 0; i < 12; ++i)
        {
            if (!flags[i]) continue;
            // One bit per flag makes each combination a distinct key: diffuse0 with normal0 gives
            // 1 + 16 = 17.
            key |= 1 << i;
            defines += LayerDefines[i];
            defines += "\n";
        }
        Shader*& entry = layerShaders[key];
        // A null entry is either new or a load that failed, so a failed combination is tried again
        // on the next call.
        if (entry == nullptr) entry = Shader::Load("Shaders/Terrain/clipmap.shader", Asset::Unmanaged, defines);
        return entry;
    }
}
