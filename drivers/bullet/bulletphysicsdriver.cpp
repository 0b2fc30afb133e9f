/*
 * Makes the engine's physics objects over Bullet and lets surfaces build, pick and cut collision
 * shapes through hooks. Register puts the factory and the hooks in place; the hooks look up the
 * current driver when they run. The primitive builders all end in Primitive, and both mesh
 * builders in the PolyMesh that takes positions and corners. Builders given a null target make a
 * new shape and finalize it; the surface hull and the meshes add to a given target without
 * finalizing it, so the caller can add several parts first. Input is checked before a target is
 * touched, and a refusal comes back as null.
 */
#include "drivers/bullet/bulletphysicsdriver.h"

#include <algorithm>
#include <cmath>

#include "drivers/bullet/bulletbody.h"
#include "drivers/bullet/bulletcharactercontroller.h"
#include "drivers/bullet/bulletcone.h"
#include "drivers/bullet/bulletjoint.h"
#include "drivers/bullet/bulletvehicle.h"
#include "drivers/bullet/bulletheightfield.h"
#include "drivers/bullet/bulletmath.h"
#include "drivers/bullet/bulletshape.h"
#include "drivers/bullet/bulletsimulation.h"
#include "drivers/bullet/bulletusermesh.h"
#include "core/system.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "physics/physicslink.h"
#include "scene/pickinfo.h"

namespace Orvane
{
    namespace
    {
        // The surfaces' collision shapes are polygon meshes of this layer.
        Object* CreateSurfaceShape(Surface* surface)
        {
            // The driver is looked up at each call, so the hook can be installed before a driver
            // exists. PolyMesh also gives null for a surface that has no triangles or isn't a
            // triangle list, so a surface may end up without a shape.
            PhysicsDriver* driver = PhysicsDriver::GetCurrent();
            return driver != nullptr ? driver->PolyMesh(surface, nullptr) : nullptr;
        }

        bool PickSurfaceShape(Object* shape, const Vec3& p0, const Vec3& p1, PickInfo& pick, const Vec3& radius,
                              bool closest)
        {
            // The hooks pass shapes as plain Objects. A null or an object of another class casts
            // to null and counts as a miss.
            Shape* mesh = dynamic_cast<Shape*>(shape);
            return mesh != nullptr && mesh->Pick(p0, p1, pick, radius, closest);
        }

        Surface* ExtractSurfaceShape(Object* shape, const AABB& box)
        {
            Shape* mesh = dynamic_cast<Shape*>(shape);
            return mesh != nullptr ? mesh->ExtractTriangles(box) : nullptr;
        }

        // Three floats for each vertex in the surface's order, so vertex i starts at 3 * i and the
        // surface's own triangle indices fit the list unchanged.
        std::vector<float> SurfacePositions(Surface* surface)
        {
            std::vector<float> positions;
            const int count = surface->CountVertices();
            positions.reserve(size_t(count) * 3);
            for (int i = 0; i < count; ++i)
            {
                const Vec3 p = surface->GetVertexPosition(i);
                positions.push_back(p.x);
                positions.push_back(p.y);
                positions.push_back(p.z);
            }
            return positions;
        }
    }

    void BulletPhysicsDriver::Register()
    {
        PhysicsDriver::SetFactory(&BulletPhysicsDriver::Make);
        PhysicsLink::Install();
        Surface::ShapeHooks hooks;
        hooks.create = CreateSurfaceShape;
        hooks.pick = PickSurfaceShape;
        hooks.extract = ExtractSurfaceShape;
        Surface::SetShapeHooks(hooks);
    }

    PhysicsDriver* BulletPhysicsDriver::Make() { return new BulletPhysicsDriver(); }

    BulletPhysicsDriver::BulletPhysicsDriver()
    {
        // A sphere of width 1, so of radius 0.5. It stores this driver's pointer while the
        // constructor is still running.
        ownedshape = NewPrimitive(Shape::SphereKind, 0, 0, 0, 0, 0, 0, 1, 1, 1);
    }

    BulletPhysicsDriver::~BulletPhysicsDriver()
    {
        if (debugmaterial != nullptr) debugmaterial->Release();
        debugmaterial = nullptr;
    }

    // Made at the first call and kept. The driver holds the reference until its destructor, and
    // the caller gets the pointer without one of its own. If creation fails, the next call tries
    // again.
    Material* BulletPhysicsDriver::GetDebugMaterial()
    {
        if (debugmaterial != nullptr) return debugmaterial;
        debugmaterial = Material::Create();
        if (debugmaterial != nullptr) debugmaterial->SetShader("Shaders/Model/Flat/Default.shader", 0);
        return debugmaterial;
    }

    std::string BulletPhysicsDriver::GetClassName() { return "NewtonDynamicsPhysicsDriver"; }

    Simulation* BulletPhysicsDriver::CreateSimulation()
    {
        BulletSimulation* simulation = new BulletSimulation();
        simulation->driver = this;
        return simulation;
    }

    Shape* BulletPhysicsDriver::CreateShape()
    {
        BulletShape* shape = new BulletShape();
        shape->driver = this;
        return shape;
    }

    Body* BulletPhysicsDriver::CreateBody()
    {
        BulletBody* body = new BulletBody();
        body->driver = this;
        return body;
    }

    // The joint starts without a constraint; its Build makes one once the child has a library body
    // in a simulation.
    Joint* BulletPhysicsDriver::CreateJoint() { return new BulletJoint(); }

    // The two unnamed floats have no effect on the controller made here.
    CharacterController* BulletPhysicsDriver::CreateCharacterController(Entity* entity, float radius, float height,
                                                                        float stepheight, float, float crouchheight)
    {
        return new BulletCharacterController(entity, radius, height, stepheight, crouchheight);
    }

    Vehicle* BulletPhysicsDriver::CreateVehicle(Entity* entity)
    {
        // A vehicle stands on a chassis with a mass.
        BulletVehicle* vehicle = new BulletVehicle(entity);
        // Without a chassis the caller gets null. The entity is cleared before Release, so the
        // teardown can't reach it through this vehicle.
        if (vehicle->HasChassis()) return vehicle;
        vehicle->entity = nullptr;
        vehicle->Release();
        return nullptr;
    }

    // Null asks for a new shape; a target of another class gives null, which callers must test.
    // They check their input before coming here, so a refused input neither leaks a new shape nor
    // changes the target.
    BulletShape* BulletPhysicsDriver::Target(Shape* target)
    {
        BulletShape* shape = target != nullptr ? dynamic_cast<BulletShape*>(target) : new BulletShape();
        if (shape != nullptr) shape->driver = this;
        return shape;
    }

    // Rebuilds the target in place, and fails only when it is not a BulletShape. The collision
    // object is made from the sizes alone, about its own origin; position and rotation are kept on
    // the shape, so they must be set before Finalize.
    bool BulletPhysicsDriver::Primitive(Shape* target, int kind, float x, float y, float z, float pitch, float yaw,
                                        float roll, float width, float height, float depth)
    {
        BulletShape* shape = dynamic_cast<BulletShape*>(target);
        if (shape == nullptr) return false;
        shape->driver = this;
        shape->kind = kind;
        shape->position = Vec3(x, y, z);
        shape->rotation = Vec3(pitch, yaw, roll);
        // A size is a length: a negative one is its magnitude (Bullet's
        // shapes of negative extents have boxes turned inside out, which the
        // broadphase never meets).
        width = std::fabs(width);
        height = std::fabs(height);
        depth = std::fabs(depth);
        shape->size = Vec3(width, height, depth);
        // Round shapes take their radius from the width alone: a sphere of width 2 and height 5
        // has radius 1.
        const float radius = width / 2.0f;
        BulletShape::Collision collision;
        switch (kind)
        {
        case Shape::BoxKind:
            // Bullet takes half extents: a box of 2 by 4 by 6 is passed as 1, 2, 3.
            collision.reset(new btBoxShape(btVector3(width / 2.0f, height / 2.0f, depth / 2.0f)));
            break;
        case Shape::CylinderKind: collision.reset(new btCylinderShape(btVector3(radius, height / 2.0f, radius))); break;
        case Shape::ConeKind: collision.reset(new BulletCone(radius, height)); break;
        case Shape::SphereKind: collision.reset(new btSphereShape(radius)); break;
        // Capsules, and any kind not listed above. Bullet measures a capsule's height between the
        // centres of its caps: width 1 and height 3 give radius 0.5 and a middle of 2. With height
        // 0.8 the middle would be -0.2 and is held at 0, which leaves a sphere of radius 0.5.
        default:
            // The height is the whole length, the caps included.
            collision.reset(new btCapsuleShape(radius, std::max(0.0f, height - width)));
            break;
        }
        shape->SetPrimitive(std::move(collision));
        shape->Finalize();
        return true;
    }

    Shape* BulletPhysicsDriver::NewPrimitive(int kind, float x, float y, float z, float pitch, float yaw, float roll,
                                             float width, float height, float depth)
    {
        // The cast in Primitive can't fail on a shape made here, so its result is not looked at.
        BulletShape* shape = new BulletShape();
        Primitive(shape, kind, x, y, z, pitch, yaw, roll, width, height, depth);
        return shape;
    }

    // In this and the builders below, p, w and r become pitch, yaw and roll, and sx, sy and sz
    // become width, height and depth.
    Shape* BulletPhysicsDriver::Box(float x, float y, float z, float p, float w, float r, float sx, float sy, float sz)
    {
        return NewPrimitive(Shape::BoxKind, x, y, z, p, w, r, sx, sy, sz);
    }

    Shape* BulletPhysicsDriver::Cylinder(float x, float y, float z, float p, float w, float r, float sx, float sy,
                                         float sz)
    {
        return NewPrimitive(Shape::CylinderKind, x, y, z, p, w, r, sx, sy, sz);
    }

    Shape* BulletPhysicsDriver::Cone(float x, float y, float z, float p, float w, float r, float sx, float sy, float sz)
    {
        return NewPrimitive(Shape::ConeKind, x, y, z, p, w, r, sx, sy, sz);
    }

    Shape* BulletPhysicsDriver::Sphere(float x, float y, float z, float p, float w, float r, float sx, float sy,
                                       float sz)
    {
        return NewPrimitive(Shape::SphereKind, x, y, z, p, w, r, sx, sy, sz);
    }

    Shape* BulletPhysicsDriver::Capsule(float x, float y, float z, float p, float w, float r, float sx, float sy,
                                        float sz)
    {
        return NewPrimitive(Shape::CapsuleKind, x, y, z, p, w, r, sx, sy, sz);
    }

    // The forms that take a shape rebuild it instead of making a new one, and return false if it
    // is not a BulletShape.
    bool BulletPhysicsDriver::Box(Shape* t, float x, float y, float z, float p, float w, float r, float sx, float sy,
                                  float sz)
    {
        return Primitive(t, Shape::BoxKind, x, y, z, p, w, r, sx, sy, sz);
    }

    bool BulletPhysicsDriver::Cylinder(Shape* t, float x, float y, float z, float p, float w, float r, float sx,
                                       float sy, float sz)
    {
        return Primitive(t, Shape::CylinderKind, x, y, z, p, w, r, sx, sy, sz);
    }

    bool BulletPhysicsDriver::Cone(Shape* t, float x, float y, float z, float p, float w, float r, float sx, float sy,
                                   float sz)
    {
        return Primitive(t, Shape::ConeKind, x, y, z, p, w, r, sx, sy, sz);
    }

    bool BulletPhysicsDriver::Sphere(Shape* t, float x, float y, float z, float p, float w, float r, float sx,
                                     float sy, float sz)
    {
        return Primitive(t, Shape::SphereKind, x, y, z, p, w, r, sx, sy, sz);
    }

    Shape* BulletPhysicsDriver::ConvexHull(std::vector<float> points, Shape* target)
    {
        if (points.size() < 4) return nullptr;
        // The hull is built before the target is touched, so a failure leaves the target as it
        // was.
        BulletShape::Collision hull = BulletShape::MakeHull(points);
        if (hull == nullptr) return nullptr;
        BulletShape* shape = Target(target);
        if (shape == nullptr) return nullptr;
        // One kind per shape: hulls replace what another builder made.
        if (shape->kind != Shape::ConvexHullKind) shape->ClearSubShapes();
        shape->kind = Shape::ConvexHullKind;
        // Calls on the same target add up: each appends its points and one hull. The points are
        // moved only now, after MakeHull has read them.
        shape->hullpoints.push_back(std::move(points));
        shape->AddSubShape(std::move(hull), btTransform::getIdentity());
        // Finalized at every call, even on a given target, unlike the surface form below.
        shape->Finalize();
        return shape;
    }

    void BulletPhysicsDriver::AddHull(Shape* target, std::vector<float> points)
    {
        BulletShape* shape = dynamic_cast<BulletShape*>(target);
        if (shape == nullptr) return;
        shape->driver = this;
        // Adds without finalizing; a target that is not a BulletShape is passed over silently.
        shape->AddHullPoints(std::move(points));
    }

    void BulletPhysicsDriver::AddCompoundHull(Shape* compound, const std::vector<float>& points, const Mat4& placement)
    {
        BulletShape* shape = dynamic_cast<BulletShape*>(compound);
        if (shape == nullptr) return;
        shape->driver = this;
        shape->AddPlacedHull(points, placement);
    }

    Shape* BulletPhysicsDriver::ConvexHull(Surface* surface, Shape* target)
    {
        if (surface == nullptr) return nullptr;
        std::vector<float> points = SurfacePositions(surface);
        // A shape of its own is built whole or not at all, as the other
        // builders do; one hull among a target's keeps its place, empty.
        if (target == nullptr && !Shape::InRange(points))
        {
            System::Print("Error: Convex hull point out of range.");
            return nullptr;
        }
        BulletShape* shape = Target(target);
        if (shape == nullptr) return nullptr;
        AddHull(shape, std::move(points));
        // A given target is left for the caller to finalize after its last hull.
        if (target == nullptr) shape->Finalize();
        return shape;
    }

    Shape* BulletPhysicsDriver::PolyMesh(Surface* surface, Shape* target)
    {
        // Corners are read three to a triangle, so only a triangle list with at least one triangle
        // will do.
        if (surface == nullptr || surface->drawmode != Surface::Triangles || surface->CountTriangles() == 0)
            return nullptr;
        std::vector<int> corners;
        const int triangles = surface->CountTriangles();
        corners.reserve(size_t(triangles) * 3);
        for (int t = 0; t < triangles; ++t)
            for (int k = 0; k < 3; ++k) corners.push_back(surface->GetTriangleVertex(t, k));
        return PolyMesh(SurfacePositions(surface), corners, target);
    }

    Shape* BulletPhysicsDriver::PolyMesh(const std::vector<float>& positions, const std::vector<int>& corners,
                                         Shape* target)
    {
        // Only whole vertices count: 10 floats make 3, so corners may be 0 to 2.
        const int vertices = int(positions.size() / 3);
        if (corners.size() < 3) return nullptr;
        // One bad corner refuses the whole mesh. The copy below reads positions by these indices
        // without another check, and would run past the array.
        for (int c : corners)
            if (c < 0 || c >= vertices) return nullptr;
        if (!Shape::InRange(positions))
        {
            System::Print("Error: Mesh shape point out of range.");
            return nullptr;
        }
        BulletShape* shape = Target(target);
        if (shape == nullptr) return nullptr;
        // A mesh added to a mesh shape joins the ones already there; a shape of another kind is
        // emptied first.
        if (shape->kind != Shape::PolyMeshKind) shape->ClearSubShapes();
        shape->kind = Shape::PolyMeshKind;
        // The faces as written to files: three corners each, unshared.
        std::vector<float> unshared;
        unshared.reserve(corners.size() / 3 * 9);
        // Corners left over after the last whole triangle are dropped: of 7, the faces at 0 and 3
        // are taken, and at 6 the test 8 < 7 ends the loop.
        for (size_t t = 0; t + 2 < corners.size(); t += 3)
            for (int k = 0; k < 3; ++k)
            {
                // Corner value 4 gives v = 12, so floats 12 to 14 are copied.
                const size_t v = size_t(corners[t + size_t(k)]) * 3;
                unshared.insert(unshared.end(), positions.begin() + long(v), positions.begin() + long(v) + 3);
            }
        shape->faces.insert(shape->faces.end(), unshared.begin(), unshared.end());
        // Cut to the same whole triangles as the faces above (7 corners keep 6), so the collision
        // mesh and the stored faces agree. The mesh itself still shares vertices through its
        // indices.
        std::vector<int> kept(corners.begin(), corners.begin() + long(corners.size() / 3 * 3));
        shape->AddSubShape(BulletShape::MakeMesh(positions, std::move(kept)), btTransform::getIdentity());
        if (target == nullptr) shape->Finalize();
        return shape;
    }

    // No decomposition is done here: the result is null for every surface, and callers must be
    // ready for it.
    Shape* BulletPhysicsDriver::ConvexDecomposition(Surface*) { return nullptr; }

    Shape* BulletPhysicsDriver::HeightfieldShape(int resolution, const uint16_t* samples, float xscale,
                                                 float verticalscale, float zscale, int tag)
    {
        BulletShape* shape = MakeHeightfieldShape(resolution, samples, xscale, verticalscale, zscale);
        // A null from the maker is passed on. Otherwise the driver and the tag are set before the
        // shape is finalized.
        if (shape == nullptr) return nullptr;
        shape->driver = this;
        shape->heightfieldtag = tag;
        shape->Finalize();
        return shape;
    }

    Shape* BulletPhysicsDriver::UserMeshShape(const AABB& bounds, UserMeshSource* source)
    {
        BulletShape* shape = MakeUserMeshShape(bounds, source);
        // Same order as for the heightfield: null is passed on, and the driver is set before
        // Finalize.
        if (shape == nullptr) return nullptr;
        shape->driver = this;
        shape->Finalize();
        return shape;
    }
}
