/*
 * Runs small Lua chunks against the surface bindings and compares the text of what they return, or
 * of the error they raise, with an expected string. The fixture first loads a few Lua helpers; the
 * tests then cover building and counting, joining surfaces, computed normals, the overloads for
 * vertex attributes, and indexes out of range. In the expected strings the returned values are
 * separated by spaces, and a script failure reads "error: " and its message.
 */
#include "graphics/glfixture.h"
#include "mathapifixture.h"

// The script face of surfaces. Surfaces come from the graphics driver, so
// these run against the OpenGL driver on a (virtual) X display and skip
// without one. Every surface a case makes goes through Keep and is released
// after the test.
namespace
{
    using namespace Orvane;

    class SurfaceApiTest : public MathApiFixture
    {
    protected:
        void SetUp() override
        {
            // The skip returns from SetUp before the base class has prepared anything. TearDown
            // still runs after a skip.
            if (TestGLDriver() == nullptr) GTEST_SKIP() << "no display: run under xvfb-run";
            MathApiFixture::SetUp();
            // The helpers go in after the base SetUp, which provides the state they are loaded
            // into. An empty result means the chunk ran without an error.
            ASSERT_EQ(Run(helpers), "");
        }

        void TearDown() override
        {
            // L is tested because a skipped test gets here without a state. The release must come
            // before the base TearDown, since the list of surfaces lives in the Lua state.
            if (L != nullptr) { EXPECT_EQ(Run("for _, s in ipairs(made) do s:Release() end"), ""); }
            MathApiFixture::TearDown();
        }

    private:
        // Keep returns its argument, so a creating call can be wrapped in place. V2 uses N, which
        // is not among these helpers and has to be there from the base fixture.
        static constexpr const char* helpers = R"LUA(
made = {}
function Keep(s) made[#made + 1] = s return s end
-- Three vertices and one triangle in the z = 0 plane.
function Tri()
    local s = Keep(Surface:Create())
    s:AddVertex(0, 0, 0) s:AddVertex(1, 0, 0) s:AddVertex(0, 1, 0)
    s:AddTriangle(0, 1, 2)
    return s
end
function V2(v) return N(v.x, v.y) end
)LUA";
    };
}

TEST_F(SurfaceApiTest, BuildingAndCounting)
{
    // Vertices and triangles are numbered from 0 by the calls that add them. Corner 2 of triangle
    // 1, added as (2,1,0), is vertex 0. After Tri, two more indices make five, which still count
    // as one triangle since only full groups of three do. Plane(2, 3) has 3 * 4 = 12 vertices and
    // 2 * 3 * 2 = 12 triangles. Setting the same material twice leaves its count at 2, one for the
    // script and one for the surface. The two last rows differ because a call without any argument
    // fails the argument check, while an explicit nil passes it and is caught as an invalid self.
    RunCases({
        {"local s = Keep(Surface:Create()) return tolua.type(s), s:CountVertices(), s:CountIndices(), s:CountTriangles(), "
         "s:GetMaterial(), s:GetClass() == Object.SurfaceClass",
         "Surface 0 0 0 nil true"},
        {"local s = Keep(Surface:Create()) return s:AddVertex(0,0,0), s:AddVertex(1,0,0), s:AddVertex(0,1,0), "
         "s:AddTriangle(0,1,2), s:AddTriangle(2,1,0), s:CountIndices(), s:CountTriangles(), s:GetTriangleVertex(1, 2)",
         "0 1 2 0 1 6 2 0"},
        {"local s = Tri() return s:AddIndice(2), s:AddIndice(0), s:GetIndiceVertex(3), s:GetIndiceVertex(4), s:CountTriangles()",
         "3 4 2 0 1"},
        {"local s = Tri() return s:GetVertexNormal(1), s:GetVertexColor(1), s:GetVertexTangent(0), s:GetVertexBinormal(0)",
         "Vec3(0,0,0) Vec4(1,1,1,1) Vec3(0,0,0) Vec3(0,0,0)"},
        {"local a, b = Keep(Surface:Plane()), Keep(Surface:Plane(2, 3)) "
         "return a:CountVertices(), a:CountTriangles(), b:CountVertices(), b:CountTriangles()",
         "4 2 12 12"},
        // Without a physics layer there is no picking shape: no hit, nothing extracted.
        {"local s, p = Tri(), PickInfo() return s:Pick(Vec3(0.2,0.2,-1), Vec3(0.2,0.2,1), p), "
         "s:Pick(Vec3(0.2,0.2,-1), Vec3(0.2,0.2,1), p, Vec3(0,0,0), false), s:Extract(AABB(-1,-1,-1,1,1,1))",
         "false false nil"},
        // The bounds come back as a copy.
        {"local s = Tri() s:UpdateAABB() local b = s:GetAABB() b.min.x = 100 return s:GetAABB()", "AABB(0,0,0|1,1,0)"},
        {"local s = Tri() s:SetMaterial(nil) s:Update(true) s:FlipNormals() return s:GetMaterial(), s:GetTriangleVertex(0, 0)",
         "nil 2"},
        // The surface holds one reference on its material, given up for nil.
        {"local s, m = Tri(), Material:Create() s:SetMaterial(m) s:SetMaterial(m) "
         "local held, same = m:GetRefCount(), s:GetMaterial() == m s:SetMaterial(nil) "
         "local after, now = m:GetRefCount(), s:GetMaterial() m:Release() return held, same, after, now",
         "2 true 1 nil"},
        {"return Surface.Create()", "error: error in function 'Create'."},
        {"return Surface.CountVertices(nil)", "error: invalid 'self' in function 'CountVertices'"},
    });
}

TEST_F(SurfaceApiTest, AddAppendsTheSourceCarriedByTheTransform)
{
    // The source's vertices follow the three already there, so its indices are shifted by 3: its
    // last index, 2, becomes 5. Its vertex 1 becomes vertex 4 and moves by the translation from
    // (1,0,0) to (6,0,0). Adding a surface to itself must double it exactly once, so the copying
    // may not run on into the vertices it has just appended.
    RunCases({
        {"local a, b = Tri(), Tri() a:Add(b, Mat4(Vec3(1,0,0), Vec3(0,1,0), Vec3(0,0,1), Vec3(5,0,0))) "
         "return a:CountVertices(), b:CountVertices(), a:CountIndices(), a:GetIndiceVertex(5), a:GetVertexPosition(4)",
         "6 3 6 5 Vec3(6,0,0)"},
        {"local a = Tri() a:Add(a, Mat4()) return a:CountVertices(), a:CountIndices()", "6 6"},
        // Nil passes the object check and adds nothing.
        {"local a = Tri() a:Add(nil, Mat4()) return a:CountVertices()", "3"},
        {"return Tri():Add(Tri(), nil)", "error: error in function 'Add'."},
    });
}

TEST_F(SurfaceApiTest, NormalsFromSharedAndSplitVertices)
{
    // Two triangles at a right angle, sharing the edge from vertex 0 to 2.
    const std::string fold =
        "local s = Keep(Surface:Create()) s:AddVertex(0,0,0) s:AddVertex(1,0,0) s:AddVertex(0,0,1) s:AddVertex(0,1,0) "
        "s:AddTriangle(0,1,2) s:AddTriangle(0,2,3) ";
    // In the first row the four vertices stay shared, and the normal at vertex 0 must equal the
    // sum of both triangle normals brought to length 1. In the second the corners are split, 2 * 3
    // = 6 vertices, and each keeps the normal of its own triangle. The vertex is looked up through
    // GetTriangleVertex because its number may change in the split. Comparing differences keeps
    // the expected text independent of which way the triangles face.
    RunCases({
        {fold + "s:UpdateNormals() local a, b, n = s:GetTriangleNormal(0), s:GetTriangleNormal(1), s:GetVertexNormal(0) "
                "local x, y, z = a.x + b.x, a.y + b.y, a.z + b.z local l = math.sqrt(x*x + y*y + z*z) "
                "return N(n.x - x/l, n.y - y/l, n.z - z/l), s:CountVertices()",
         "0,0,0 4"},
        {fold + "s:UpdateNormals(true, 0.01, 0) local n, t = s:GetVertexNormal(s:GetTriangleVertex(1, 0)), s:GetTriangleNormal(1) "
                "return s:CountVertices(), N(n.x - t.x, n.y - t.y, n.z - t.z)",
         "6 0,0,0"},
    });
}

TEST_F(SurfaceApiTest, VertexAttributesThroughEveryForm)
{
    // The form with 14 numbers takes position (3), normal (3), two texture coordinate pairs (4)
    // and colour (4), so the closing 0,0,1,1 is the colour read back. For texture coordinates the
    // set comes after the values, and writing set 1 leaves set 0 at 0,0. A colour part of 0.5
    // returns as 0.49804, which is 127/255: 0.5 * 255 = 127.5 with the fraction cut off. A normal
    // of zero length is stored as given.
    RunCases({
        {"local s = Keep(Surface:Create()) local a, b = s:AddVertex(Vec3(1,2,3)), s:AddVertex(1,2,3) "
         "return a, b, s:GetVertexPosition(a), s:GetVertexPosition(b), s:GetVertexColor(a), s:GetVertexNormal(b)",
         "0 1 Vec3(1,2,3) Vec3(1,2,3) Vec4(1,1,1,1) Vec3(0,0,0)"},
        {"local s = Keep(Surface:Create()) local i = s:AddVertex(Vec3(1,2,3), Vec3(0,1,0), Vec2(0.5,0.25), Vec2(1,1), "
         "Vec4(1,0,0,1)) return i, s:GetVertexNormal(i), V2(s:GetVertexTexCoords(i)), V2(s:GetVertexTexCoords(i, 1)), "
         "s:GetVertexColor(i)",
         "0 Vec3(0,1,0) 0.5,0.25 1,1 Vec4(1,0,0,1)"},
        {"local s = Keep(Surface:Create()) s:AddVertex(Vec3(0,0,0), Vec3(0,0,1)) return s:AddVertex(0,0,0,0,0,1,0,0,0,0,0,0,1,1), "
         "s:GetVertexColor(1)",
         "1 Vec4(0,0,1,1)"},
        // A Vec3 and a number match no form; the number form reports it.
        {"return Tri():AddVertex(Vec3(1,2,3), 5)", "error: error in function 'AddVertex'."},
        {"local s = Tri() s:SetVertexPosition(1, 5, 6, 7) s:SetVertexPosition(2, Vec3(8, 9, 10)) "
         "return s:GetVertexPosition(1), s:GetVertexPosition(2)",
         "Vec3(5,6,7) Vec3(8,9,10)"},
        {"local s = Tri() s:SetVertexTexCoords(0, Vec2(0.5, 0.75), 1) s:SetVertexTexCoords(1, 0.25, 0.5, 1) "
         "return V2(s:GetVertexTexCoords(0)), V2(s:GetVertexTexCoords(0, 1)), V2(s:GetVertexTexCoords(1, 1))",
         "0,0 0.5,0.75 0.25,0.5"},
        {"local s = Tri() s:SetVertexColor(0, 1, 0, 0, 0.5) s:SetVertexColor(1, Vec4(0, 0, 1, 1)) "
         "return s:GetVertexColor(0), s:GetVertexColor(1), s:GetVertexColor(2)",
         "Vec4(1,0,0,0.49804) Vec4(0,0,1,1) Vec4(1,1,1,1)"},
        {"local s = Tri() s:SetVertexNormal(0, 0, 0, 0) s:SetVertexNormal(1, Vec3(0, 0, -1)) s:SetVertexTangent(2, 1, 0, 0) "
         "s:SetVertexBinormal(2, 0, 1, 0) return s:GetVertexNormal(0), s:GetVertexNormal(1), s:GetVertexTangent(2), "
         "s:GetVertexBinormal(2)",
         "Vec3(0,0,0) Vec3(0,0,-1) Vec3(1,0,0) Vec3(0,1,0)"},
    });
}

// Numbers a script passes are checked against the surface: a script error,
// never a read or write outside its arrays.
TEST_F(SurfaceApiTest, IndexesOutsideTheSurfaceAreScriptErrors)
{
    // Tri has vertices 0 to 2 and one triangle, so vertex 3 and triangle 1 are the first numbers
    // out of range. Triangle 2^31 - 1 guards the check itself: three times that number does not
    // fit in an int, so the range must be decided without such a product. The pcall row still
    // counts 3 indices, which means all three corners are checked before the first is stored. On a
    // surface without indices, GetIndiceVertex and GetTriangleVertex answer 0 whatever number is
    // asked for, while GetTriangleNormal still raises its error.
    RunCases({
        {"return Tri():GetVertexPosition(3)", "error: Vertex index 3 is out of range."},
        {"return Keep(Surface:Create()):GetVertexPosition(0)", "error: Vertex index 0 is out of range."},
        {"return Tri():GetVertexNormal(-1)", "error: Vertex index -1 is out of range."},
        {"return Tri():GetVertexColor(99)", "error: Vertex index 99 is out of range."},
        {"return Tri():GetVertexTangent(3)", "error: Vertex index 3 is out of range."},
        {"return Tri():GetVertexBinormal(3)", "error: Vertex index 3 is out of range."},
        {"Tri():SetVertexPosition(3, Vec3(1, 1, 1))", "error: Vertex index 3 is out of range."},
        {"Tri():SetVertexPosition(-2, 1, 1, 1)", "error: Vertex index -2 is out of range."},
        {"Tri():SetVertexNormal(3, 0, 0, 1)", "error: Vertex index 3 is out of range."},
        {"Tri():SetVertexColor(3, 1, 0, 0, 1)", "error: Vertex index 3 is out of range."},
        {"Tri():SetVertexColor(4, Vec4(1))", "error: Vertex index 4 is out of range."},
        {"Tri():SetVertexTangent(3, 1, 0, 0)", "error: Vertex index 3 is out of range."},
        {"Tri():SetVertexBinormal(3, 1, 0, 0)", "error: Vertex index 3 is out of range."},
        {"Tri():SetVertexTexCoords(3, 1, 1)", "error: Vertex index 3 is out of range."},
        {"Tri():SetVertexTexCoords(0, Vec2(1, 1), 3)", "error: Texture coordinate set 3 is out of range."},
        {"return Tri():GetVertexTexCoords(0, -1)", "error: Texture coordinate set -1 is out of range."},
        {"return Tri():AddIndice(3)", "error: Invalid vertex indice."},
        {"return Tri():AddIndice(-1)", "error: Invalid vertex indice."},
        // A refused corner adds no part of the triangle.
        {"local s = Tri() local ok = pcall(s.AddTriangle, s, 0, 1, 3) return ok, s:CountIndices()", "false 3"},
        {"return Tri():GetTriangleVertex(1, 0)", "error: Triangle index 1 is out of range."},
        {"return Tri():GetTriangleVertex(2^31 - 1, 2)", "error: Triangle index 2147483647 is out of range."},
        {"return Tri():GetTriangleVertex(0, 3)", "error: Triangle corner 3 is out of range."},
        {"return Tri():GetTriangleNormal(1)", "error: Triangle index 1 is out of range."},
        {"return Keep(Surface:Create()):GetTriangleNormal(0)", "error: Triangle index 0 is out of range."},
        {"return Tri():GetIndiceVertex(3)", "error: Indice 3 is out of range."},
        // A surface without indices answers 0.
        {"local s = Keep(Surface:Create()) return s:GetIndiceVertex(5), s:GetTriangleVertex(2, 1)", "0 0"},
    });
}
