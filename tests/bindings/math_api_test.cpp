/*
 * Checks the Lua functions of Math and Transform by running small chunks and comparing their
 * results as text. RunCases passes each chunk to Do, which formats numbers to seven significant
 * digits, joins results with spaces and cuts an error to its first line. Eval places its
 * expression in the generated code twice, so each chunk runs twice and the text of the first run
 * is compared; a chunk must therefore bear being repeated. Where seven digits would hide a
 * rounding difference, the comparison is made inside Lua and returns true or false.
 */
#include "mathapifixture.h"

using MathModuleApiTest = MathApiFixture;

TEST_F(MathModuleApiTest, TrigonometryKeepsDoublesAndReturnsTheAngle)
{
    // Angles are in degrees both ways. Sin, Cos and Tan return the angle as a second result, which
    // shows only when the call ends the list. Mod(0.1, 1) == 0.1 holds, so Mod keeps the double as
    // well; a trip through float would give 0.10000000149. In Math.Sin(30) the number lands in the
    // place of self and is refused.
    RunCases({
        {"return Math:Cos(0)", "1 0"},
        {"return Math:Sin(30)", "0.5 30"},
        {"return Math:Tan(45)", "1 45"},
        {"local s, a = Math:Sin(90) return s == 1, a, select('#', Math:Cos(1))", "true 90 2"},
        // Not rounded through float: a float field cannot hold the result.
        {"local s = Math:Sin(1) local v = Vec3() v.x = s return math.abs(s - math.sin(math.rad(1))) < 1e-9, v.x == s",
         "true false"},
        {"return Math:ASin(1), Math:ACos(0), Math:ATan(1), Math:ATan2(1, 1), Math:ATan2(1, 0)", "90 90 45 45 90"},
        // Everything else rounds through float.
        {"return Math:Radians(180) == 3.1415927410125732, Math:Radians(180) == math.pi, Math:Degrees(math.pi)",
         "true false 180"},
        {"return Math:Mod(7.5, 2), Math:Mod(0.1, 1) == 0.1", "1.5 true"},
        {"return Math.Sin(30)", "error: error in function 'Sin'."},
        {"return Math:Sin('a')", "error: error in function 'Sin'."},
        {"return Math:ATan2(1)", "error: error in function 'ATan2'."},
    });
}

TEST_F(MathModuleApiTest, ArithmeticHelpers)
{
    // Pow2 cuts its argument to a whole number and gives the largest power of two not above it:
    // 5.9 becomes 5 and gives 4, and 1000 gives 512. Inc, Curve and their angle forms take the
    // target first, then the current value: Inc(10, 0, 3) steps from 0 to 3, Inc(1, 0, 3) stops at
    // 1, and Curve(10, 0, 2) covers half the distance. DeltaAngle goes the short way round, so 10
    // to 350 is -20. Hex pads to eight digits but lets longer values grow.
    RunCases({
        {"return Math:Min(2, 3), Math:Max(2, 3), Math:Abs(-2.5), Math:Sgn(-3), Math:Sgn(4), Math:Clamp(5, 0, 3)",
         "2 3 2.5 -1 1 3"},
        {"return Math:Lerp(0, 10, 0.25), Math:Log2(1), Math:Round(2.4), Math:Round(2.6)", "2.5 0 2 3"},
        {"return Math:Lerp(0, 1, 0.1) == 0.1, Math:Lerp(0, 1, 0.1) == 0.10000000149011612", "false true"},
        {"return Math:Pow2(5.9), Math:Pow2(1000), Math:Pow2(1)", "4 512 1"},
        {"return Math:Inc(10, 0, 3), Math:Inc(1, 0, 3), Math:Curve(10, 0, 2)", "3 1 5"},
        {"return Math:DeltaAngle(10, 350), Math:DeltaAngle(350, 10)", "-20 20"},
        {"return Math:IncAngle(90, 0, 10), Math:CurveAngle(90, 0, 2)", "10 45"},
        {"return Math:Hex(255), Math:Hex(0), Math:Hex(2^40)", "0x000000ff 0x00000000 0x10000000000"},
        {"return Math:Min(1)", "error: error in function 'Min'."},
        {"return Math:Hex()", "error: error in function 'Hex'."},
        {"return Math:Pow2(nil)", "error: error in function 'Pow2'."},
        {"return Math:Clamp(1, 2)", "error: error in function 'Clamp'."},
    });
}

TEST_F(MathModuleApiTest, RandomForms)
{
    // The replay must draw in the same order as the first pass; Lua evaluates the return list from
    // left to right, so the last SeedRandom cannot disturb the two comparisons before it. The loop
    // returns the step number at the first value out of range, which then shows up in the failure
    // text. Bounds given in reverse, as in Random(2, 1), still yield a value between them.
    RunCases({
        {"Math:SeedRandom(7) local a, b = Math:Random(1, 6), Math:Random() Math:SeedRandom(7) "
         "return a == Math:Random(1, 6), b == Math:Random(), select('#', Math:SeedRandom(7))",
         "true true 0"},
        {"for i = 1, 200 do local a, b, c, d = Math:Random(), Math:Random(1), Math:Random(5), Math:Random(-2, -1) "
         "if a < 0 or a > 1 or b < 0 or b > 1 or c < 0 or c > 5 or d < -2 or d > -1 then return i end end return 'ok'",
         "ok"},
        {"local r = Math:Random(2, 1) return r >= 1 and r <= 2", "true"},
        {"return Math:Random('a')", "error: error in function 'Random'."},
        {"return Math:Random(1, 2, 3)", "error: error in function 'Random'."},
        {"return Math:SeedRandom()", "error: error in function 'SeedRandom'."},
    });
    // Self is argument #1, so #3 is the second number passed. The form that reports takes a single
    // number and expects nothing after it.
    EXPECT_EQ(DoFull("return Math:Random(1, 2, 3)"),
              "error: error in function 'Random'.\n     argument #3 is 'number'; '[no object]' expected.\n");
}

using TransformApiTest = MathApiFixture;

TEST_F(TransformApiTest, MatrixForms)
{
    // These are globals because every case is a function of its own. Matrices are written row by
    // row with the translation in the fourth row: move shifts by (1,2,3), stretch doubles x, and
    // turn is 90 degrees about z.
    ASSERT_EQ(Run("move = Mat4(1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1) "
                  "stretch = Mat4(2,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1) "
                  "turn = Mat4() turn:SetRotation(Quat(Vec3(0,0,90)))"),
              "");
    // The first matrix carries the value out of its space and the second takes it into the target
    // space by its inverse, so (2,3,4) with move as the target gives (1,1,1). Vectors ignore
    // translation. The normal (1,1,0) becomes (2,1,0) and is divided by the square root of 5. The
    // plane y = 2 raised by 5 is y = 7, stored as -7. The fast box is a cube with half the
    // diagonal, 1.7320508, on each side of the centre (1,2,3).
    RunCases({
        {"return Transform:Point(Vec3(1,1,1), move, Mat4()), Transform:Point(1,1,1, move, Mat4()), "
         "Transform:Point(Vec3(2,3,4), Mat4(), move)",
         "Vec3(2,3,4) Vec3(2,3,4) Vec3(1,1,1)"},
        {"return Transform:Vector(Vec3(1,1,1), move, Mat4()), Transform:Vector(1,0,0, stretch, Mat4())",
         "Vec3(1,1,1) Vec3(2,0,0)"},
        {"return Transform:Normal(Vec3(1,1,0), stretch, Mat4()), Transform:Normal(0,3,0, stretch, Mat4())",
         "Vec3(0.89443,0.44721,0) Vec3(0,1,0)"},
        {"return Transform:Rotation(Vec3(0,0,0), turn, Mat4()), Transform:Rotation(0,0,0, turn, Mat4()), "
         "tolua.type(Transform:Rotation(Quat(), turn, Mat4()))",
         "Vec3(0,0,90) Vec3(0,0,90) Quat"},
        {"local up = Mat4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,5,0,1) "
         "return Transform:Plane(Plane(0,1,0,-2), up, Mat4()), Transform:Plane(0,1,0,-2, up, Mat4())",
         "Plane(0,1,0,-7) Plane(0,1,0,-7)"},
        {"local b = AABB(-1,-1,-1,1,1,1) local r = Transform:AABB(b, move, Mat4(), true) return r, b, Owned(r)",
         "AABB(0,1,2|2,3,4) AABB(-1,-1,-1|1,1,1) true"},
        {"local r = Transform:AABB(AABB(-1,-1,-1,1,1,1), Mat4(), Mat4(), nil) return r.min.x <= -1, r.max.x >= 1",
         "true true"},
        // Without the flag the fast form: the cube around the carried box.
        {"local r = Transform:AABB(AABB(-1,-1,-1,1,1,1), move, Mat4()) "
         "return r.min.x, r.max.x, r.center.y, r.max.z - r.min.z",
         "-0.7320508 2.732051 2 3.464102"},
        // Results are new values; the arguments stay as they were.
        {"local v = Vec3(1,2,3) local r = Transform:Point(v, Mat4(), Mat4()) r.x = 9 return v, rawequal(v, r), Owned(r)",
         "Vec3(1,2,3) false true"},
        {"local p = Plane(0,1,0,-2) local r = Transform:Plane(p, move, Mat4()) return p, tolua.type(r), Owned(r)",
         "Plane(0,1,0,-2) Plane true"},
    });
}

TEST_F(TransformApiTest, FailedChainsNameTheFunction)
{
    // Both missing and surplus arguments must fail, as must a wrong type in any place. With
    // Transform.Point the Vec3 takes the place of self.
    RunCases({
        {"return Transform:Point(1, 2, 3)", "error: error in function 'Point'."},
        {"return Transform:Point(Vec3(), Mat4(), Mat4(), 1)", "error: error in function 'Point'."},
        {"return Transform.Point(Vec3(), Mat4(), Mat4())", "error: error in function 'Point'."},
        {"return Transform:Vector(nil, Mat4(), Mat4())", "error: error in function 'Vector'."},
        {"return Transform:Normal(Vec3(), Mat4(), Vec3())", "error: error in function 'Normal'."},
        {"return Transform:Rotation(Vec4(), Mat4(), Mat4())", "error: error in function 'Rotation'."},
        {"return Transform:Plane(Plane(), Mat4())", "error: error in function 'Plane'."},
        {"return Transform:AABB(AABB(), Mat4())", "error: error in function 'AABB'."},
        {"return Transform:AABB(AABB(), Mat4(), Mat4(), true, 1)", "error: error in function 'AABB'."},
    });
}

// Every temporary box of an arithmetic loop is collected: values live in boxes
// of their own, so the runtime's record of Lua-owned objects stays empty (not
// even the three kept values are in it), and Lua's heap grows no further than
// the runtime's tables reaching their working size (a leak of even a few bytes
// per box would add megabytes a round). The 10-million-step run with the
// resident size lives in the Lua benchmark.
TEST_F(MathModuleApiTest, ValueBoxesDoNotPileUp)
{
    // Userdata with a finalizer is freed only in the cycle after the one that finalizes it, hence
    // two collections a round. The first three rounds let the tables reach their size before the
    // measurement starts.
    ASSERT_EQ(Run("a, b, m = Vec3(1,2,3), Vec3(4,5,6), Mat4() "
                  "function loop() for i = 1, 50000 do local v = a + b local n = m * m "
                  "local q = Quat(1,2,3,4):Normalize() end collectgarbage() collectgarbage() end "
                  "function owned() local n = 0 for _ in pairs(debug.getregistry().tolua_gc) do n = n + 1 end return n end "
                  "for i = 1, 3 do loop() end before = collectgarbage('count') "
                  "for i = 1, 4 do loop() end after = collectgarbage('count')"),
              "");
    EXPECT_EQ(Eval("owned()"), "0");
    // The count is in kilobytes, so the limit is 8 MB. Four rounds of 50000 steps make at least
    // 600000 boxes, which leaves about 14 bytes a box.
    EXPECT_EQ(Eval("after - before < 8192"), "true") << Eval("before, after");
}
