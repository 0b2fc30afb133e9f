/*
 * Shape files, saved from real shapes or laid out field by field in memory, are written to a
 * temporary folder and loaded back. The cases then judge the loader by what returns: the same
 * bytes when saved again, the fields of the shape, or null with the expected printed lines.
 * Printed text gathers over a case, so checks that depend on one load clear it just before that
 * load. The closing stretch also picks and sweeps against shapes built in memory, and feeds each
 * record layout numbers beyond the accepted range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "filesystem/filesystem.h"
#include "physics/shape.h"
#include "physicsfixture.h"
#include "scene/pickinfo.h"
#include "support/filebytes.h"

using namespace Orvane;

namespace
{
    // Little-endian writer for hand-made shape files.
    struct Bytes
    {
        std::string data;
        // Copies the four bytes as they lie in memory, so the file gets the byte order of the
        // machine running the test. Returning the object lets a whole file be chained in one
        // expression.
        Bytes& Int(int v)
        {
            data.append(reinterpret_cast<const char*>(&v), 4);
            return *this;
        }
        Bytes& Float(float v)
        {
            data.append(reinterpret_cast<const char*>(&v), 4);
            return *this;
        }
        // The length is explicit so that a terminating zero can be part of the field: "PHY" with 4
        // writes the three letters and the zero.
        Bytes& Text(const char* text, size_t n)
        {
            data.append(text, n);
            return *this;
        }
        // Eight bytes, the tag with its zero and then version 2. The record count is not included,
        // so each case appends its own.
        Bytes& Header() { return Text("PHY", 4).Int(2); }
    };

    // Saves into a memory bank instead of a file, so a loaded shape can be compared with the bytes
    // it came from without overwriting them. The bytes are copied out before the bank is released.
    std::string Saved(Shape* shape)
    {
        Bank* bank = Bank::Create(0);
        shape->Save(BankStream::Create(bank, false));
        std::string bytes(size_t(bank->GetSize()), '\0');
        if (!bytes.empty()) bank->PeekMem(0, &bytes[0], int(bytes.size()));
        bank->Release();
        return bytes;
    }

    // Read adds the Unmanaged flag to whatever flags it is given, and the case that gets a shape
    // from it releases it. A case that needs the shared copy calls Shape::Load directly.
    class ShapeFileTest : public PhysicsTest
    {
    protected:
        std::filesystem::path folder;

        void SetUp() override
        {
            PhysicsTest::SetUp();
            // One folder per process: ctest runs the cases of this file side by side.
            folder = std::filesystem::path(testing::TempDir()) / ("orvane_shapefile_" + std::to_string(::getpid()));
            std::filesystem::create_directories(folder);
        }
        void TearDown() override
        {
            std::filesystem::remove_all(folder);
            PhysicsTest::TearDown();
        }

        // Returns the full path, because the cases look for that same text in the printed lines.
        std::string Write(const std::string& name, const std::string& bytes)
        {
            const std::string path = (folder / name).string();
            WriteBytes(path, bytes);
            return path;
        }

        // Loads the file unmanaged; the shape or null.
        Shape* Read(const std::string& path, int flags = 0) { return Shape::Load(path, flags | Asset::Unmanaged); }
    };

    // The eight corners of a cube with edge 2s, as x, y, z triples. Bits 0, 1 and 2 of the index
    // pick the signs of x, y and z: corner 5 is (s, -s, s).
    std::vector<float> Cube(float s)
    {
        std::vector<float> points;
        for (int i = 0; i < 8; ++i)
        {
            points.push_back(i & 1 ? s : -s);
            points.push_back(i & 2 ? s : -s);
            points.push_back(i & 4 ? s : -s);
        }
        return points;
    }
}

// Each shape is saved to disk, loaded, and saved again into memory; equal bytes mean that nothing
// the format stores was lost or altered on the way.
TEST_F(ShapeFileTest, RoundTripsByteForByte)
{
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    Shape* box = Shape::Box(1, 2, 3, 10, 20, 30, 4, 5, 6);
    Shape* cone = Shape::Cone(0, 0, 0, 0, 0, 0, 2, 3, 1);
    Shape* hulls = driver->ConvexHull(Cube(1), nullptr);
    // Passing the first hull makes the driver add to it, so the return value is not needed and one
    // release at the end covers all three. The record count read below confirms it.
    driver->ConvexHull(Cube(2), hulls);
    driver->ConvexHull(Cube(0.5f), hulls);
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    Shape* mesh = driver->PolyMesh(positions, {0, 1, 2, 1, 3, 2}, nullptr);
    Shape* capsule = Shape::Capsule();
    Shape* shapes[] = {box, cone, hulls, mesh, capsule};
    const char* names[] = {"box.phy", "cone.phy", "hulls.phy", "mesh.phy", "capsule.phy"};
    for (int i = 0; i < 5; ++i)
    {
        const std::string path = (folder / names[i]).string();
        ASSERT_TRUE(shapes[i]->Save(path));
        const std::string first = ReadBytes(path);
        Shape* again = Read(path);
        ASSERT_NE(again, nullptr) << names[i] << "\n" << Printed();
        EXPECT_EQ(Saved(again), first) << names[i];
        // A capsule leaves no record in its file, so it loads as a shape without sub shapes rather
        // than failing.
        EXPECT_EQ(again->CountSubShapes(), shapes[i] == capsule ? 0 : shapes[i]->CountSubShapes()) << names[i];
        again->Release();
    }
    // Four bytes of tag and four of version: the file ends before any record count.
    EXPECT_EQ(ReadBytes((folder / "capsule.phy").string()).size(), 8u);
    // Three hull records; the mesh unshared, its indices counting up.
    const std::string hullbytes = ReadBytes((folder / "hulls.phy").string());
    int count = 0;
    // The record count follows the eight bytes of header.
    std::memcpy(&count, hullbytes.data() + 8, 4);
    EXPECT_EQ(count, 3);
    Bytes expected;
    // One record of kind 6 with 6 vertices and 2 triangles. The four shared corners become six,
    // one for each index, so the file is 8 + 16 + 72 + 24 = 120 bytes.
    expected.Header().Int(1).Int(6).Int(6).Int(2);
    const int corners[] = {0, 1, 2, 1, 3, 2};
    for (int c : corners) expected.Float(positions[size_t(c) * 3]).Float(positions[size_t(c) * 3 + 1]).Float(positions[size_t(c) * 3 + 2]);
    for (int k = 0; k < 6; ++k) expected.Int(k);
    EXPECT_EQ(ReadBytes((folder / "mesh.phy").string()), expected.data);
    Shape* loadedbox = Read((folder / "box.phy").string());
    EXPECT_EQ(loadedbox->kind, Shape::BoxKind);
    EXPECT_EQ(loadedbox->size, Vec3(4, 5, 6));
    EXPECT_EQ(loadedbox->rotation, Vec3(10, 20, 30));
    loadedbox->Release();
    for (Shape* shape : shapes) shape->Release();
}

// Every case must give null and print two lines: the specific cause, and the general failure
// naming the path.
TEST_F(ShapeFileTest, BadFilesFailWithTheirErrorLine)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* line;
    };
    // "record" stops inside its first box, after one float of nine, which is an error, unlike a
    // file ending between records. The huge counts in "hull" and "mesh" must not slip past the
    // size check: 0x40000000 triangles of 12 bytes wrap to 0 in 32 bits. In "index" the three
    // vertices allow 0 to 2, and the last index is 3.
    const std::vector<Case> cases = {
        {"magic", Bytes().Text("PHX", 4).Int(2).Int(0).data, "Error: Shape file header not found."},
        {"short", Bytes().Text("PH", 2).data, "Error: Shape file header not found."},
        {"version", Bytes().Text("PHY", 4).Int(3).Int(0).data, "Error: Unsupported shape file version."},
        {"noversion", Bytes().Text("PHY", 4).data, "Error: Unsupported shape file version."},
        {"negative", Bytes().Header().Int(-1).data, "Error: Shape file is truncated."},
        {"record", Bytes().Header().Int(2).Int(1).Float(0).data, "Error: Shape file is truncated."},
        {"hull", Bytes().Header().Int(1).Int(5).Int(0x7fffffff).Float(1).data, "Error: Shape file is truncated."},
        {"mesh", Bytes().Header().Int(1).Int(6).Int(3).Int(0x40000000).data, "Error: Shape file is truncated."},
        {"kind", Bytes().Header().Int(1).Int(7).Int(0).data, "Error: Unknown shape kind 7."},
        {"index",
         Bytes().Header().Int(1).Int(6).Int(3).Int(1).Float(0).Float(0).Float(0).Float(1).Float(0).Float(0)
             .Float(0).Float(0).Float(1).Int(0).Int(1).Int(3).data,
         "Error: Shape file has a triangle index out of range."},
        {"nan",
         Bytes().Header().Int(1).Int(1).Float(0).Float(0).Float(0).Float(0).Float(0).Float(0).Float(std::nanf(""))
             .Float(1).Float(1).data,
         "Error: Shape file holds an invalid number."},
    };
    for (const Case& c : cases)
    {
        // Without this, a line left by an earlier case could satisfy the searches below.
        PrintedLines().clear();
        const std::string path = Write(std::string(c.name) + ".phy", c.bytes);
        EXPECT_EQ(Read(path), nullptr) << c.name;
        EXPECT_NE(Printed().find(std::string(c.line) + "\n"), std::string::npos) << c.name << ":\n" << Printed();
        EXPECT_NE(Printed().find("Error: Failed to load shape \"" + path + "\""), std::string::npos) << c.name;
    }
    PrintedLines().clear();
    EXPECT_EQ(Read((folder / "missing.phy").string(), Asset::LoadQuiet), nullptr);
    EXPECT_EQ(Printed(), "");
    // CreateNew turns the missing file into an empty shape instead of null, and the caller owns it
    // like any other.
    Shape* kept = Read((folder / "missing.phy").string(), Asset::CreateNew);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->kind, Shape::NoKind);
    kept->Release();
}

// An empty path is resolved like any other (to the current folder), which
// is no shape file: the loading and failure lines say so.
TEST_F(ShapeFileTest, AnEmptyPathSaysWhatItTried)
{
    const std::string resolved = FileSystem::RealPath("");
    PrintedLines().clear();
    EXPECT_EQ(Read(""), nullptr);
    EXPECT_NE(Printed().find("Loading shape \"" + resolved + "\"...\n"), std::string::npos) << Printed();
    EXPECT_NE(Printed().find("Error: Failed to load shape \"" + resolved + "\"\n"), std::string::npos) << Printed();
    PrintedLines().clear();
    EXPECT_EQ(Read("", Asset::LoadQuiet), nullptr);
    EXPECT_EQ(Printed(), "");
}

// A count larger than the records that follow it: the file loads with the
// records it holds, and the shape remembers the file's time.
TEST_F(ShapeFileTest, ACountPastTheRecordsLoadsWhatTheFileHolds)
{
    // The count promises two boxes, but the file ends exactly after the first, whose nine floats
    // are position, rotation and size.
    const std::string box = Write("two.phy", Bytes().Header().Int(2).Int(1).Float(1).Float(2).Float(3).Float(0)
                                                 .Float(0).Float(0).Float(4).Float(5).Float(6).data);
    Shape* shape = Read(box);
    ASSERT_NE(shape, nullptr) << Printed();
    EXPECT_EQ(shape->kind, Shape::BoxKind);
    EXPECT_EQ(shape->CountSubShapes(), 1);
    EXPECT_EQ(shape->size, Vec3(4, 5, 6));
    EXPECT_EQ(shape->position, Vec3(1, 2, 3));
    // Checked apart from the comparison below, which would also hold if both times were 0.
    EXPECT_NE(shape->filetime, 0);
    EXPECT_EQ(shape->filetime, FileSystem::GetFileTime(box));
    shape->Release();
    // A million records announced and none present still gives a shape, not null; it is merely
    // empty.
    Shape* none = Read(Write("many.phy", Bytes().Header().Int(1000000).data));
    ASSERT_NE(none, nullptr) << Printed();
    EXPECT_EQ(none->kind, Shape::NoKind);
    EXPECT_EQ(none->CountSubShapes(), 0);
    none->Release();
}

TEST_F(ShapeFileTest, MeshFilesDropDegenerateTrianglesAndReloadsDoNotDuplicate)
{
    // Four triangles: one good, one with a repeated corner, one of no area,
    // one good again.
    Bytes file;
    file.Header().Int(1).Int(6).Int(4).Int(4);
    const float points[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 0, 0};
    for (float v : points) file.Float(v);
    // The triangles are (0, 1, 2), (0, 0, 1), (0, 1, 3) and (2, 1, 0). Vertices 0, 1 and 3 all lie
    // on the x axis, so the third has no area; the last is the first wound the other way and is
    // kept.
    file.Int(0).Int(1).Int(2).Int(0).Int(0).Int(1).Int(0).Int(1).Int(3).Int(2).Int(1).Int(0);
    const std::string path = Write("mesh.phy", file.data);
    Shape* shape = Shape::Load(path);
    ASSERT_NE(shape, nullptr) << Printed();
    EXPECT_EQ(shape->kind, Shape::PolyMeshKind);
    // Two triangles remain, each with three corners of three floats: 18 numbers.
    EXPECT_EQ(shape->faces.size(), 2u * 9u);
    EXPECT_TRUE(shape->Reload(0));
    EXPECT_EQ(shape->faces.size(), 2u * 9u);
    EXPECT_EQ(shape->CountSubShapes(), 1);
    // Loaded without the Unmanaged flag, the same path gives the same object with one more
    // reference, hence the two releases below.
    EXPECT_EQ(Shape::Load(path), shape);
    EXPECT_EQ(shape->GetRefCount(), 2);
    shape->Release();
    shape->Release();
    EXPECT_NE(Printed().find("Loading shape \"" + path + "\"..."), std::string::npos);
}

TEST_F(ShapeFileTest, ARayPicksTheMeshTriangleItMeets)
{
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    Shape* mesh = driver->PolyMesh(positions, {0, 1, 2, 1, 3, 2}, nullptr);
    PickInfo pick;
    // The two triangles share the diagonal x + z = 1. The ray passes at 0.8 + 0.8 = 1.6, beyond
    // it, so it meets the second triangle, index 1.
    ASSERT_TRUE(mesh->Pick(Vec3(0.8f, 5, 0.8f), Vec3(0.8f, -5, 0.8f), pick, Vec3(0, 0, 0), true));
    EXPECT_EQ(pick.triangle, 1);
    EXPECT_NEAR(pick.position.y, 0.0f, 1e-4f);
    // Only the direction's line is checked, since the sign depends on which side of the triangle
    // the normal takes.
    EXPECT_NEAR(std::fabs(pick.normal.y), 1.0f, 1e-4f);
    EXPECT_FALSE(mesh->Pick(Vec3(3, 5, 3), Vec3(3, -5, 3), pick, Vec3(0, 0, 0), true));
    PickInfo swept;
    // A swept pick reports where the sphere's centre is when it meets the
    // shape, on the segment, not the point it touches.
    EXPECT_TRUE(mesh->Pick(Vec3(0.2f, 5, 0.2f), Vec3(0.2f, -5, 0.2f), swept, Vec3(0.5f, 0.5f, 0.5f), true));
    EXPECT_NEAR(swept.position.y, 0.5f, 0.02f);
    EXPECT_NEAR(swept.position.x, 0.2f, 1e-4f);
    Shape* box = Shape::Box();
    EXPECT_FALSE(box->Pick(Vec3(-5, 2, 0), Vec3(5, 2, 0), pick, Vec3(0, 0, 0), true));
    ASSERT_TRUE(box->Pick(Vec3(-5, 0, 0), Vec3(5, 0, 0), pick, Vec3(0, 0, 0), true));
    EXPECT_NEAR(pick.position.x, -0.5f, 1e-3f);
    // For the grazing sweep the centre runs 0.7 - 0.5 = 0.2 above the edge. Contact comes when it
    // is 0.5 from the edge, so it is sqrt(0.25 - 0.04), about 0.458, short of it in x, near
    // -0.958.
    struct Sweep
    {
        float y;       // the segment runs along x at this height
        float x;       // where the centre meets the unit box
    };
    // Head on, and grazing the top edge (0.5 from the edge at (-0.5, 0.5)).
    for (const Sweep& c : {Sweep{0.0f, -1.0f}, Sweep{0.7f, -0.5f - std::sqrt(0.25f - 0.04f)}})
    {
        PickInfo ball;
        ASSERT_TRUE(box->Pick(Vec3(-5, c.y, 0), Vec3(5, c.y, 0), ball, Vec3(0.5f, 0.5f, 0.5f), true)) << c.y;
        EXPECT_NEAR(ball.position.x, c.x, 0.02f) << c.y;
        EXPECT_NEAR(ball.position.y, c.y, 1e-4f) << c.y;
        // The normal points back against the sweep: about -1 in x head on, and about -0.458 / 0.5
        // = -0.92 when grazing.
        EXPECT_LT(ball.normal.x, -0.3f) << c.y;
    }
    Shape* ball = Shape::Sphere();
    // The shape called on stands still and the argument moves along the segment; the pick holds
    // the moving shape's centre.
    EXPECT_TRUE(mesh->ShapeCast(ball, Vec3(0.5f, 3, 0.5f), Vec3(0.5f, -3, 0.5f), pick, true));
    EXPECT_NEAR(pick.position.y, 0.5f, 0.02f);
    EXPECT_TRUE(box->ShapeCast(box, Vec3(-5, 0, 0), Vec3(5, 0, 0), pick, true));
    // Two unit boxes touch when their centres are 1 apart.
    EXPECT_NEAR(pick.position.x, -1.0f, 0.02f);
    EXPECT_NEAR(pick.position.y, 0.0f, 1e-4f);
    // The same path with the roles exchanged reports no hit: here the mesh would be the moving
    // shape.
    EXPECT_FALSE(ball->ShapeCast(mesh, Vec3(0.5f, 3, 0.5f), Vec3(0.5f, -3, 0.5f), pick, true));
    ball->Release();
    box->Release();
    mesh->Release();
}

// A record's number that is no number or lies far past any world is refused
// with the file's error line before a shape is built from it, in every kind
// of record.
TEST_F(ShapeFileTest, NumbersPastTheRangeAreRefused)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 2e7 is the smallest value here, so the accepted range has to end below it; the others add
    // both signs, the infinities and a NaN.
    const float values[] = {3.4e38f, -3.4e38f, inf, -inf, std::nanf(""), 1e30f, 2e7f};
    for (float value : values)
    {
        Bytes box = Bytes().Header().Int(1).Int(1);
        for (int i = 0; i < 6; ++i) box.Float(0);
        // Position and rotation are zero, so the width is the only bad number.
        box.Float(value).Float(1).Float(1);
        Bytes hull = Bytes().Header().Int(1).Int(5).Int(8);
        const std::vector<float> cube = Cube(0.5f);
        // Index 4 is the y of the second point, so the bad number sits inside the list rather than
        // at its start.
        for (size_t i = 0; i < cube.size(); ++i) hull.Float(i == 4 ? value : cube[i]);
        Bytes mesh = Bytes().Header().Int(1).Int(6).Int(3).Int(1);
        mesh.Float(0).Float(0).Float(0).Float(1).Float(value).Float(0).Float(0).Float(0).Float(1).Int(0).Int(1).Int(2);
        const std::pair<const char*, std::string> files[] = {{"box", box.data}, {"hull", hull.data}, {"mesh", mesh.data}};
        for (const auto& file : files)
        {
            SCOPED_TRACE(std::string(file.first) + " " + std::to_string(value));
            PrintedLines().clear();
            EXPECT_EQ(Read(Write(std::string(file.first) + ".phy", file.second)), nullptr);
            EXPECT_NE(Printed().find("Error: Shape file holds an invalid number.\n"), std::string::npos) << Printed();
        }
    }
}
