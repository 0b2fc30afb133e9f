#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "physics/shape.h"

class btCollisionShape;
class btTransform;
class btVector3;

namespace Orvane
{
    class Entity;
    class Mat4;

    // A shape over Bullet: one collision object per sub-shape, each placed by
    // its own offset (primitives) or at the origin (hulls, meshes). Collisions
    // are shared: a body keeps the ones it uses alive, so reloading a shape
    // never pulls them from under a body.
    class BulletShape : public Shape
    {
    public:
        typedef std::shared_ptr<btCollisionShape> Collision;

        BulletShape();
        ~BulletShape() override;

        Asset* Copy() override;
        void Reset() override;
        int CountSubShapes() override;
        void Finalize() override;
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius, bool closest) override;
        bool ShapeCast(Shape* other, const Vec3& p0, const Vec3& p1, PickInfo& pick, bool closest) override;
        Surface* ExtractTriangles(const AABB& box) override;
        uint16_t* GetHeightfieldData(int index) override;
        // A heightfield has none: asking is fatal ("NO!").
        Surface* GetDebugSurface(int index) override;

        // Sub-shape index at the scale, placed by its offset (scaled): what a
        // body collides with. A hull or mesh at a scale other than 1 is built
        // once per scale and shared.
        Collision GetCollision(const Vec3& scale, int index);

        // ---- gathered from surfaces and model hierarchies ----
        // The surface's vertex positions, taken from the space of `from` into
        // that of `to`, become one more convex-hull sub-shape.
        void AddSurfaceHull(Surface* surface, const Mat4& from, const Mat4& to);
        // The surface's triangles, taken from `from` into `to`, join the first
        // (polygon-mesh) sub-shape; an empty shape becomes a mesh. Only a
        // triangle surface adds anything.
        void AddSurfaceMesh(Surface* surface, const Mat4& from, const Mat4& to);
        // One hull per surface of every model in the hierarchy, in the root's
        // space (the model's own when root is null).
        void AddModelHull(Entity* model, Entity* root = nullptr);
        // The triangles of every model in the hierarchy, in the root's space
        // (the model's own when root is null), as one mesh sub-shape.
        void AddModelMesh(Entity* model, Entity* root = nullptr);

        // ---- filled by the driver's builders ----
        // Makes the shape one primitive sub-shape (the kind, placement and size
        // already set).
        void SetPrimitive(Collision collision);
        void AddSubShape(Collision collision, const btTransform& offset);
        // Drops every sub-shape and what was kept to write them.
        void ClearSubShapes();
        // A mesh sub-shape over positions and corner indices (kept with it).
        static Collision MakeMesh(std::vector<float> positions, std::vector<int> corners);
        static Collision MakeHull(const std::vector<float>& points);
        // One more hull sub-shape (an empty one when the points hold no
        // volume); a shape of another kind is emptied first.
        void AddHullPoints(std::vector<float> points);
        // One more hull sub-shape of points in a space of their own, placed
        // by the matrix (scale included): it collides bit for bit as a body
        // of the same points placed by the same matrix does, so a merged
        // model and the separate bodies it stands for meet what falls on
        // them alike. Written and rebuilt at another scale from its points
        // taken into the shape's space.
        void AddPlacedHull(const std::vector<float>& points, const Mat4& placement);
        // The hull and its placement of a sub-shape AddPlacedHull made; false
        // for any other collision.
        static bool PlacedHull(btCollisionShape* collision, btCollisionShape*& hull, btTransform& placement);
        // A body's inertia (about its centre, on the collision's axes) for
        // its mass: the library's, but for a capsule, and for a primitive
        // placed in a compound of one, which get their own solid's where the
        // library gives their bounding box's.
        static void Inertia(const btCollisionShape& collision, float mass, btVector3& inertia);

        int heightfieldresolution = 0;
        float heightfieldunit = 1.0f;
        int heightfieldtag = 0;
        std::vector<uint16_t> heights;

    private:
        std::vector<Collision> collisions;
        std::vector<std::array<float, 7>> offsets;   // position x, y, z; rotation quaternion x, y, z, w
        std::map<std::array<float, 3>, std::map<int, Collision>> scaledcache;

        Collision Placed(const Collision& collision, const btTransform& offset);
        bool AcceptsMeshFaces();
        // Appends the surface's triangles (nine floats each) to the list.
        static void GatherTriangles(Surface* surface, const Mat4& from, const Mat4& to, std::vector<float>& faces);
        // Gathers every model surface of the hierarchy.
        static void GatherModel(Entity* model, Entity* root, bool hulls, std::vector<std::vector<float>>& gathered);
        // The first sub-shape rebuilt with its triangles and the new ones.
        void AppendMeshFaces(const std::vector<float>& added);
        btTransform OffsetOf(int index) const;
        // Whether a body may take the shape at the scale; prints the line of
        // a refused one (the library's builders break on what it makes).
        bool ScaleAccepted(const Vec3& scale) const;

    protected:
        // The triangles of debug surface 0, made without a graphics driver.
        void BuildTriangles(ShapeGeometry& geometry) override;
    };
}
