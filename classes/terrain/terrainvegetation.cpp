/*
 * Keeps a terrain's list of vegetation layers in step with its grid of 32-bit masks, where the
 * layer at list position n owns bit n of each grid point. The masks live in a CPU array and, where
 * one could be created, in a texture of the same size. Adding a layer fills an empty array from
 * the texture; removing one shifts the bits and writes them back. Both renumber the layers, since
 * layerIndex picks the bit.
 */
#include <algorithm>
#include <cstdint>

#include "graphics/texture.h"
#include "terrain/terrain.h"
#include "terrain/vegetationlayer.h"

namespace Orvane
{
    namespace
    {
        // The bits first … end − 1 of a 32-bit mask (empty when end ≤ first).
        uint32_t BitRange(int first, int end)
        {
            first = std::max(first, 0);
            end = std::min(end, 32);
            if (end <= first) return 0u;
            // The shift is done in 64 bits because end may be 32, which a 32-bit shift cannot
            // take. For 2 and 5, 31 without 3 leaves 28: bits 2 to 4.
            const uint64_t upto = (uint64_t(1) << end) - 1u;
            const uint64_t from = (uint64_t(1) << first) - 1u;
            return uint32_t(upto & ~from);
        }
    }

    Texture* Terrain::GetVegetationMap()
    {
        if (vegetationMap == nullptr && resolution > 0)
            vegetationMap = Texture::Create(resolution, resolution, Texture::R32UI, 0, 1, 0);
        return vegetationMap;
    }

    int Terrain::CountVegetationLayers() { return int(vegetationLayers.size()); }

    VegetationLayer* Terrain::GetVegetationLayer(int index)
    {
        if (index < 0 || index >= CountVegetationLayers()) return nullptr;
        return vegetationLayers[size_t(index)];
    }

    VegetationLayer* Terrain::AddVegetationLayer()
    {
        VegetationLayer* layer = new VegetationLayer(this);
        vegetationLayers.push_back(layer);
        GetVegetationMap();
        // Read only while the array is empty: another read would overwrite visibility edits that
        // exist in the array alone.
        if (vegetationMapPixels.empty()) ReadVegetationMasks();
        for (size_t i = 0; i < vegetationLayers.size(); ++i) vegetationLayers[i]->layerIndex = int(i);
        return layer;
    }

    void Terrain::UpdateVegetationMap(int a, int b, int c, int d)
    {
        GetVegetationMap();
        ReadVegetationMasks();
    }

    void Terrain::ReadVegetationMasks()
    {
        const size_t count = size_t(resolution) * size_t(resolution);
        // Resizing to the same count keeps the values, so without a texture the masks survive a
        // re-read.
        vegetationMapPixels.resize(count, 0u);
        // Without a texture (no graphics driver) the masks are all there is.
        if (vegetationMap != nullptr) vegetationMap->GetPixels(vegetationMapPixels.data(), 0, 0, 0);
    }

    void Terrain::RemoveVegetationLayer(VegetationLayer* layer)
    {
        auto found = std::find(vegetationLayers.begin(), vegetationLayers.end(), layer);
        if (found == vegetationLayers.end()) return;
        const int from = int(found - vegetationLayers.begin());
        const int last = int(vegetationLayers.size()) - 1;
        // The later layers' bits move down by one, and the bit the last one
        // vacates is cleared, so no later layer inherits stale masks.
        if (from < 32)
        {
            // Removing layer 1 of 4 gives from 1 and last 3: mask 1101 keeps bit 0, fills bits 1
            // and 2 from bits 2 and 3, and becomes 0111.
            const uint32_t below = BitRange(0, from);
            const uint32_t shifted = BitRange(from, last);
            const uint32_t above = BitRange(last + 1, 32);
            for (uint32_t& mask : vegetationMapPixels)
                mask = (mask & below) | ((mask >> 1) & shifted) | (mask & above);
            if (vegetationMap != nullptr && !vegetationMapPixels.empty())
                vegetationMap->SetPixels(vegetationMapPixels.data(), 0, 0, 0);
        }
        vegetationLayers.erase(found);
        for (size_t i = 0; i < vegetationLayers.size(); ++i) vegetationLayers[i]->layerIndex = int(i);
    }
}
