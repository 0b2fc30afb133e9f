// Cylinders and cones let go tilted onto triangle grounds: meshes of fine and
// coarse cells wound either way, and the terrain. A flat base landing on a
// triangle stands as it does on a box's face.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "math/math.h"
#include "physics/collision.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pivot.h"

using namespace Orvane;

namespace
{
    constexpr float Half = 22.0f;

    Pivot* MakeGround(const TriangleGround& ground, const Vec3& centre)
    {
        Pivot* floor = MakeTriangleGround(ground, Half);
        floor->SetPosition(centre.x, 0, centre.z);
        return floor;
    }

    struct Let
    {
        Pivot* body;
        const TriangleGround* ground;
        Vec3 centre;   // the ground's
        Vec3 from;     // over the ground's centre
        Vec3 tilt;
        bool cone;
        bool nearlyUpright;
    };
}

class TiltedFlatBaseTest : public PhysicsTest
{
};

// Let go from 1 to 50 units tilted up to 8 degrees, a cylinder or a cone
// lands on its rim and its base swings down flat: it stands upright where it
// landed, over faces, across the edges between triangles and on the corners
// where cells meet. Met at the nearest points of the triangles it touched
// within a hair, the base touched down on points all to one side of its
// middle (those under its high side were beyond the search's reach), was
// kicked up spinning and went over, and rolled away. Tilted further, about
// every axis, it may land on its side, but never ends under the ground.
TEST_F(TiltedFlatBaseTest, CylindersAndConesLetGoTiltedStandOnMeshesOfAnyCellAndWindingAndOnTheTerrain)
{
    const TriangleGround grounds[] = {{"a mesh of 1-unit cells", 1, false}, {"a mesh of 1-unit cells", 1, true},
                              {"a mesh of 2-unit cells", 2, false}, {"a mesh of 5-unit cells", 5, false},
                              {"a mesh of 40-unit cells", 40, true}, {"the terrain", 0, false}};
    const float heights[] = {1, 3, 7, 15, 30, 50};
    // Nearly upright (within 8 degrees), and tilted about every axis.
    const Vec3 slight[] = {Vec3(3, 0, 0), Vec3(-6, 0, 5), Vec3(0, 0, -8), Vec3(8, 0, 0), Vec3(-2, 0, -2),
                           Vec3(5, 0, 6)};
    const Vec3 steep[] = {Vec3(17, 31, 7), Vec3(-12, 50, 20), Vec3(25, -70, -9)};
    // Over a face, on the edge between cells, across the diagonal, on a
    // corner where cells meet.
    const float places[][2] = {{0.37f, 0.61f}, {0.5f, 0.0f}, {0.3f, 0.3f}, {0.0f, 0.0f}};
    std::vector<Shape*> shapes = {Shape::Cylinder(0, 0, 0, 0, 0, 0, 1, 1, 1), Shape::Cone()};
    std::vector<Let> lets;
    // The bodies tilted about every axis over a second ground of each kind,
    // where those that roll on their sides meet none of the others.
    int g = 0;
    for (const TriangleGround& ground : grounds)
    {
        for (const bool nearly : {true, false})
        {
            const Vec3 centre(float(g) * (2.0f * Half + 10.0f), 0, nearly ? 0.0f : 2.0f * Half + 10.0f);
            MakeGround(ground, centre);
            int k = 0;
            for (const float height : heights)
                for (int shape = 0; shape < 2; ++shape)
                {
                    if (!nearly && height < 5) continue;
                    const int column = k % 4, row = k / 4;
                    const float* place = places[k % 4];
                    const Vec3 from(-15.0f + 10.0f * float(column) + place[0], height + 0.5f,
                                    -10.0f + 10.0f * float(row) + place[1]);
                    const Vec3 tilt = nearly ? slight[k % 6] : steep[k % 3];
                    Pivot* body = Pivot::Create();
                    body->SetShape(shapes[size_t(shape)]);
                    body->SetPosition(centre.x + from.x, from.y, centre.z + from.z);
                    body->SetRotation(tilt.x, tilt.y + 23.0f * float(k), tilt.z);
                    body->SetMass(1);
                    body->SetCollisionType(Collision::Prop);
                    lets.push_back(Let{body, &ground, centre, from, tilt, shape == 1, nearly});
                    ++k;
                }
        }
        ++g;
    }
    for (Shape* shape : shapes) shape->Release();
    Steps(480);
    for (const Let& let : lets)
    {
        SCOPED_TRACE(testing::Message() << (let.cone ? "cone" : "cylinder") << " tilted (" << let.tilt.x << ", "
                                        << let.tilt.y << ", " << let.tilt.z << ") let go from " << let.from.y
                                        << " at (" << let.from.x << ", " << let.from.z << ") over "
                                        << let.ground->name << (let.ground->downward ? " wound downward" : ""));
        const Vec3 at = let.body->GetPosition(true) - let.centre;
        // One that rolled over the ground's edge fell past it.
        if (std::fabs(at.x) > Half || std::fabs(at.z) > Half) continue;
        // Lying on its side, a cone's middle stands 0.26 above the ground.
        EXPECT_GT(at.y, 0.2f);
        if (!let.nearlyUpright) continue;
        const Mat4 end = let.body->GetMatrix(true);
        EXPECT_GT(Vec3(end[1].x, end[1].y, end[1].z).Normalize().y, std::cos(5.0f * float(M_PI) / 180.0f));
        EXPECT_LT(std::hypot(at.x - let.from.x, at.z - let.from.z), 0.5f);
    }
}
