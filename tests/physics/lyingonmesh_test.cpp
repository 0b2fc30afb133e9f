// Cylinders and cones lying on their sides on triangle grounds: meshes of
// fine and coarse cells wound either way, and the terrain.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/math.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    class LyingOnMeshTest : public PhysicsTest
    {
    protected:
        void MakeGround(const TriangleGround& ground)
        {
            world->Release();
            world = World::Create();
            MakeTriangleGround(ground, 22);
        }
    };
}

// A cylinder set down on its side or let go lying, and a cone knocked over
// (let go with its axis level, it tips onto its side) or set down on its
// side, lie where they came to rest, across the edges between triangles and
// over the corners where cells meet. Met at Bullet's nearest points on each
// triangle, turned a little each way, a lying side touched beside its line,
// never on both sides of its middle, and rolled away (a cone round its tip),
// up to 1.7 units in 10 s.
TEST_F(LyingOnMeshTest, LyingCylindersAndConesStayWhereTheyLieOnMeshesAndTheTerrain)
{
    const TriangleGround grounds[] = {{"a mesh of 1-unit cells", 1, false},
                              {"a mesh of 2-unit cells wound downward", 2, true},
                              {"a mesh of 5-unit cells", 5, false},
                              {"the terrain", 0, false}};
    // A unit cone on its side: its tip 26.57 degrees down.
    const float coneTilt = 90.0f + std::atan(0.5f) * 180.0f / float(M_PI);
    const struct
    {
        const char* name;
        bool cone;
        float radius;
        float roll;
        float y;   // of its middle, touching the ground
        float above;
    } bodies[] = {{"thin cylinder set down", false, 0.25f, 90.0f, 0.25f, 0.0f},
                  {"thin cylinder let go", false, 0.25f, 90.0f, 0.25f, 1.0f},
                  {"cylinder set down", false, 0.5f, 90.0f, 0.5f, 0.0f},
                  {"cone knocked over", true, 0.5f, 90.0f, 0.54f, 0.1f},
                  {"cone set down on its side", true, 0.5f, coneTilt, 0.264f, 0.0f},
                  {"cone let go on its side", true, 0.5f, coneTilt, 0.264f, 1.0f}};
    // Over a face, on the edge between cells, across the diagonal, on a
    // corner where cells meet (in cells of two units or more).
    const float places[][2] = {{0.37f, 0.61f}, {0.5f, 0.0f}, {0.3f, 0.3f}, {0.0f, 0.0f}};
    Shape* cone = Shape::Cone();
    Shape* thin = Shape::Cylinder(0, 0, 0, 0, 0, 0, 0.5f, 2, 0.5f);
    Shape* cylinder = Shape::Cylinder(0, 0, 0, 0, 0, 0, 1, 1, 1);
    for (const TriangleGround& ground : grounds)
    {
        SCOPED_TRACE(ground.name);
        MakeGround(ground);
        const float cell = ground.cell > 0 ? ground.cell : 1.0f;
        std::vector<Pivot*> lying;
        int k = 0;
        for (const auto& b : bodies)
            for (int p = 0; p < 2; ++p, ++k)
            {
                const float* place = places[(k + p) % 4];
                const float step = cell * std::ceil(4.0f / cell);
                const Vec3 at(-16.0f + step * float(k % 6) + place[0] * cell, b.y,
                              -16.0f + step * float(k / 6) + place[1] * cell);
                Pivot* body = Pivot::Create();
                body->SetShape(b.cone ? cone : (b.radius < 0.5f ? thin : cylinder));
                body->SetRotation(0, 37.0f * float(k), b.roll);
                body->SetPosition(at.x, at.y + b.above, at.z);
                body->SetMass(1);
                body->SetCollisionType(Collision::Prop);
                lying.push_back(body);
            }
        // Come to rest (a cone tipping over moves as it goes down, and may
        // roll a little on its bounce until it sleeps), each lies still for
        // ten seconds.
        Steps(120);
        std::vector<Vec3> rest;
        for (Pivot* body : lying) rest.push_back(body->GetPosition(true));
        Steps(600);
        for (size_t i = 0; i < lying.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << bodies[i / 2].name << " at (" << rest[i].x << ", " << rest[i].z << ")");
            const Vec3 at = lying[i]->GetPosition(true);
            EXPECT_LE(std::hypot(at.x - rest[i].x, at.z - rest[i].z), 0.01f);
            EXPECT_NEAR(at.y, rest[i].y, 0.01f);
            EXPECT_LT(lying[i]->GetVelocity(true).Length(), 0.01f);
        }
    }
    for (Shape* shape : {cone, thin, cylinder}) shape->Release();
}
