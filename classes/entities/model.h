#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "scene/entity.h"

namespace Orvane
{
    class Asset;
    class Camera;
    class Material;
    class PickInfo;
    class Stream;
    class Surface;
    class Texture;

    // The entity that carries triangle meshes: an ordered list of surfaces it
    // draws, picks against, bounds, copies and serialises. Instances of one
    // loaded file share their surfaces (each model holds one reference per
    // surface); a copy duplicates them.
    class Model : public Entity
    {
    public:
        // The model asset this model was instanced from (one reference); null
        // for copies and for models built in code.
        Asset* factory = nullptr;
        // Set by the scene loader on models collapsed from brushes; each draw
        // of such a model counts in the world's statistics.
        bool collapsedfrombrushes = false;
        // Drawing order; one reference on each.
        std::vector<Surface*> surfaces;
        // Faces of brushes merged into this model that are never drawn
        // (hidden or caulked): picks still meet them, as they meet the faces
        // of a brush that stays one.
        std::vector<Surface*> unseensurfaces;

        static Model* Create(Entity* parent = nullptr);
        // A new instance of the model file, or null after "Error: Failed to
        // load model ...".
        static Model* Load(const std::string& path, int flags = 0, uint64_t workshopid = 0);
        // A model read from an open stream, outside the asset cache.
        static Model* Load(Stream* stream, int flags);

        // ---- primitives of unit size (modelprimitives.cpp) ----
        static Model* Box(Entity* parent = nullptr);
        static Model* Box(float size, Entity* parent = nullptr);
        static Model* Box(float width, float height, float depth, Entity* parent = nullptr);
        // Null below 3 sides.
        static Model* Cone(int sides = 16, Entity* parent = nullptr);
        // Null below 3 sides.
        static Model* Cylinder(int sides = 16, Entity* parent = nullptr);
        // Null below 2 sides.
        static Model* Sphere(int sides = 16, Entity* parent = nullptr);

        Model(const Model&) = delete;
        Model& operator=(const Model&) = delete;
        ~Model() override;

        // ---- surfaces ----
        // A new surface owned by the model; null (with a message) without a
        // graphics driver.
        virtual Surface* AddSurface();
        virtual int CountSurfaces();
        // An index outside the list is fatal ("Surface index out of range.").
        virtual Surface* GetSurface(int index);
        // The first surface with this material whose lightmap slot 0 holds
        // this texture (pointers compared).
        virtual Surface* FindSurface(Material* material, Texture* texture = nullptr);
        virtual void FlipNormals();
        virtual void TranslateSurfaces(float x, float y, float z);
        virtual void RotateSurfaces(float pitch, float yaw, float roll);
        virtual void ScaleSurfaces(float x, float y, float z);
        // Mode 0 shares the surfaces (and the asset), any other mode
        // duplicates them; then the entity state.
        virtual void CopyModelTo(Model* target, int mode);
        virtual void DrawSurfaces(Entity* camera, bool recursive, bool sorted);
        using Entity::SetMaterial;
        void SetMaterial(Material* material, bool recursive = false) override;

        // ---- Entity ----
        std::string GetClassName() override;
        void Serialize(Stream* stream) override;
        void Deserialize(Stream* stream) override;
        void ScaleHierarchy() override;
        void Collapse(Entity* target) override;
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius = 0.0f, bool closest = false,
                  bool recursive = false, int collisiontype = 0) override;
        void UpdateAABB(int flags) override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void DrawEach(Entity* camera, bool passflag) override;
        void Draw(Entity* camera, bool recursive, bool sorted) override;
        // Triangle surfaces into the last piece, or each surface's vertices and
        // triangles as a piece of its own with separate (modelshape.cpp).
        void AddShapeGeometry(std::vector<ShapeGeometry>& pieces, const Mat4& placement, bool separate) override;
        // Models named "collision…" (any case).
        bool AddCollisionGeometry(std::vector<ShapeGeometry>& pieces, const Mat4& placement) override;
        // 0 takes the shape away; 1 sets the model file's polygon-mesh shape,
        // 2 its convex-hull shape. Nothing else, and nothing for a model that
        // was not loaded from a file.
        void SetShapeType(int type) override;
        // The model file's shared shape (hulls or mesh) with a reference for
        // the caller; null for a model not loaded from a file, or when none
        // can be built.
        Shape* GetFileShape(bool hulls);

    protected:
        Model();

    private:
        std::list<Entity*>::iterator modeliterator;
        bool inmodellist = false;

        Entity* Duplicate(int mode, bool recursive, bool callstart);
        void CountCollapsedDraw();
        // The surface's colour slot for this camera, tinted by the intensity.
        Vec4 SurfaceColor(Camera* camera, Surface* surface);
    };
}
