#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "math/aabb.h"
#include "math/ivec2.h"
#include "math/mat4.h"
#include "math/plane.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "physics/usermesh.h"
#include "scene/entity.h"

namespace Orvane
{
    class Camera;
    class Model;
    class Shader;
    class Shape;
    class Surface;
    class Terrain;
    class Texture;
    class World;

    // Copies of one model (grass, bushes, trees) over a whole terrain, with no
    // list of instances. The instances stand on a square grid of `density`
    // steps; a 16 × 16 table of random variations made from the seed gives each
    // cell's turn, offset, scale and colour; the terrain's vegetation masks
    // and the height and slope limits decide whether a cell has an instance at
    // all. Every user (picks, collision, the graphics card's passes) rebuilds
    // a cell's instance from the cell by the same rule.
    //
    // A layer belongs to one terrain, whose list holds its one reference; the
    // terrain's destructor clears `terrain` before it lets the layer go.
    class VegetationLayer : public Entity, public UserMeshSource
    {
    public:
        static constexpr int ClassId = 30;
        static constexpr int BillboardTextureCount = 6;

        // ---- settings and placement ----
        int seed = 0;
        int tileSize = 16;
        Shader* diffuseShader = nullptr;
        float density = 8.0f;
        Texture* variationMap = nullptr;
        // The surfaces of the model copy (not counted: the copy owns them);
        // empty while the layer has no model.
        std::vector<Surface*> surfaces;
        // tileSize² entries of 16 floats; empty until built.
        std::vector<float> variationTable;
        AABB modelBounds;
        AABB localModelBounds;
        std::string modelPath;
        Terrain* terrain = nullptr;   // not counted
        float billboardDistance = 30.0f;
        // [0] side quad, [1] top quad, each with its own material.
        Surface* billboardSurfaces[2] = {nullptr, nullptr};
        Shader* cullShader = nullptr;
        // 8192 points with no material: the candidates of a cull pass.
        Surface* pointSurface = nullptr;
        Shader* copyBillboardShader = nullptr;
        int maxInstances = 65536;
        Vec2 slopeConstraints = Vec2(0.0f, 25.0f);
        Vec2 heightConstraints = Vec2(0.0f, 10000.0f);
        float viewDistance = 100.0f;
        Vec2 scaleRange = Vec2(0.75f, 1.25f);
        Vec2 colorRange = Vec2(0.75f, 1.25f);
        float fadeDistance = 5.0f;
        bool billboardMode = true;
        // Position in the terrain's list; the layer's bit in the masks is
        // 1 << layerIndex, so only layers 0–31 have one.
        int layerIndex = 0;
        // 0–2 top view (diffuse, normal, emission), 3–5 side atlas; one
        // reference each.
        Texture* billboardTextures[BillboardTextureCount] = {};
        // The private, hidden copy of the model in the billboard world (one
        // reference).
        Model* model = nullptr;
        // The source model's physics shape (one reference) and the collision
        // template made from it.
        Shape* shape = nullptr;
        std::vector<int> templateFaces;      // 9 ints per triangle
        std::vector<float> templateNormals;  // 3 floats per triangle
        std::vector<float> templateVertices; // 3 floats per vertex

        // Shared by every layer of the process, made by the first layer and
        // never released: the world the model copies live and billboards are
        // rendered in, and its camera.
        static World* billboardWorld;
        static Camera* billboardCamera;

        // A new layer on the current world's terrain; null without a current
        // world or terrain. The terrain's list holds the one reference.
        static VegetationLayer* Create();

        // Used by Terrain::AddVegetationLayer only.
        explicit VegetationLayer(Terrain* terrain);
        ~VegetationLayer() override;

        // ---- Entity ----
        std::string GetClassName() override;
        // Builds the layer's collision over the whole terrain; both arguments
        // are ignored. Always true.
        bool BuildShape(bool separate = false, bool recursive = true) override;
        // The instances along the segment, hit against the model copy's
        // surfaces (vegetationlayerpick.cpp). A closest hit is in world space.
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius = 0.0f, bool closest = false,
                  bool recursive = false, int collisiontype = 0) override;
        // A layer can be neither copied nor instanced: null.
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;

        // ---- settings ----
        // The layer takes over the caller's reference; index 0–5.
        virtual Texture* GetBillboardTexture(int index);
        virtual void SetBillboardTexture(Texture* texture, int index);
        virtual void SetSeed(int seed);
        virtual int GetSeed();
        using Entity::SetScale;
        // The instance scale range; with a model the collision is rebuilt.
        virtual void SetScale(float min, float max);
        using Entity::SetColor;
        virtual void SetColor(float min, float max);
        virtual void SetBillboardDistance(float distance);
        virtual float GetBillboardDistance();
        virtual void SetViewDistance(float distance);
        virtual float GetViewDistance();
        virtual void SetSlopeConstraints(float min, float max);
        virtual void SetHeightConstraints(float min, float max);
        virtual Vec2 GetSlopeConstraints();
        virtual Vec2 GetHeightConstraints();
        // A density of 0 or less is refused (the grid step divides by it).
        virtual void SetDensity(float density);
        virtual float GetDensity();
        virtual void SetBillboardMode(bool mode);
        virtual bool GetBillboardMode();

        // ---- model ----
        // False, the layer unchanged, when the model cannot be loaded.
        virtual bool SetModel(const std::string& path);
        // Installs a private copy of the model; null is ignored.
        virtual void SetModel(Model* model);

        // ---- visibility: whether the layer may grow at a terrain grid point ----
        // World coordinates.
        virtual void SetVisibility(float x, float z, bool visible);
        virtual bool GetVisibility(float x, float z);
        // Grid point (column x, row z); points outside the grid are refused.
        virtual void SetVisibility(int x, int z, bool visible);
        virtual bool GetVisibility(int x, int z);

        // ---- placement (vegetationlayerplacement.cpp) ----
        // Builds the variation table and its texture. Main thread only.
        virtual void BuildVariationMap();
        virtual Mat4 GetInstanceMatrix(int x, int z);
        virtual Vec3 GetInstanceScale(int x, int z);
        // (c, c, c, s): the cell's colour value and scale fraction.
        virtual Vec4 GetInstanceColor(int x, int z);
        // The vegetation-map point nearest to a world position.
        virtual iVec2 GetInstancePoint(float x, float z);
        // Whether an instance's bounds may reach the box (bounds only).
        virtual bool HasInstanceInAABB(const AABB& box, float margin);
        // Appends the matrices of the existing instances whose bounds reach
        // the box; the count appended. An instance exists when the grid point
        // of its position (GetInstancePoint) lies on the terrain's grid (each
        // coordinate 0 … resolution − 1), the layer's bit is set in that
        // point's mask, and its height and the terrain's slope there lie
        // within the constraints widened by 0.01. Only cells over the terrain
        // are visited.
        virtual int GetInstancesInAABB(const AABB& box, std::vector<Mat4>& out, float margin);

        // The grid of candidate cells a camera at the position looks at:
        // cellResolution cells a side from cell `offset`, centred on the
        // camera's cell. cellResolution is ⌈viewDistance × 2 / density⌉, the
        // offset rounds half up; cells is cellResolution², counted in 64 bits
        // and capped at MaxCandidateCells. Only cells over the terrain hold
        // instances: a grid reaching past it is cut to the cells over it.
        struct CullGrid
        {
            int cellResolution = 0;
            iVec2 offset;
            int64_t cells = 0;
        };
        static constexpr int64_t MaxCandidateCells = 0x7fffffff;
        CullGrid GetCullGrid(const Vec3& position);
        // The CPU reference of a camera's cull pass: over the same grid,
        // counts the existing instances whose origin lies within range.x …
        // range.y of the position (3D distance, both ends included) and whose
        // placed model bounds lie wholly outside none of the planes (no planes:
        // no frustum test). Counted in 64 bits, stopping at cap.
        virtual int64_t CountInstances(const Vec3& position, const Vec2& range, const std::vector<Plane>& planes,
                                       int64_t cap);

        // ---- collision (vegetationlayercollision.cpp) ----
        int CollectFaces(const AABB& box, Entity* colliding, UserMeshFaces& faces) override;
        // Debug drawing of the collision shape over the first tile of the grid.
        virtual void DrawShape(Camera* camera);

        // ---- drawing (vegetationlayerrender.cpp) ----
        // Picks the camera's instances on the device: the near ones, drawn as
        // the model, and (in billboard mode) the far ones, drawn as
        // billboards; ordinal selects the layer's bit in the masks. Runs in
        // the camera's frame with its graphics context current.
        virtual void Cull(Camera* camera, int ordinal);
        // Draws what the camera's cull in the current context chose.
        virtual void Render(Camera* camera);
        // Renders the model copy into the six billboard pictures: 16 side
        // views into a 2048² atlas, the view from above into 512².
        virtual void BuildBillboards();
        // Builds the billboards once after a model is set when the layer
        // draws billboards and lacks a picture (a layer a script made; a
        // scene's layer has its stored ones). Runs before a camera draws,
        // where a render may render another world.
        void PrepareBillboards();
        // Gives back every camera's device buffers and the current context's
        // queries (the layer's destructor calls it).
        void ReleaseDrawState();

        // Set when a model is installed, cleared once PrepareBillboards has
        // looked at the layer.
        bool billboardsPending = false;
        // Cells a side of the cull grid, as the last cull computed it.
        int cellResolution = 0;
        // Per camera: the first cell of its cull grid, and the device buffers
        // its passes fill (0 the model pass, 1 the billboard pass); buffers
        // are shared by the graphics contexts.
        std::map<Camera*, Vec2> gridOffsets;
        std::map<Camera*, unsigned int> instanceBuffers;
        std::map<Camera*, unsigned int> billboardBuffers;
        // Per camera and device context (GraphicsDriver::GetFeedbackContext):
        // the queries counting what each pass wrote, and whether each was
        // begun. Queries belong to their context, and only a begun query is
        // ever read.
        struct CullState
        {
            unsigned int queries[2] = {0, 0};
            bool issued[2] = {false, false};
        };
        std::map<Camera*, std::map<const void*, CullState>> cullStates;

    private:
        // Makes the camera's buffers and this context's queries when missing;
        // false when the device gave none.
        bool PrepareCullState(Camera* camera, const void* context);
        Vec2 ViewRange(int pass);
        void SetCullUniforms(Camera* camera, int ordinal, const Vec2& offset, int candidates);
        void SetTerrainUniforms(Shader* shader);
        void BindTerrainTextures(bool masks);
        void CountDrawn(Camera* camera, int instances, int polygons);
        void RenderModels(Camera* camera, int count);
        void RenderBillboards(Camera* camera, int count);
        void SetDrawUniforms(Shader* shader, Camera* camera, int pass);
        void PlaceBillboardCamera(float radius);
        void CopyBillboardView(Context* context, Shader* copy, float x, float y);

    public:

    private:
        void ReleaseAll();
        // The float-to-grid rule of the visibility operations and
        // GetInstancePoint.
        iVec2 GridPoint(float x, float z);
        // The 16 floats of a cell's table entry; builds the table first when
        // it is empty, so a layer answers before anything else built it.
        const float* EntryOf(int x, int z);
        bool InstanceExists(const Mat4& m, uint32_t bit);
        bool BoundsReach(const Mat4& m, const AABB& box, float margin);
        void CandidateCells(const AABB& box, int& x0, int& z0, int& x1, int& z1);
        // The cells (the same range on X and Z) whose instances can stand on
        // the terrain; empty (lo > hi) without one.
        void TerrainCells(int& lo, int& hi);
        void BoundByTerrain(CullGrid& grid);
        // The grid's cells clipped to TerrainCells (empty when x1 < x0 or z1 < z0).
        void GridCellsOverTerrain(const CullGrid& grid, int64_t& x0, int64_t& z0, int64_t& x1, int64_t& z1);
        void BuildTemplate(Shape* source, const Vec3& scale, const Vec3& centre);
        void IncludeTemplateBounds();
    };
}
