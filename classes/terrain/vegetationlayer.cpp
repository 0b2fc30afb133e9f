/*
 * Builds and tears down a vegetation layer, holds its settings, edits its visibility bits and
 * makes its collision. The current world's terrain constructs the layer and gives it its index;
 * the constructor then loads shaders and makes the quads and points that drawing needs. Visibility
 * is kept in the terrain's mask array, not in the layer. Two shapes are in play: Entity::shape is
 * the collision over the whole terrain, while the layer's own shape field belongs to the model.
 * Emptying the variation table marks it for rebuilding.
 */
#include "terrain/vegetationlayer.h"

#include <algorithm>
#include <cmath>

#include "core/bank.h"
#include "entities/camera.h"
#include "entities/model.h"
#include "graphics/batch.h"
#include "graphics/material.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/vertexarray.h"
#include "math/math.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "scene/world.h"
#include "terrain/terrain.h"

namespace Orvane
{
    World* VegetationLayer::billboardWorld = nullptr;
    Camera* VegetationLayer::billboardCamera = nullptr;

    namespace
    {
        // The cull pass draws this many points, instanced as often as its grid
        // needs (12 bytes a position).
        constexpr int PointCount = 8192;

        // Takes the pointer by reference and nulls it, so releasing the same field twice does
        // nothing the second time.
        template <class T>
        void ReleaseField(T*& object)
        {
            if (object != nullptr) object->Release();
            object = nullptr;
        }

        struct QuadCorner
        {
            Vec3 position;
            Vec2 uv;
        };

        // A billboard quad with its own material carrying the normal-pass and
        // shadow-pass shaders.
        Surface* MakeQuad(const QuadCorner (&corners)[4], const Vec3& normal, const char* shader,
                          const char* shadowshader)
        {
            Surface* quad = Surface::Create();
            if (quad == nullptr) return nullptr;
            for (const QuadCorner& c : corners)
                quad->AddVertex(c.position, normal, c.uv, Vec2(0.0f, 0.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f));
            // The two triangles share the diagonal from corner 0 to corner 2 and wind the same
            // way, so both face the same side.
            quad->AddTriangle(0, 2, 1);
            quad->AddTriangle(3, 2, 0);
            quad->UpdateTangentsAndBinormals();
            Material* material = Material::Create();
            if (material == nullptr) return quad;
            quad->SetMaterial(material);
            // Gives up the creator's reference. The SetShader calls that follow still use the
            // material, so they depend on the reference the quad holds.
            material->Release();
            material->SetShader(shader, 0);
            material->SetShader(shadowshader, 1);
            return quad;
        }

        // Toward zero; no position at all (NaN) lands outside every grid, as
        // a far-away one does.
        int GridCoordinate(float value)
        {
            if (std::isnan(value)) return -1;
            return Math::SaturatedInt(value);
        }

        // Adds one vertex to get a position buffer, then stretches its bank to 8192 × 12 = 98304
        // bytes instead of adding the points one at a time. The other vertex attributes are not
        // stretched.
        Surface* MakePointList()
        {
            Surface* points = Surface::Create();
            if (points == nullptr) return nullptr;
            points->AddVertex(Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f), Vec2(0.0f, 0.0f), Vec2(0.0f, 0.0f),
                              Vec4(1.0f, 1.0f, 1.0f, 1.0f));
            // Only the count matters: the cull shader numbers the points.
            if (points->positions != nullptr && points->positions->bank != nullptr)
            {
                points->positions->bank->Resize(PointCount * 12);
                points->positions->modified = true;
            }
            points->drawmode = Surface::Points;
            return points;
        }

        void MakeBillboardWorld()
        {
            // The world and camera are static, so only the first layer makes them and later ones
            // return here.
            if (VegetationLayer::billboardWorld != nullptr) return;
            World* remembered = World::GetCurrent();
            VegetationLayer::billboardWorld = World::Create();
            // Camera::Create is given no world, so the billboard world is made current around the
            // call. The caller's world, which may be null, is put back afterwards.
            World::SetCurrent(VegetationLayer::billboardWorld);
            VegetationLayer::billboardCamera = Camera::Create(nullptr);
            World::SetCurrent(remembered);
        }
    }

    VegetationLayer* VegetationLayer::Create()
    {
        World* world = World::GetCurrent();
        // The cast also yields null when the world's terrain is an object of another type.
        Terrain* terrain = world != nullptr ? dynamic_cast<Terrain*>(world->terrain) : nullptr;
        if (terrain == nullptr) return nullptr;
        return terrain->AddVegetationLayer();
    }

    VegetationLayer::VegetationLayer(Terrain* owner) : terrain(owner)
    {
        shadowmode = 0;
        // AddVegetationLayer constructs the layer before it appends it, so the size is the new
        // layer's own position: the third layer starts with seed 2, and layers added in a row
        // start with different seeds.
        seed = owner != nullptr ? int(owner->vegetationLayers.size()) : 0;
        renderablecount = 1;
        renderable = true;
        classid = VegetationLayerClass;
        collisiontype = 0;
        copyBillboardShader = Shader::Load("Shaders/Vegetation/copybillboard.shader");
        cullShader = Shader::Load("Shaders/Vegetation/frustumcull.shader");
        diffuseShader = Shader::Load("Shaders/Vegetation/diffuse.shader");
        MakeBillboardWorld();
        // A unit square standing in the XY plane, centred on the origin, with v running from 1 at
        // the bottom edge to 0 at the top.
        const QuadCorner side[4] = {{Vec3(-0.5f, -0.5f, 0.0f), Vec2(0.0f, 1.0f)},
                                    {Vec3(0.5f, -0.5f, 0.0f), Vec2(1.0f, 1.0f)},
                                    {Vec3(0.5f, 0.5f, 0.0f), Vec2(1.0f, 0.0f)},
                                    {Vec3(-0.5f, 0.5f, 0.0f), Vec2(0.0f, 0.0f)}};
        billboardSurfaces[0] = MakeQuad(side, Vec3(0.0f, 0.0f, -1.0f), "Shaders/Vegetation/billboard_side.shader",
                                        "Shaders/Vegetation/Shadow/billboard_side.shader");
        // The same unit square laid flat in the XZ plane, with v 1 at z = −0.5 and 0 at z = 0.5.
        const QuadCorner top[4] = {{Vec3(-0.5f, 0.0f, -0.5f), Vec2(0.0f, 1.0f)},
                                   {Vec3(0.5f, 0.0f, -0.5f), Vec2(1.0f, 1.0f)},
                                   {Vec3(0.5f, 0.0f, 0.5f), Vec2(1.0f, 0.0f)},
                                   {Vec3(-0.5f, 0.0f, 0.5f), Vec2(0.0f, 0.0f)}};
        billboardSurfaces[1] = MakeQuad(top, Vec3(0.0f, -1.0f, 0.0f), "Shaders/Vegetation/billboard_top.shader",
                                        "Shaders/Vegetation/Shadow/billboard_top.shader");
        pointSurface = MakePointList();
    }

    VegetationLayer::~VegetationLayer()
    {
        ReleaseDrawState();
        ReleaseField(copyBillboardShader);
        ReleaseField(model);
        // These pointers belong to the model copy just released, so they are dropped without a
        // release of their own.
        surfaces.clear();
        // Takes the layer out of the list and closes the gap in the mask bits. A terrain being
        // destroyed has already cleared the pointer, so its list is not touched then.
        if (terrain != nullptr) terrain->RemoveVegetationLayer(this);
        terrain = nullptr;
        ReleaseAll();
    }

    void VegetationLayer::ReleaseAll()
    {
        ReleaseField(cullShader);
        ReleaseField(diffuseShader);
        for (Surface*& surface : billboardSurfaces) ReleaseField(surface);
        ReleaseField(pointSurface);
        for (Texture*& texture : billboardTextures) ReleaseField(texture);
        ReleaseField(variationMap);
        // The layer's collision goes before the template it reads.
        if (Entity::shape != nullptr) Entity::SetShape(nullptr);
        // Unqualified, this is the layer's own field, which hides Entity::shape; that is why the
        // collision above is named in full.
        ReleaseField(shape);
    }

    std::string VegetationLayer::GetClassName() { return "VegetationLayer"; }

    Entity* VegetationLayer::Copy(bool recursive, bool callstart) { return nullptr; }

    Entity* VegetationLayer::Instance(bool recursive, bool callstart) { return nullptr; }

    // ---- settings -------------------------------------------------------------

    Texture* VegetationLayer::GetBillboardTexture(int index)
    {
        if (index < 0 || index >= BillboardTextureCount) return nullptr;
        return billboardTextures[index];
    }

    void VegetationLayer::SetBillboardTexture(Texture* texture, int index)
    {
        if (index < 0 || index >= BillboardTextureCount) return;
        // Without this test, setting the texture already held would release the layer's reference
        // and then keep the pointer.
        if (texture == billboardTextures[index]) return;
        // Null is accepted as the new texture and simply empties the slot.
        if (billboardTextures[index] != nullptr) billboardTextures[index]->Release();
        billboardTextures[index] = texture;
    }

    void VegetationLayer::SetSeed(int value)
    {
        if (value == seed) return;
        seed = value;
        // An empty table is the signal to rebuild: BuildShape and EntryOf both build it when they
        // find it so.
        variationTable.clear();
        // The collision reads the table from the physics threads, which must
        // never build it: a layer with collision gets its new table now.
        if (Entity::shape != nullptr) BuildVariationMap();
    }

    int VegetationLayer::GetSeed() { return seed; }

    // The test is written as a negation so that NaN fails it too. Zero, negative, NaN and infinite
    // values leave the old density and table in place.
    void VegetationLayer::SetDensity(float value)
    {
        // The grid step divides every placement and the cull grid.
        if (!(value > 0.0f) || std::isinf(value)) return;
        density = value;
        variationTable.clear();
        // Same rule as in SetSeed: the table may not stay empty while a collision exists.
        if (Entity::shape != nullptr) BuildVariationMap();
    }

    float VegetationLayer::GetDensity() { return density; }

    void VegetationLayer::SetScale(float min, float max)
    {
        scaleRange = Vec2(min, max);
        // The collision box is sized from the larger end of the scale range, so it has to be
        // remade. Without surfaces there is no model and nothing to rebuild.
        if (!surfaces.empty()) BuildShape(false, true);
    }

    void VegetationLayer::SetColor(float min, float max) { colorRange = Vec2(min, max); }

    void VegetationLayer::SetBillboardDistance(float distance) { billboardDistance = distance; }

    float VegetationLayer::GetBillboardDistance() { return billboardDistance; }

    void VegetationLayer::SetViewDistance(float distance) { viewDistance = distance; }

    float VegetationLayer::GetViewDistance() { return viewDistance; }

    void VegetationLayer::SetSlopeConstraints(float min, float max) { slopeConstraints = Vec2(min, max); }

    // Neither this range nor the slope range enters the box made by BuildShape, so changing them
    // needs no new collision shape, unlike SetScale.
    void VegetationLayer::SetHeightConstraints(float min, float max) { heightConstraints = Vec2(min, max); }

    Vec2 VegetationLayer::GetSlopeConstraints() { return slopeConstraints; }

    Vec2 VegetationLayer::GetHeightConstraints() { return heightConstraints; }

    void VegetationLayer::SetBillboardMode(bool mode) { billboardMode = mode; }

    bool VegetationLayer::GetBillboardMode() { return billboardMode; }

    // ---- visibility -----------------------------------------------------------

    iVec2 VegetationLayer::GridPoint(float x, float z)
    {
        // (−1, −1) lies outside every grid, so the visibility calls refuse it.
        if (terrain == nullptr) return iVec2(-1, -1);
        const float r = float(terrain->resolution);
        const float w = r * terrain->scale.x;
        // The added half step turns truncation into rounding to the nearest point. With resolution
        // 4 and scale.x 1, w is 4: x = 0 gives u = 0.625 and column 2, x = 1.4 gives 3.9 and
        // column 3, and x = 1.5 gives column 4, just off the grid.
        const float u = float((double(x) + double(w) * 0.5) / double(w) + (1.0 / double(r)) * 0.5);
        const float v = float((double(z) + double(w) * 0.5) / double(w) + (1.0 / double(r)) * 0.5);
        return iVec2(GridCoordinate(u * r), GridCoordinate(v * r));
    }

    iVec2 VegetationLayer::GetInstancePoint(float x, float z) { return GridPoint(x, z); }

    void VegetationLayer::SetVisibility(float x, float z, bool visible)
    {
        const iVec2 p = GridPoint(x, z);
        // Both members are ints, so this picks the grid overload; p.y carries the row, which is z.
        SetVisibility(p.x, p.y, visible);
    }

    bool VegetationLayer::GetVisibility(float x, float z)
    {
        const iVec2 p = GridPoint(x, z);
        return GetVisibility(p.x, p.y);
    }

    void VegetationLayer::SetVisibility(int x, int z, bool visible)
    {
        if (terrain == nullptr) return;
        const int r = terrain->resolution;
        // Each coordinate on its own: a column past the edge must not reach
        // into the next row.
        if (x < 0 || z < 0 || x >= r || z >= r) return;
        const size_t i = size_t(z) * size_t(r) + size_t(x);
        // The array can be shorter than the grid, for instance empty before the masks are read;
        // the edit is then dropped.
        if (i >= terrain->vegetationMapPixels.size()) return;
        // Shifting by 32 or more is undefined, so a layer past index 31 gets bit 0 instead: its
        // edits leave the mask as it was, and GetVisibility answers false for it.
        const uint32_t bit = layerIndex >= 0 && layerIndex < 32 ? (1u << layerIndex) : 0u;
        uint32_t& mask = terrain->vegetationMapPixels[i];
        mask = visible ? (mask | bit) : (mask & ~bit);
        // Only the array is written here, so the flag records that the masks were edited. It is
        // set even if the bit already had the wanted value.
        terrain->vegetationVisibilityChanged = true;
    }

    bool VegetationLayer::GetVisibility(int x, int z)
    {
        if (terrain == nullptr) return false;
        const int r = terrain->resolution;
        if (x < 0 || z < 0 || x >= r || z >= r) return false;
        const size_t i = size_t(z) * size_t(r) + size_t(x);
        // A point whose mask is absent counts as not visible, as does one off the grid.
        if (i >= terrain->vegetationMapPixels.size()) return false;
        const uint32_t bit = layerIndex >= 0 && layerIndex < 32 ? (1u << layerIndex) : 0u;
        return (terrain->vegetationMapPixels[i] & bit) != 0;
    }

    // ---- collision shape --------------------------------------------------------

    bool VegetationLayer::BuildShape(bool separate, bool recursive)
    {
        if (terrain == nullptr) return true;
        // The collision's queries read the table from the physics threads:
        // it exists before the collision does.
        if (variationTable.empty()) BuildVariationMap();
        const double r = double(terrain->resolution);
        const Vec3 s = terrain->scale;
        const double largest = double(std::max(scaleRange.x, scaleRange.y));
        // An instance standing on the edge can overhang by its scaled radius. With radius 2 and a
        // largest scale of 1.25 the reach is 2.5, so a terrain 512 wide gets a box from −258.5 to
        // 258.5. Taking the larger of the two ends keeps this right when the range is given in
        // reverse.
        const double reach = double(modelBounds.radius) * largest;
        // The tallest instance on the highest ground: an instance is the
        // model scaled, so its height is too.
        const float top = float(double(s.y) + double(modelBounds.size.y) * largest);
        const AABB box(Vec3(float(-r * s.x / 2.0 - reach), 0.0f, float(-r * s.z / 2.0 - reach)),
                       Vec3(float(r * s.x / 2.0 + reach), top, float(r * s.z / 2.0 + reach)));
        // The terrain's own physics driver comes first, so that layer and ground share one; the
        // current driver is the fallback.
        PhysicsDriver* driver = terrain->physicsdriver != nullptr ? terrain->physicsdriver : PhysicsDriver::GetCurrent();
        // The layer passes itself as the source of faces, which CollectFaces supplies per box. The
        // shape therefore depends on the layer, and ReleaseAll detaches it.
        Shape* made = driver != nullptr ? driver->UserMeshShape(box, this) : nullptr;
        // With no driver or no shape, whatever collision the layer had before stays in place.
        if (made == nullptr) return true;
        Entity::SetShape(made);
        // Drops the reference from creation, leaving the entity's own to keep the shape.
        made->Release();
        return true;
    }

    void VegetationLayer::DrawShape(Camera* camera)
    {
        // A height field has no outline to draw (asking for one is fatal).
        if (shape == nullptr || camera == nullptr || shape->kind == Shape::HeightfieldKind) return;
        // This is the model's shape, not the terrain-wide collision, so its outline is drawn once
        // for each cell.
        Surface* outline = shape->GetDebugSurface(1);
        if (outline == nullptr) return;
        Batch* batch = outline->batches[camera->shadowcamera ? 1 : 0];
        if (batch == nullptr) return;
        // Covers cells 0 to tileSize − 1 on both axes, 256 instances at the default 16. Masks and
        // the slope and height limits are not consulted, so cells without a visible plant are
        // outlined too.
        for (int i = 0; i < tileSize; ++i)
            for (int j = 0; j < tileSize; ++j)
                batch->AddInstance(camera, GetInstanceMatrix(i, j), Vec4(0.5f, 0.5f, 1.0f, 1.0f), this, &prevmat);
    }
}
