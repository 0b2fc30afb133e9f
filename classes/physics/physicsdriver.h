#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/driver.h"
#include "math/aabb.h"
#include "math/mat4.h"
#include "physics/collision.h"

namespace Orvane
{
    class Body;
    class CharacterController;
    class Entity;
    class Joint;
    class Shape;
    class Simulation;
    class Surface;
    class UserMeshSource;
    class Vehicle;

    // The physics member of the driver family: the factory of simulations,
    // bodies and shapes, the table of which collision types collide, and the
    // contacts a step collected. The physics classes never name a backend:
    // the backend registers its factory, and the first GetCurrent makes the
    // driver through it.
    class PhysicsDriver : public Driver
    {
    public:
        // Contact buckets, one per physics worker thread index.
        static constexpr int MaxThreads = 32;

        typedef PhysicsDriver* (*Factory)();

        PhysicsDriver();
        ~PhysicsDriver() override;

        // The current driver; the first call makes one through the factory.
        // Null without a registered backend.
        static PhysicsDriver* GetCurrent();
        // The current driver without making one.
        static PhysicsDriver* Peek();
        // A plain store: no reference is taken or released.
        static void SetCurrent(PhysicsDriver* driver);
        static void SetFactory(Factory factory);
        static Factory GetFactory();
        // A new driver of the registered backend, not made current.
        static PhysicsDriver* Create();

        std::string GetClassName() override;

        // Records one contact in the bucket of the thread; a body that lost its
        // entity is passed over.
        virtual void AddContact(Body* body0, Body* body1, const Vec3& position, const Vec3& normal, float speed,
                                int thread);
        virtual void ClearCollisionResponses();
        // Types outside 0 … 99 are refused with an error line.
        virtual void SetCollisionResponse(int type0, int type1, int response);
        // 0 for types outside 0 … 99.
        virtual int GetCollisionResponse(int type0, int type1);

        // The buckets: counts go back to 0 before every step; the records
        // past a count are stale and reused.
        void ClearContacts();
        int CountContacts(int thread) const;
        const Collision& GetContact(int thread, int index) const;

        // ---- factories of the backend ----
        virtual Simulation* CreateSimulation() = 0;
        virtual Shape* CreateShape() = 0;
        // A body for the entity of a world with a simulation.
        virtual Body* CreateBody() = 0;
        // Joints, characters and vehicles of the backend; null where it has none.
        virtual Joint* CreateJoint() { return nullptr; }
        virtual CharacterController* CreateCharacterController(Entity* entity, float radius, float height,
                                                               float stepheight, float spare, float crouchheight)
        {
            return nullptr;
        }
        virtual Vehicle* CreateVehicle(Entity* entity) { return nullptr; }

        // Primitives: position, rotation (pitch, yaw, roll in degrees), size.
        virtual Shape* Box(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                           float depth) = 0;
        virtual Shape* Cylinder(float x, float y, float z, float pitch, float yaw, float roll, float width,
                                float height, float depth) = 0;
        virtual Shape* Cone(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                            float depth) = 0;
        virtual Shape* Sphere(float x, float y, float z, float pitch, float yaw, float roll, float width,
                              float height, float depth) = 0;
        virtual Shape* Capsule(float x, float y, float z, float pitch, float yaw, float roll, float width,
                               float height, float depth) = 0;
        // The same, made into an existing shape (which becomes that primitive).
        virtual bool Box(Shape* target, float x, float y, float z, float pitch, float yaw, float roll, float width,
                         float height, float depth) = 0;
        virtual bool Cylinder(Shape* target, float x, float y, float z, float pitch, float yaw, float roll,
                              float width, float height, float depth) = 0;
        virtual bool Cone(Shape* target, float x, float y, float z, float pitch, float yaw, float roll, float width,
                          float height, float depth) = 0;
        virtual bool Sphere(Shape* target, float x, float y, float z, float pitch, float yaw, float roll,
                            float width, float height, float depth) = 0;

        // One more convex hull in target (or a new shape): null for fewer than
        // four floats or points no hull can be made of; nothing is touched then.
        virtual Shape* ConvexHull(std::vector<float> points, Shape* target) = 0;
        // A hull of the surface's vertex positions; points that make no hull
        // give a sub-shape that collides with nothing.
        virtual Shape* ConvexHull(Surface* surface, Shape* target) = 0;
        // Appends one hull sub-shape of the points (kept for writing); points
        // that make no hull give a sub-shape that collides with nothing.
        virtual void AddHull(Shape* target, std::vector<float> points) = 0;
        // One more static triangle mesh: from a surface of triangles, or from
        // positions (x, y, z each) and corner indices. Null without a triangle.
        virtual Shape* PolyMesh(Surface* surface, Shape* target) = 0;
        virtual Shape* PolyMesh(const std::vector<float>& positions, const std::vector<int>& corners,
                                Shape* target) = 0;
        // This driver builds no decomposition: always null.
        virtual Shape* ConvexDecomposition(Surface* surface) = 0;
        // resolution² samples; a cell is xscale wide along X and zscale along
        // Z, and the sample 65535 stands verticalscale high.
        virtual Shape* HeightfieldShape(int resolution, const uint16_t* heights, float xscale, float verticalscale,
                                        float zscale, int tag) = 0;
        // A shape whose triangles the source hands out per query box, within
        // bounds (shape space); kind UserMeshKind. Rays of the physics library
        // pass through it. Null where the backend has none.
        virtual Shape* UserMeshShape(const AABB& bounds, UserMeshSource* source) { return nullptr; }

        // ---- shapes gathered from entities' geometry ----
        // A new empty shape (one reference) that hulls or meshes are added to.
        virtual Shape* CreateCompound();
        // One more hull of the points (x, y, z each); points that make no hull
        // give a sub-shape that collides with nothing.
        virtual void AddCompoundHull(Shape* compound, const std::vector<float>& points);
        // One more hull of points given in a space of their own, which the
        // placement (scale included) takes into the compound's: it collides
        // as a body of that hull placed by the same matrix would.
        virtual void AddCompoundHull(Shape* compound, const std::vector<float>& points, const Mat4& placement);
        // The points (x, y, z each) taken by the placement.
        static std::vector<float> PlacedPoints(const std::vector<float>& points, const Mat4& placement);
        // One more triangle mesh of positions and corner indices; false (and
        // nothing added) without a whole triangle or with a bad index.
        virtual bool AddCompoundMesh(Shape* compound, const std::vector<float>& positions,
                                     const std::vector<int>& corners);
        // Done adding: the bounds follow the sub-shapes.
        virtual void FinishCompound(Shape* compound);

        // A sphere of diameter 1 at the origin that sphere picks use.
        Shape* ownedshape = nullptr;

    private:
        std::vector<Collision> contactlists[MaxThreads];
        int contactcounts[MaxThreads] = {};
        int responses[Collision::MaxType][Collision::MaxType] = {};
    };
}
