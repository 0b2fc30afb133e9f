/*
 * Runs short Lua chunks against the script bindings of quaternions, planes, boxes and pick records
 * and compares what they return, written out as text, with an expected line. A row pairs a chunk
 * with that line, and a row that should fail expects text starting with "error: ". RunCases
 * matches just the first line of an error, so separate DoFull checks cover the second line, which
 * names the argument. Owned tells objects that Lua collects from those made with new, which the
 * chunks release themselves.
 */
#include "mathapifixture.h"

using GeometryApiTest = MathApiFixture;

// The angle and axis form scales the axis by the sine of half the angle without normalizing it: 90
// degrees gives 0.70711 for an axis of length 1 and 1.41421 for length 2. Short texts repeat their
// last number, so '1,2' fills z and w with 2.
TEST_F(GeometryApiTest, QuatConstructorForms)
{
    // The brackets around Quat:new('1') matter. That form also returns its text, and as the last
    // table entry it would add the string to the list, where the loop would call Release on it.
    // The brackets cut it to one result, so the count is 5.
    RunCases({
        {"return Quat(), Quat(1,2,3,4), Quat:new_local(1,2,3,4), Owned(Quat())", "Quat(0,0,0,1) Quat(1,2,3,4) Quat(1,2,3,4) true"},
        {"return Quat(90, Vec3(0,1,0)), Quat(90, Vec3(0,2,0))", "Quat(0,0.70711,0,0.70711) Quat(0,1.41421,0,0.70711)"},
        {"return Quat(Vec3(90,0,0)), Quat(Vec3(0,0,0)), Vec3(Quat(Vec3(30,0,0)))", "Quat(-0.70711,0,0,0.70711) Quat(0,0,0,1) Vec3(30,0,0)"},
        // Any single string-like argument is the text form, numbers included;
        // the text comes back as a second result.
        {"return Quat:new_local('1,2')", "Quat(1,2,2,2) 1,2"},
        {"return Quat:new_local(5)", "Quat(5,5,5,5) 5"},
        {"return Quat(5)", "Quat(5,5,5,5)"},
        // An empty text holds no component: the identity stays.
        {"return Quat:new_local(nil)", "Quat(0,0,0,1) "},
        {"return Quat:new_local(Quat(1,2,3,4):ToString())", "Quat(1,2,3,4) 1.000000,2.000000,3.000000,4.000000"},
        {"return Quat():ToString()", "0.000000,0.000000,0.000000,1.000000"},
        {"local n = 0 for _, q in ipairs({Quat:new(), Quat:new(1,2,3,4), Quat:new(Vec3(1,2,3)), Quat:new(90, Vec3(0,1,0)), "
         "(Quat:new('1'))}) do if not Owned(q) then n = n + 1 end q:Release() end return n",
         "5"},
        {"return Quat(1,2,3)", "error: error in function 'new'."},
        {"return Quat:new_local(90, nil)", "error: error in function 'new'."},
    });
    // Three numbers fit no constructor, and the message describes the form without arguments. The
    // class table is argument #1 in a colon call, so the first number is #2, where that form wants
    // nothing.
    EXPECT_EQ(DoFull("return Quat:new(1, 2, 3)"),
              "error: error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n");
}

// Each operation is returned next to its operand where a change in place could go unnoticed:
// Inverse and Normalize leave q as it was. Normalize divides by the length, here 5, so (0,3,0,4)
// becomes (0,0.6,0,0.8).
TEST_F(GeometryApiTest, QuatOperationsReturnNewValues)
{
    // Multiply depends on the order of its operands: x times y gives z, y times x gives minus z.
    // Slerp at 0.5 between no turn and 90 degrees is a turn of 45, hence sin 22.5 = 0.38268 and
    // cos 22.5 = 0.92388. A nil self has its own message, while a self of another class gets the
    // ordinary argument error.
    RunCases({
        {"local q = Quat(1,2,3,4) return q:Inverse(), q, Owned(q:Inverse())", "Quat(-1,-2,-3,4) Quat(1,2,3,4) true"},
        {"local q = Quat(0,3,0,4) return q:Normalize(), q", "Quat(0,0.6,0,0.8) Quat(0,3,0,4)"},
        {"return Quat(1,0,0,0):Multiply(Quat(0,1,0,0)), Quat(0,1,0,0):Multiply(Quat(1,0,0,0))",
         "Quat(0,0,1,0) Quat(0,0,-1,0)"},
        {"local a, b = Quat(), Quat(90, Vec3(0,1,0)) return a:Slerp(b, 0), a:Slerp(b, 1), a:Slerp(b, 0.5)",
         "Quat(0,0,0,1) Quat(0,0.70711,0,0.70711) Quat(0,0.38268,0,0.92388)"},
        {"return Quat():Multiply(nil)", "error: error in function 'Multiply'."},
        {"return Quat():Slerp(Quat())", "error: error in function 'Slerp'."},
        {"return Quat():Normalize(1)", "error: error in function 'Normalize'."},
        {"return Quat():Inverse(Quat())", "error: error in function 'Inverse'."},
        {"return Quat.ToString(Vec3())", "error: error in function 'ToString'."},
        {"return Quat.ToString(nil)", "error: invalid 'self' in function 'ToString'"},
        {"return Quat.Slerp(nil, Quat(), 1)", "error: invalid 'self' in function 'Slerp'"},
    });
}

// A plane is a normal and a d, and the distance of a point is their dot product plus d: for
// (0,1,0,-2) the point (0,5,0) gives 5 - 2 = 3. Built from a point and a normal, d is minus their
// dot product, so (0,0,1) with normal (0,0,3) gives -3 and the normal keeps its length.
TEST_F(GeometryApiTest, PlaneConstructorsDistancesAndIntersections)
{
    // The result vector r starts at 9,9,9 or 7,7,7 to show that a miss leaves it alone. A line
    // coming from behind the plane counts only when the extra true is passed, and one that stops
    // at y = 3 never reaches the plane at y = 2. Three planes meet in a point unless two are
    // parallel, as x = 1 and x = 5 are.
    RunCases({
        {"return Plane(), Plane(0,1,0,-2), Plane(Vec3(0,2,0), Vec3(0,1,0)), Owned(Plane())",
         "Plane(0,0,0,0) Plane(0,1,0,-2) Plane(0,1,0,-2) true"},
        {"return Plane:new_local(Vec3(0,0,1), Vec3(0,0,3))", "Plane(0,0,3,-3)"},
        {"local n = 0 for _, p in ipairs({Plane:new(), Plane:new(1,2,3,4), Plane:new(Vec3(), Vec3(0,1,0))}) do "
         "if not Owned(p) then n = n + 1 end p:Release() end return n",
         "3"},
        {"return Plane:new(1, 2, 3)", "error: error in function 'new'."},
        {"return Plane(nil, Vec3())", "error: error in function 'new'."},
        {"local p = Plane(0,1,0,-2) return p:DistanceToPoint(0,5,0), p:DistanceToPoint(Vec3(0,5,0))", "3 3"},
        {"return Plane(0,1,0,-2):DistanceToPoint(nil)", "error: error in function 'DistanceToPoint'."},
        {"local p, r = Plane(0,1,0,-2), Vec3(9,9,9) return p:IntersectsLine(Vec3(0,5,0), Vec3(0,-5,0), r), r",
         "true Vec3(0,2,0)"},
        {"local p, r = Plane(0,1,0,-2), Vec3(9,9,9) return p:IntersectsLine(Vec3(0,-5,0), Vec3(0,5,0), r), r",
         "false Vec3(9,9,9)"},
        {"local p, r = Plane(0,1,0,-2), Vec3(9,9,9) return p:IntersectsLine(Vec3(0,-5,0), Vec3(0,5,0), r, true), r",
         "true Vec3(0,2,0)"},
        {"local p, r = Plane(0,1,0,-2), Vec3(9,9,9) return p:IntersectsLine(Vec3(0,5,0), Vec3(0,3,0), r), r",
         "false Vec3(9,9,9)"},
        {"return Plane(0,1,0,-2):IntersectsLine(Vec3(), Vec3(), nil)", "error: error in function 'IntersectsLine'."},
        {"local r = Vec3() return Plane(1,0,0,-1):IntersectsPlanes(Plane(0,1,0,-2), Plane(0,0,1,-3), r), r",
         "true Vec3(1,2,3)"},
        {"local r = Vec3(7,7,7) return Plane(1,0,0,-1):IntersectsPlanes(Plane(1,0,0,-5), Plane(0,0,1,-3), r), r",
         "false Vec3(7,7,7)"},
        {"return Plane():IntersectsPlanes(Plane(), nil, Vec3())", "error: error in function 'IntersectsPlanes'."},
    });
    EXPECT_EQ(DoFull("return Plane:new(1, 2, 3)"),
              "error: error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n");
}

// Inverse returns a new plane, while Invert and Normalize change the plane itself and return
// nothing, which select('#', ...) shows as 0 results.
TEST_F(GeometryApiTest, PlaneInverseInvertNormalize)
{
    RunCases({
        {"local p = Plane(0,1,0,-2) return p:Inverse(), p, Owned(p:Inverse())", "Plane(0,-1,0,2) Plane(0,1,0,-2) true"},
        {"local p = Plane(0,1,0,-2) return select('#', p:Invert()), p", "0 Plane(0,-1,0,2)"},
        {"local p = Plane(0,2,0,-4) return select('#', p:Normalize()), p", "0 Plane(0,1,0,-4)"},
        {"return Plane():Invert(1)", "error: error in function 'Invert'."},
        {"return Plane():Normalize(1)", "error: error in function 'Normalize'."},
        {"return Plane():Inverse(1)", "error: error in function 'Inverse'."},
        {"return Plane.Inverse(nil)", "error: invalid 'self' in function 'Inverse'"},
        {"return Plane.Normalize(nil)", "error: invalid 'self' in function 'Normalize'"},
    });
}

// The six number form sorts its corners into min and max, but the form with two vectors keeps them
// as given, so (1,1,1) and (0,0,0) stay swapped. The radius is half the diagonal and is squared
// here to compare whole numbers: 1 + 4 + 9 = 14.
TEST_F(GeometryApiTest, AABBConstructorsAndTests)
{
    // The optional last number widens a test, and touching counts: a point at x = 2 is 1 away from
    // the face at x = 1, so radius 1 hits and no radius misses. DistanceToPoint subtracts it, 2 -
    // 0.5 = 1.5. IntersectsPlane gives -1 for a box wholly behind the plane, 1 for one in front
    // and 0 when the plane cuts it.
    RunCases({
        {"local b = AABB(1,2,3,-1,-2,-3) return b, b.center, b.size, b.radius * b.radius",
         "AABB(-1,-2,-3|1,2,3) Vec3(0,0,0) Vec3(2,4,6) 14"},
        {"return AABB(Vec3(1,1,1), Vec3(0,0,0)), AABB(), Owned(AABB())", "AABB(1,1,1|0,0,0) AABB(0,0,0|0,0,0) true"},
        {"return AABB:new_local(Vec3(0,0,0), Vec3(2,2,2)).center", "Vec3(1,1,1)"},
        {"local n = 0 for _, b in ipairs({AABB:new(), AABB:new(Vec3(), Vec3()), AABB:new(1,2,3,4,5,6)}) do "
         "if not Owned(b) then n = n + 1 end b:Release() end return n",
         "3"},
        {"local b = AABB(-1,-1,-1,1,1,1) return b:IntersectsPoint(Vec3(2,0,0), 1), b:IntersectsPoint(Vec3(2,0,0)), "
         "b:DistanceToPoint(Vec3(3,0,0)), b:DistanceToPoint(Vec3(3,0,0), 0.5)",
         "true false 2 1.5"},
        {"local b = AABB(-1,-1,-1,1,1,1) return b:IntersectsAABB(AABB(2,2,2,3,3,3)), b:IntersectsAABB(AABB(2,2,2,3,3,3), 1)",
         "false true"},
        {"local b = AABB(-1,-1,-1,1,1,1) return b:IntersectsPlane(Plane(0,1,0,-5)), b:IntersectsPlane(Plane(0,1,0,5)), "
         "b:IntersectsPlane(Plane(0,1,0,0))",
         "-1 1 0"},
        {"local b = AABB(-1,-1,-1,1,1,1) return b:IntersectsLine(Vec3(-5,0,0), Vec3(5,0,0)), "
         "b:IntersectsLine(Vec3(-5,3,0), Vec3(5,3,0)), b:IntersectsLine(Vec3(-5,3,0), Vec3(5,3,0), 2.5)",
         "true false true"},
        // The caches follow min and max only on Update.
        {"local b = AABB(0,0,0,1,1,1) b.max = Vec3(3,3,3) local before = b.size.x b:Update() return before, b.size, b.center",
         "1 Vec3(3,3,3) Vec3(1.5,1.5,1.5)"},
        {"return AABB(0,0,0,1,2,3):ToString()", "0.000000, 0.000000, 0.000000; 1.000000, 2.000000, 3.000000"},
        {"return AABB(1, 2, 3)", "error: error in function 'new'."},
        {"return AABB():IntersectsPlane(nil)", "error: error in function 'IntersectsPlane'."},
        {"return AABB():IntersectsPoint()", "error: error in function 'IntersectsPoint'."},
        {"return AABB():IntersectsAABB(Vec3())", "error: error in function 'IntersectsAABB'."},
        {"return AABB():IntersectsLine(Vec3())", "error: error in function 'IntersectsLine'."},
        {"return AABB():DistanceToPoint(Vec3(), 'a')", "error: error in function 'DistanceToPoint'."},
        {"return AABB():Update(1)", "error: error in function 'Update'."},
        {"return AABB.Update(nil)", "error: invalid 'self' in function 'Update'"},
    });
    EXPECT_EQ(DoFull("return AABB(1, 2, 3)"),
              "error: error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n");
}

// A fresh record has triangle -1, so that 0 can be a real index. Members such as normal and index
// are reached by reference: writing p.normal.y changes the record, not a copy.
TEST_F(GeometryApiTest, PickInfoRecords)
{
    // Numbers stored in triangle lose their fraction, so 7.9 reads back as 7. The surface and face
    // members accept nil, but position holds a vector by value and refuses it.
    RunCases({
        {"local p = PickInfo() return p.triangle, Owned(p), p.position, p.normal, p.mat, p.index.x, p.index.y, p.surface, p.face",
         "-1 true Vec3(0,0,0) Vec3(0,0,0) Mat4(1,0,0,0|0,1,0,0|0,0,1,0|0,0,0,1) 0 0 nil nil"},
        {"local p = PickInfo:new_local() p.triangle = 7.9 p.position = Vec3(1,2,3) p.normal.y = 1 p.mat = Mat4(2) "
         "p.index.y = 4 return p.triangle, p.position, p.normal, p.mat.i.x, p.index.y, Owned(p)",
         "7 Vec3(1,2,3) Vec3(0,1,0) 2 4 true"},
        {"local p = PickInfo:new() local o = Owned(p) p:Release() return o", "false"},
        {"local p = PickInfo() p.surface = nil p.face = nil return p.surface", "nil"},
        {"local p = PickInfo() p.position = nil", "error: invalid type in variable assignment."},
        {"return PickInfo:new(1)", "error: error in function 'new'."},
        {"return PickInfo(1)", "error: error in function 'new'."},
    });
}
