#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "math/vec2.h"
#include "math/vec3.h"
#include "scene/entity.h"
#include "terrain/stamplayer.h"
#include "terrain/terrainlayer.h"

namespace Orvane
{
    class Bank;
    class Buffer;
    class Camera;
    class Material;
    class Shader;
    class Shape;
    class Surface;
    class Texture;
    class TerrainPatch;
    class VegetationLayer;

    // The world's one landscape: a square grid of 16-bit height samples,
    // 64 to 8192 a side, centred on the origin (one unit per sample before
    // the entity's scale: scale.x and scale.z per cell, scale.y for the full
    // height range). The samples live inside the terrain's physics height
    // field and are edited in place, so collision follows every edit. The
    // terrain itself is never drawn: its 64 × 64-cell patches draw the five
    // shared patch meshes, and each camera blends the texture layers into
    // its own clipmap cache.
    class Terrain : public Entity
    {
    public:
        static constexpr int PatchSize = 64;
        static constexpr int LodLevels = 5;
        static constexpr int MaterialCount = 6;
        static constexpr int LayerCount = 16;
        static constexpr int StampLayerCount = 64;
        static constexpr int StageCount = 7;

        int resolution = 0;
        int patchSize = PatchSize;
        Texture* heightmap = nullptr;
        Texture* normalmap = nullptr;   // colour texture 0 of normalBuffer
        Shader* clipmapShader = nullptr;
        Buffer* normalBuffer = nullptr;
        uint16_t* heights = nullptr;     // the physics height field's own samples
        std::vector<TerrainPatch*> patches;
        int patchesPerSide = 0;
        Surface* lodSurfaces[LodLevels] = {};
        Material* materials[MaterialCount] = {};
        float stageSizes[StageCount] = {};
        float textureStageScale = 0.5f;
        TerrainLayer layers[LayerCount];
        bool heightsDirty = true;
        StampLayer stampLayers[StampLayerCount];
        Buffer* alphaBuffers[4] = {};
        Texture* alphaMaps[4] = {};      // colour texture 0 of each alpha buffer
        // An alpha map's texels as the readers last read them back from the
        // graphics card: empty until a reader asks, emptied by every write of
        // that map's weights, so a read follows the writes before it.
        std::vector<unsigned char> alphaReadback[4];
        Shader* updateNormalsShader = nullptr;
        float heightmapScale = 1000.0f;
        bool patchBoundsDirty = false;
        std::map<int, Shader*> layerShaders;
        Shader* clearShader = nullptr;
        Texture* flatNormalTexture = nullptr;
        // Four corners over a clipmap level, rewritten for every layer drawn
        // into it: the layer's texture coordinates in set 0, the level's 0-1
        // square in set 1 (one reference).
        Surface* clipmapQuad = nullptr;
        float textureStageDistance = 16.0f;
        float textureStageMultiplier = 2.0f;
        // The physics height field that holds the samples (one reference, so
        // the samples never go while the terrain lives), or, without a physics
        // driver, the terrain's own samples.
        Shape* heightfieldShape = nullptr;
        std::vector<uint16_t> ownHeights;
        // The vegetation layers standing on the terrain, in the order they
        // were added; the list holds each layer's one reference.
        std::vector<VegetationLayer*> vegetationLayers;
        // One mask per sample (resolution², row by row): bit k set where the
        // layer with index k may grow. vegetationMap is its texture copy (one
        // unsigned 32-bit texel per sample), brought up to date by the next
        // render pass after vegetationVisibilityChanged is set.
        Texture* vegetationMap = nullptr;
        std::vector<uint32_t> vegetationMapPixels;
        bool vegetationVisibilityChanged = false;

        // Null when the resolution is not a power of two from 64 to 8192, when
        // there is no current world, or when the world already has a terrain.
        static Terrain* Create(int resolution, bool editable = false);
        // Fills five empty surfaces with the patch meshes of levels 0 to 4.
        static void BuildPatchMeshes(Surface* surfaces[LodLevels]);

        ~Terrain() override;

        std::string GetClassName() override;
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius = 0.0f, bool closest = false,
                  bool recursive = false, int collisiontype = 0) override;
        void SetScale(float x, float y, float z) override;
        void UpdateAABB(int flags) override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        // ---- vegetation (terrainvegetation.cpp) ----
        // Made on first request; no reference for the caller.
        virtual Texture* GetVegetationMap();
        virtual int CountVegetationLayers();
        // Null outside 0 … count − 1; no reference for the caller.
        virtual VegetationLayer* GetVegetationLayer(int index);
        // A new layer at the end of the list (which keeps its reference).
        virtual VegetationLayer* AddVegetationLayer();
        // Reads the vegetation map texture back into the masks; the arguments
        // are not used.
        virtual void UpdateVegetationMap(int a = 0, int b = 0, int c = 0, int d = 0);
        // Called by a layer's destructor: the later layers' mask bits move
        // down by one, the vacated bit is cleared, the layers are renumbered.
        void RemoveVegetationLayer(VegetationLayer* layer);

        // ---- clipmaps (terrainclipmap.cpp) ----
        virtual void SetTextureStageDistance(float distance, float multiplier);
        virtual void ClearClipmapLevel();

        // ---- layers (terrainlayers.cpp); layer weights go to layers 0–3 ----
        virtual void SetLayerAlpha(int layer, float r, float g, float b, float a);
        virtual void SetLayerAlpha(int layer, int x, int y, float alpha);
        virtual void SetLayerAlpha(int layer, int x, int y, float r, float g, float b, float a);
        virtual void SetLayerAlpha(int layer, float alpha);
        // The flag form writes nothing. The two readers answer from the alpha
        // maps at texel (x, y): whether the layer has any weight there, and
        // which textured layer shows most there as the layers are drawn (the
        // first one under all, each later one over those before by its
        // weight); −1 where none shows.
        virtual void SetLayerAlpha(int layer, int x, int y, bool flag);
        virtual bool GetLayerAlpha(int layer, int x, int y);
        virtual int GetLayerAtPoint(int x, int y);
        virtual void ReleaseLayerShaders();

        // ---- heights (terrainheights.cpp) ----
        // Reads heightmap level 0 back into the samples; sets no flag.
        virtual void ReadHeightsFromTexture(int a = 0, int b = 0, int c = 0, int d = 0);
        virtual Texture* GetHeightmap(int index = 0);
        // Builds the physics height field from the samples and moves them in.
        virtual void UpdateShape();
        virtual void SetElevation(int x, int z, float elevation, bool update);

        // ---- queries (terrainqueries.cpp), world units ----
        virtual float GetElevation(float x, float z);
        virtual Vec3 GetSampleNormal(int x, int z);
        virtual Vec3 GetNormal(float x, float z);
        virtual float GetSlope(float x, float z);

        // ---- stamps (terrainheights.cpp) ----
        virtual void SetStampLayerTexture(Texture* texture, int index, int layer);
        // Null for a stamp layer outside 0–63.
        virtual Stamp* AddStamp(float x, float y, float value, float width, float depth, int layer, float v0, float v1,
                                float v2, float v3);

        // ---- layers ----
        virtual void SetLayerTexture(int layer, Texture* texture, int index = 0);
        virtual void SetLayerScale(int layer, float x, float y);
        virtual Vec2 GetLayerScale(int layer);
        virtual Texture* GetLayerTexture(int layer = 0, int index = 0);

        // ---- render pass (terrainrender.cpp) ----
        virtual void Render(Camera* camera);
        virtual void RenderClipmap(Camera* camera);

        // ---- heights ----
        // Reads a headerless grid of 1, 2, 3, 4 or 12 bytes a sample (mode 0:
        // chosen from the file size). False, the terrain unchanged, when the
        // file is missing, its size does not match or the mode is unknown.
        virtual bool LoadHeightmap(const std::string& path, float scale = 1.0f, int mode = 0);
        virtual void SetHeight(int x, int z, float height, bool update = false);
        virtual float GetHeight(int x, int z);
        // Marks every level of every camera's clipmap cache for re-rendering.
        virtual void InvalidateClipmaps();
        virtual void UpdateNormals();

        // ---- layers ----
        virtual Shader* BuildLayerShaderSource(bool diffuse0, bool diffuse1, bool diffuse2, bool diffuse3, bool normal0,
                                               bool normal1, bool normal2, bool normal3, bool displacement0,
                                               bool displacement1, bool displacement2, bool displacement3);
        virtual void SetLayerSlopeConstraints(int layer, float x, float y, float z);
        virtual void SetLayerHeightConstraints(int layer, float x, float y, float z);
        virtual Vec3 GetLayerSlopeConstraints(int layer);
        virtual Vec3 GetLayerHeightConstraints(int layer);

        // ---- heights ----
        // The patches whose mesh holds sample (x, z), up to four; the count.
        virtual int GetPatchesAtPoint(int x, int z, TerrainPatch* found[4]);
        // Refreshes the bounds of the patches over an inclusive sample rectangle.
        virtual void UpdatePatchBounds(int x0, int z0, int x1, int z1);

        // ---- layers ----
        virtual void SetLayerDisplacement(int layer, float value);
        virtual float GetLayerDisplacement(int layer);
        virtual void SetLayerTextureLookupMode(int layer, int mode);
        virtual int GetLayerTextureLookupMode(int layer);
        virtual void SetLayerTextureMappingMode(int layer, int mode);
        virtual int GetLayerTextureMappingMode(int layer);

    protected:
        Terrain();

    private:
        // Sizes the masks to resolution² and reads the map texture into them.
        void ReadVegetationMasks();
        // The patches flagged aabbDirty, row by row.
        void UpdateDirtyPatchBounds();
        void UpdateAllPatchBounds();
        void DrawClipmapLayer(int layer, int level, bool first, bool& boundterrain, Camera* camera);
        // The weight byte of a layer at a texel of its alpha map; 0 without
        // a map, off the map or when the map cannot be read.
        int LayerWeight(int layer, int x, int y);
        void DrawClipmapQuad(const TerrainLayer& layer, float s, const Vec2& a, Buffer* buffer);
        // Gives the solid (2) or wireframe (3) material its shader when it
        // has none (a terrain made without the editable flag): drawn without
        // it, the patches would lie flat.
        void RequireShapeShader(int material);
    };
}
