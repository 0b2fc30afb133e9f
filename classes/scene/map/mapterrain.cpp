/*
 * Reads the terrain and the navigation tiles of a map from its stream and applies them to the live
 * terrain and navmesh. ReadTerrain takes the heights first, hands the same terrain to
 * ReadTerrainLayers and, for newer files, ReadVegetation, then reads the alpha maps and refreshes
 * normals, clipmaps and collision. ReadNavigation works apart from these, on the current world's
 * navmesh. All of them share the stream position, so a field must be read in file order even when
 * its value is dropped. They also share the version, which decides what fields exist, and the
 * failed flag, which ends the loops early.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "entities/model.h"
#include "filesystem/filesystem.h"
#include "graphics/texture.h"
#include "map/map.h"
#include "navigation/navmesh.h"
#include "navigation/navtile.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "scene/world.h"
#include "terrain/terrain.h"
#include "terrain/terrainpatch.h"
#include "terrain/vegetationlayer.h"

namespace Orvane
{
    namespace
    {
        constexpr int MaxVegetationLayers = 1024;
        constexpr int MaxNavigationTiles = 1024;
        // Bytes of the smallest vegetation layer and of one terrain layer.
        constexpr int64_t VegetationLayerBytes = 1 + 9 * 4 + 3 * 4;
        // Seven floats (scale, slope, height) and at least one byte for each of three texture
        // lines make 31 bytes. Fields that depend on the version are left out, so the bound holds
        // for old files too.
        constexpr int64_t TerrainLayerBytes = 7 * 4 + 3;

        // The stored map gives each sample one bit per layer of the file; a
        // layer left out takes its bit with it, so each loaded layer's bit
        // moves to the index the layer got (layers[i]: file layer i's index
        // on the terrain, -1 when left out). Bits past 32 layers have no place.
        void RemapVegetationBits(std::vector<unsigned char>& map, const std::vector<int>& layers)
        {
            // When the first 32 layers kept their indices, as with {0, 1, 2}, the map is already
            // right and the pass over all samples is saved.
            bool moved = false;
            for (size_t i = 0; i < layers.size() && i < 32; ++i) moved = moved || layers[i] != int(i);
            if (!moved) return;
            for (size_t at = 0; at + 4 <= map.size(); at += 4)
            {
                // The new mask is built apart from the stored one, since moving bits in place
                // could overwrite one not yet read. The copy through memcpy avoids an unaligned
                // read of the byte buffer.
                uint32_t stored = 0, placed = 0;
                std::memcpy(&stored, &map[at], 4);
                for (size_t i = 0; i < layers.size() && i < 32; ++i)
                {
                    // With layers {0, -1, 1}, a stored mask of 5 (file layers 0 and 2) becomes 3,
                    // and a mask of 2 becomes 0. The upper bound keeps the shift below the width
                    // of the mask.
                    if (layers[i] < 0 || layers[i] >= 32 || (stored & (1u << i)) == 0) continue;
                    placed |= 1u << layers[i];
                }
                std::memcpy(&map[at], &placed, 4);
            }
        }
    }

    void Map::ReadTerrain()
    {
        const int resolution = ReadInt();
        // Zero or less means there is no terrain to read: the method ends without marking the load
        // as failed.
        if (failed || resolution <= 0) return;
        // The heights alone must fit in what is left; the size is computed in 64 bits.
        const int64_t samples = int64_t(resolution) * int64_t(resolution);
        // A resolution of 1024 needs 2,097,152 bytes of heights and 496 for the layers, so at
        // least 2,097,648 must remain before anything is allocated.
        if (resolution > 8192 || samples * 2 + 16 * TerrainLayerBytes > Remaining())
        {
            Fail("Map file \"" + path + "\" has a terrain resolution out of range (" + std::to_string(resolution) +
                 ").");
            return;
        }
        // A resolution the terrain refuses, or a world without room for one,
        // leaves nothing to apply the rest of the section to.
        Terrain* terrain = Terrain::Create(resolution);
        if (terrain == nullptr) return;
        Vec3 scale(1.0f, 300.0f, 1.0f);
        // Files up to version 17 store no scale and keep the default above; reading one there
        // would shift all that follows.
        if (version > 17) scale = ReadVec3();
        if (failed) return;
        // The scale stretches the samples into the physics library's height
        // field and the navigation builder's triangles.
        const float factors[3] = {scale.x, scale.y, scale.z};
        if (!Shape::InRange(factors, 3))
        {
            Fail("Map file \"" + path + "\" has a terrain scale out of range.");
            return;
        }
        terrain->SetScale(scale.x, scale.y, scale.z);
        std::vector<unsigned char> bytes;
        if (!ReadPixels(bytes, samples * 2)) return;
        // The samples are two bytes each, and are read from the stream even when the terrain holds
        // no height array.
        if (terrain->heights != nullptr) std::memcpy(terrain->heights, bytes.data(), size_t(samples) * 2);
        terrain->heightsDirty = true;
        // The heights were written straight into the array, so the patches are marked by hand.
        // Each gets new bounds before its octree node is updated.
        for (TerrainPatch* patch : terrain->patches)
        {
            patch->aabbDirty = true;
            patch->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB | Entity::RecursiveAABB);
            patch->UpdateOctreeNode(false);
        }
        ReadTerrainLayers(terrain);
        if (version > 39) ReadVegetation(terrain, resolution);
        for (int k = 0; k < 4 && !failed; ++k)
        {
            // A zero says that no alpha map is stored for this slot, and no pixels follow it.
            if (ReadInt() == 0 || failed) continue;
            // The read comes first in the condition so that the pixels leave the stream even when
            // the terrain lacks this map.
            if (ReadPixels(bytes, samples * 4) && terrain->alphaMaps[k] != nullptr)
            {
                terrain->alphaMaps[k]->SetPixels(bytes.data(), 0, 0, 0);
                terrain->alphaReadback[k].clear();
            }
        }
        // A failed load skips the refresh of normals, clipmaps and collision below.
        if (failed) return;
        terrain->UpdateNormals();
        terrain->InvalidateClipmaps();
        // The collision follows the heights just read.
        terrain->UpdateShape();
    }

    void Map::ReadTerrainLayers(Terrain* terrain)
    {
        for (int i = 0; i < Terrain::LayerCount && !failed; ++i)
        {
            // The whole record goes into locals before the terrain is touched, so a record cut
            // short changes nothing in its layer.
            const float scale = ReadFloat();
            const Vec3 slope = ReadVec3();
            const Vec3 height = ReadVec3();
            const float displacement = version > 35 ? ReadFloat() : 0.0f;
            int mapping = 0, lookup = 0;
            if (version > 36)
            {
                mapping = ReadInt();
                lookup = ReadInt();
            }
            std::string textures[3];
            for (std::string& texture : textures)
            {
                texture = ReadLine();
                // The value is not used, but from version 24 on it stands after each texture line
                // and must be consumed.
                if (version > 23) ReadLong();
            }
            if (failed) return;
            terrain->SetLayerScale(i, scale, scale);
            terrain->SetLayerSlopeConstraints(i, slope.x, slope.y, slope.z);
            terrain->SetLayerHeightConstraints(i, height.x, height.y, height.z);
            // For older files the setter is not called at all, so the terrain keeps its own value
            // instead of the zero held here.
            if (version > 35) terrain->SetLayerDisplacement(i, displacement);
            if (version > 36)
            {
                terrain->SetLayerTextureMappingMode(i, mapping);
                terrain->SetLayerTextureLookupMode(i, lookup);
            }
            for (int k = 0; k < 3; ++k)
            {
                if (textures[k].empty()) continue;
                Texture* texture = Texture::Load(textures[k], 0, 0);
                if (texture == nullptr) continue;
                terrain->SetLayerTexture(i, texture, k);
                // This gives up the reference the load returned, once the terrain has been handed
                // the texture.
                texture->Release();
            }
        }
    }

    void Map::ReadVegetation(Terrain* terrain, int resolution)
    {
        int count = 0;
        if (!ReadCount(count, VegetationLayerBytes, MaxVegetationLayers)) return;
        std::vector<int> placed;
        for (int i = 0; i < count && !failed; ++i)
        {
            // Pushed before anything can skip the layer, so that placed keeps one entry per file
            // layer and its positions match the bits of the stored map.
            placed.push_back(-1);
            const std::string modelpath = ReadLine();
            const float slopemin = ReadFloat(), slopemax = ReadFloat();
            const float heightmin = ReadFloat(), heightmax = ReadFloat();
            const float density = ReadFloat();
            const bool billboards = ReadInt() != 0;
            const float billboarddistance = ReadFloat();
            const float viewdistance = ReadFloat();
            const int seed = ReadInt();
            const bool collision = ReadInt() != 0;
            const bool shadows = ReadInt() != 0;
            if (failed) return;
            // A layer whose model does not load is left out, its fields read.
            Model* model = Model::Load(modelpath, 0, 0);
            if (model == nullptr) continue;
            VegetationLayer* layer = terrain->AddVegetationLayer();
            // The new layer is the last one. If the second of three models fails to load, placed
            // ends as {0, -1, 1}.
            placed.back() = terrain->CountVegetationLayers() - 1;
            layer->SetModel(model);
            model->Release();
            layer->SetSlopeConstraints(slopemin, slopemax);
            layer->SetHeightConstraints(heightmin, heightmax);
            layer->SetDensity(density);
            layer->SetBillboardMode(billboards);
            layer->SetBillboardDistance(billboarddistance);
            layer->SetViewDistance(viewdistance);
            layer->SetSeed(seed);
            if (shadows) layer->SetShadowMode(Entity::StaticShadow, false);
            layer->SetCollisionType(collision ? Collision::Scene : 0);
            static const char* const billboardsuffixes[VegetationLayer::BillboardTextureCount] = {
                "_billboard0_diffuse.tex", "_billboard0_normal.tex", "_billboard0_emission.tex",
                "_billboard1_diffuse.tex", "_billboard1_normal.tex", "_billboard1_emission.tex"};
            // The billboard textures are found beside the model: "oak.mdl" gives
            // "oak_billboard0_diffuse.tex". The order of the suffixes is the order of the texture
            // slots.
            const std::string stem = FileSystem::StripExt(modelpath);
            for (int k = 0; k < VegetationLayer::BillboardTextureCount; ++k)
            {
                // The layer takes over the load's reference.
                layer->SetBillboardTexture(Texture::Load(stem + billboardsuffixes[k], 0, 0), k);
            }
        }
        // A file without vegetation layers has no vegetation map either, so reading one here would
        // eat into the alpha maps.
        if (count == 0 || failed) return;
        std::vector<unsigned char> map;
        // Four bytes per sample hold its 32 layer bits. The map is read even if no layer was
        // loaded, to leave the stream at the alpha maps.
        if (!ReadPixels(map, int64_t(resolution) * resolution * 4)) return;
        RemapVegetationBits(map, placed);
        Texture* texture = terrain->GetVegetationMap();
        if (texture != nullptr) texture->SetPixels(map.data(), 0, 0, 0);
        terrain->UpdateVegetationMap();
    }

    void Map::ReadNavigation()
    {
        const int count = ReadInt();
        World* world = World::GetCurrent();
        // The count is the length of one side of the grid. Without a navmesh to fill, nothing
        // after it is read.
        if (failed || count <= 0 || world == nullptr || world->navmesh == nullptr) return;
        NavMesh* navmesh = world->navmesh;
        if (count != navmesh->gridcount)
        {
            // Tiles of another grid are of no use: the mesh is built afresh.
            world->BuildNavMesh();
            return;
        }
        // Each tile takes at least its 4-byte length, so a count of 64 needs 64 * 64 * 4 = 16,384
        // bytes.
        if (count > MaxNavigationTiles || int64_t(count) * count * 4 > Remaining())
        {
            Need(int64_t(count) * count * 4);
            return;
        }
        // Tiles are stored with z running fastest; swapping the loops would put them in the wrong
        // cells.
        for (int x = 0; x < count && !failed; ++x)
        {
            for (int z = 0; z < count && !failed; ++z)
            {
                const int length = ReadInt();
                if (failed) return;
                NavTile* tile = navmesh->GetTile(x, z);
                // An empty tile has no data after its length. It is cleared so that nothing it
                // held before the load remains.
                if (length < 1)
                {
                    if (tile != nullptr)
                    {
                        tile->Clear();
                        tile->Finalize();
                    }
                    continue;
                }
                if (!Need(length)) return;
                // Taken after the length is read, so start + length is where the next tile begins
                // when there is no tile here to take the data.
                const int start = stream->GetPos();
                if (tile != nullptr)
                    tile->Deserialize(stream);
                else
                    stream->Seek(start + length);
            }
        }
    }
}
