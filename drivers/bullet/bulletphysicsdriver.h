#pragma once

#include "physics/physicsdriver.h"

namespace Orvane
{
    class BulletShape;
    class Material;

    // The physics driver over Bullet: makes the simulations, bodies and every
    // primitive, hull, mesh and heightfield shape.
    class BulletPhysicsDriver : public PhysicsDriver
    {
    public:
        // The program's (and a test's) registration: the driver's factory, the
        // entity and world links of the physics layer, and the surfaces' shape
        // hooks.
        static void Register();
        // A new driver with one reference, not made current.
        static PhysicsDriver* Make();

        BulletPhysicsDriver();
        ~BulletPhysicsDriver() override;

        // Scripts know this driver class by the name of the library the game
        // was first written for.
        std::string GetClassName() override;

        Simulation* CreateSimulation() override;
        Shape* CreateShape() override;
        Body* CreateBody() override;
        Joint* CreateJoint() override;
        CharacterController* CreateCharacterController(Entity* entity, float radius, float height, float stepheight,
                                                       float spare, float crouchheight) override;
        Vehicle* CreateVehicle(Entity* entity) override;
        Shape* Box(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                   float depth) override;
        Shape* Cylinder(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                        float depth) override;
        Shape* Cone(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                    float depth) override;
        Shape* Sphere(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                      float depth) override;
        Shape* Capsule(float x, float y, float z, float pitch, float yaw, float roll, float width, float height,
                       float depth) override;
        bool Box(Shape* target, float x, float y, float z, float pitch, float yaw, float roll, float width,
                 float height, float depth) override;
        bool Cylinder(Shape* target, float x, float y, float z, float pitch, float yaw, float roll, float width,
                      float height, float depth) override;
        bool Cone(Shape* target, float x, float y, float z, float pitch, float yaw, float roll, float width,
                  float height, float depth) override;
        bool Sphere(Shape* target, float x, float y, float z, float pitch, float yaw, float roll, float width,
                    float height, float depth) override;
        Shape* ConvexHull(std::vector<float> points, Shape* target) override;
        Shape* ConvexHull(Surface* surface, Shape* target) override;
        void AddHull(Shape* target, std::vector<float> points) override;
        void AddCompoundHull(Shape* compound, const std::vector<float>& points, const Mat4& placement) override;
        Shape* PolyMesh(Surface* surface, Shape* target) override;
        Shape* PolyMesh(const std::vector<float>& positions, const std::vector<int>& corners, Shape* target) override;
        Shape* ConvexDecomposition(Surface* surface) override;
        Shape* HeightfieldShape(int resolution, const uint16_t* heights, float xscale, float verticalscale,
                                float zscale, int tag) override;
        Shape* UserMeshShape(const AABB& bounds, UserMeshSource* source) override;

        // The material every shape's debug surfaces are drawn with, made on
        // first use and kept for the driver's life; null without graphics.
        Material* GetDebugMaterial();

    private:
        Material* debugmaterial = nullptr;   // one reference

        bool Primitive(Shape* target, int kind, float x, float y, float z, float pitch, float yaw, float roll,
                       float width, float height, float depth);
        Shape* NewPrimitive(int kind, float x, float y, float z, float pitch, float yaw, float roll, float width,
                            float height, float depth);
        BulletShape* Target(Shape* target);
    };
}
