/*
 * Checks the Lua face of Mat3 and Mat4: constructors, ownership, row access, operators, methods
 * and error texts. Each case is a chunk whose results are turned into text, with the rows of a
 * matrix separated by bars, and compared as a whole. Chunks that call new get an object Lua will
 * not collect, so they must release it themselves, after copying what they want to compare into a
 * table. Since a chunk is run twice by Eval, it builds its matrices afresh and keeps them in
 * locals.
 */
#include "mathapifixture.h"

namespace
{
    // The text a fresh Mat4 formats to. It is a plain pointer, so joining it with other literals
    // needs a std::string as the first operand.
    const char* const identity4 = "Mat4(1,0,0,0|0,1,0,0|0,0,1,0|0,0,0,1)";
}

using MatrixApiTest = MathApiFixture;

// Covers two kinds of ownership: a call of the class or new_local gives a matrix Lua collects,
// while new leaves it to the script. T(m) and Owned(m) are read before Release because m may not
// be used after it.
TEST_F(MatrixApiTest, Mat3ConstructorsOwnershipAndRows)
{
    // A single number sets only the first element, so Mat4(2) narrows to the rows 2,0,0 and 0,1,0
    // and 0,0,1. Row keys are cut to whole numbers, 2.9 to 2, before the range check. 2^32 + 3 has
    // the low bits 3, which is past the last row, 2, and so falls back to row 0. Rows are copied
    // in both directions: changing r or v afterwards leaves the matrix as it was.
    RunCases({
        {"return Mat3()", "Mat3(1,0,0|0,1,0|0,0,1)"},
        {"local m = Mat3:new_local() return Owned(m), m", "true Mat3(1,0,0|0,1,0|0,0,1)"},
        {"local m = Mat3:new() local r = {Owned(m), T(m)} m:Release() return unpack(r)", "false 1,0,0|0,1,0|0,0,1"},
        {"local m = Mat3(Vec3(1,2,3), Vec3(4,5,6), Vec3(7,8,9)) return m[1], m:Transpose(), Owned(m)",
         "Vec3(4,5,6) Mat3(1,4,7|2,5,8|3,6,9) true"},
        {"local m = Mat3:new(Vec3(1,2,3), Vec3(4,5,6), Vec3(7,8,9)) local r = {Owned(m), T(m)} m:Release() return unpack(r)",
         "false 1,2,3|4,5,6|7,8,9"},
        {"return Mat3(Mat4(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16))", "Mat3(1,2,3|5,6,7|9,10,11)"},
        {"local m = Mat3:new(Mat4(2)) local r = {Owned(m), T(m)} m:Release() return unpack(r)", "false 2,0,0|0,1,0|0,0,1"},
        // Out-of-range rows read and write row 0; a read is a detached copy.
        {"local m = Mat3(Vec3(1,2,3), Vec3(4,5,6), Vec3(7,8,9)) return m[7], m[-1], m[2.9]",
         "Vec3(1,2,3) Vec3(1,2,3) Vec3(7,8,9)"},
        {"local m = Mat3() m[5] = Vec3(9,9,9) m[2] = Vec3(1,1,1) return m", "Mat3(9,9,9|0,1,0|1,1,1)"},
        // The key's low 32 bits are the row.
        {"local m = Mat3(Vec3(1,2,3), Vec3(4,5,6), Vec3(7,8,9)) return m[2^32 + 1], m[2^32 + 2], m[2^32 + 3]",
         "Vec3(4,5,6) Vec3(7,8,9) Vec3(1,2,3)"},
        {"local m = Mat3() m[2^32 + 2] = Vec3(5,5,5) return m", "Mat3(1,0,0|0,1,0|5,5,5)"},
        {"local m = Mat3() local r = m[1] r.x = 5 return m[1], Owned(r)", "Vec3(0,1,0) true"},
        {"local v = Vec3(1,2,3) local m = Mat3() m[0] = v v.x = 7 return m[0]", "Vec3(1,2,3)"},
    });
}

// A wrong type and a nil self fail in different ways. Inverse(Vec3()) is stopped by the argument
// check, whereas Inverse(nil) passes it and is stopped by the test for a missing object, which
// names the operation in its own words.
TEST_F(MatrixApiTest, Mat3ProductInverseAndErrors)
{
    // In a * b, row 0 of b is (2,0,0), which gives twice row 0 of a: (2,4,0). In b * a, row 0 of a
    // is (1,2,0), which gives (2,0,0) plus twice (0,3,0): (2,6,0). The rawget calls fetch the
    // operator functions themselves, since that is how a nil can be handed in as the left operand.
    // A numeric string such as '1' works as a row key.
    RunCases({
        // Row r of a * b is the sum over k of b[r][k] times row k of a.
        {"local a = Mat3(Vec3(1,2,0), Vec3(0,1,0), Vec3(0,0,1)) local b = Mat3(Vec3(2,0,0), Vec3(0,3,0), Vec3(0,0,4)) "
         "return a * b, b * a",
         "Mat3(2,4,0|0,3,0|0,0,4) Mat3(2,6,0|0,3,0|0,0,4)"},
        {"local b = Mat3(Vec3(1,2,3), Vec3(4,5,6), Vec3(7,8,10)) return Mat3() * b, Mat3():Inverse()",
         "Mat3(1,2,3|4,5,6|7,8,10) Mat3(1,0,0|0,1,0|0,0,1)"},
        {"local b = Mat3(Vec3(2,0,0), Vec3(0,4,0), Vec3(1,0,1)) return b:Inverse() * b", "Mat3(1,0,0|0,1,0|0,0,1)"},
        {"return Mat3(Vec3(), nil, Vec3())", "error: error in function 'new'."},
        {"return Mat3:new_local(1)", "error: error in function 'new'."},
        {"return Mat3() * 2", "error: error in function '.mul'."},
        {"return Mat3() * Mat4()", "error: error in function '.mul'."},
        {"local m = Mat3() m[1] = Vec4()", "error: error in function '.seti'."},
        {"local m = Mat3() return m['1']", "Vec3(0,1,0)"},
        {"return Mat3():Transpose(1)", "error: error in function 'Transpose'."},
        {"return Mat3.Inverse(Vec3())", "error: error in function 'Inverse'."},
        {"return Mat3.Inverse(nil)", "error: invalid 'self' in function 'Inverse'"},
        {"return Mat3.Transpose(nil)", "error: invalid 'self' in function 'Transpose'"},
        {"return rawget(Mat3, '.mul')(nil, Mat3())", "error: invalid 'self' in function 'operator*'"},
        {"return rawget(Mat3, '.geti')(nil, 1)", "error: invalid 'self' in function 'operator[]'"},
        {"return rawget(Mat3, '.seti')(nil, 1, Vec3())", "error: invalid 'self' in function 'operator&[]'"},
    });
    // The chain ends in the form without arguments, whose signature is reported.
    EXPECT_EQ(DoFull("return Mat3(Vec3(), nil, Vec3())"),
              "error: error in function 'new'.\n     argument #2 is 'Vec3'; '[no object]' expected.\n");
}

// The forms are told apart by the types of their arguments, and mixing them fails: four vectors
// must all be Vec3 or all Vec4, and three vectors match nothing.
TEST_F(MatrixApiTest, Mat4ConstructorForms)
{
    // Numbers fill the matrix row by row over an identity, so the five in Mat4(3, 1, 1, 1, 1) end
    // at the first element of row 1. The text form starts from zeros instead: '1,2' leaves
    // everything after the 2 at zero, including the diagonal. A nil goes the way of the text form
    // too and gives zeros. Four Vec3 rows get 0, 0, 0 and 1 as their last column, which makes the
    // fourth a translation.
    RunCases({
        {"return Mat4(), Mat4:new_local(), Owned(Mat4())", std::string(identity4) + " " + identity4 + " true"},
        {"local m = Mat4:new() local r = {Owned(m), T(m)} m:Release() return unpack(r)",
         "false 1,0,0,0|0,1,0,0|0,0,1,0|0,0,0,1"},
        {"local m = Mat4:new(2) local r = {Owned(m), T(m)} m:Release() return unpack(r)",
         "false 2,0,0,0|0,1,0,0|0,0,1,0|0,0,0,1"},
        {"return Mat4(1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1):GetTranslation()", "Vec3(5,6,7)"},
        {"return Mat4(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16)", "Mat4(1,2,3,4|5,6,7,8|9,10,11,12|13,14,15,16)"},
        // Numbers left out complete an identity.
        {"return Mat4(3, 1, 1, 1, 1)", "Mat4(3,1,1,1|1,1,0,0|0,0,1,0|0,0,0,1)"},
        // A numeric string is a number; any other string is the text form,
        // which comes back as a second result.
        {"return select('#', Mat4('2')), Mat4('2')", "1 Mat4(2,0,0,0|0,1,0,0|0,0,1,0|0,0,0,1)"},
        {"return Mat4:new_local('1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16')",
         "Mat4(1,2,3,4|5,6,7,8|9,10,11,12|13,14,15,16) 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
        // The runtime's call of a class table keeps one result.
        {"return Mat4('1,2')", "Mat4(1,2,0,0|0,0,0,0|0,0,0,0|0,0,0,0)"},
        {"local m, s = Mat4:new(nil) local r = {T(m), s == ''} m:Release() return unpack(r)",
         "0,0,0,0|0,0,0,0|0,0,0,0|0,0,0,0 true"},
        {"return Mat4(Vec3(1,0,0), Vec3(0,2,0), Vec3(0,0,3), Vec3(4,5,6))", "Mat4(1,0,0,0|0,2,0,0|0,0,3,0|4,5,6,1)"},
        {"return Mat4(Vec4(1,2,3,4), Vec4(5,6,7,8), Vec4(9,10,11,12), Vec4(13,14,15,16))",
         "Mat4(1,2,3,4|5,6,7,8|9,10,11,12|13,14,15,16)"},
        {"local d = dMat4() d.t = dVec4(1.5, 2, 3, 1) return Mat4(d)", "Mat4(1,0,0,0|0,1,0,0|0,0,1,0|1.5,2,3,1)"},
        {"return Mat4(Vec3(), Vec3(), Vec3())", "error: error in function 'new'."},
        {"return Mat4:new_local(Vec3(), Vec4(), Vec3(), Vec3())", "error: error in function 'new'."},
        {"return Mat4(1, 2, 'a')", "error: error in function 'new'."},
    });
    // Argument #2 is the first vector, as self is #1. The report comes from the form without
    // arguments, so it objects to the first thing passed, not to the missing fourth vector.
    EXPECT_EQ(DoFull("return Mat4:new(Vec3(), Vec3(), Vec3())"),
              "error: error in function 'new'.\n     argument #2 is 'Vec3'; '[no object]' expected.\n");
}

// Operators and row access are tried through normal Lua syntax and, by rawget, as direct calls.
// The two can differ: m[{}] gives nil and comparing with a Vec3 gives false, while '.geti' and
// '.eq' called directly raise on an argument they cannot take.
TEST_F(MatrixApiTest, Mat4OperatorsAndRows)
{
    // With t * s the point (1,1,1) is doubled to (2,2,2) and then moved to (3,4,5); with s * t it
    // is moved to (2,3,4) and then doubled to (4,6,8). Keys 4, -1 and -3 lie outside 0 to 3 and
    // mean row 0, for writes as well as reads. The low 32 bits of -2^32 + 2 are 2, so that key
    // reaches row 2, while -2^40 has none set and gives row 0. Huge values and NaN also end at row
    // 0.
    RunCases({
        {"return Mat4(1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1) * Vec3(1,1,1)", "Vec3(2,3,4)"},
        // The right operand is applied to a point first.
        {"local t = Mat4(1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1) local s = Mat4(2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1) "
         "return (t * s) * Vec3(1,1,1), (s * t) * Vec3(1,1,1), tolua.type(t * s)",
         "Vec3(3,4,5) Vec3(4,6,8) Mat4"},
        {"return Mat4() * Vec4()", "error: error in function '.mul'."},
        {"return Mat4() * 2", "error: error in function '.mul'."},
        {"return Mat4() == Mat4(), Mat4() == Mat4(2), Mat4() == Vec3()", "true false false"},
        {"local m = Mat4(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16) return m[0], m[4], m[-1], m[0.9], m[3.7]",
         "Vec4(1,2,3,4) Vec4(1,2,3,4) Vec4(1,2,3,4) Vec4(1,2,3,4) Vec4(13,14,15,16)"},
        {"local m = Mat4() local r = m[1] r.x = 9 m[2] = Vec4(7,7,7,7) m[-3] = Vec4(5,5,5,5) return m, Owned(r)",
         "Mat4(5,5,5,5|0,1,0,0|7,7,7,7|0,0,0,1) true"},
        {"local m = Mat4(2) return m[1e300], m[0/0], m[-2^40]", "Vec4(2,0,0,0) Vec4(2,0,0,0) Vec4(2,0,0,0)"},
        // The key's low 32 bits are the row.
        {"local m = Mat4(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16) return m[2^32 + 1], m[2^32 + 3], m[-2^32 + 2]",
         "Vec4(5,6,7,8) Vec4(13,14,15,16) Vec4(9,10,11,12)"},
        {"local m = Mat4() m[2^32 + 2] = Vec4(7,7,7,7) m[2^33 + 1] = Vec4(6,6,6,6) return m",
         "Mat4(1,0,0,0|6,6,6,6|7,7,7,7|0,0,0,1)"},
        {"local m = Mat4() m[1] = Vec3()", "error: error in function '.seti'."},
        {"local m = Mat4() return m[{}]", "nil"},
        {"return rawget(Mat4, '.geti')(Mat4(), 'x')", "error: error in function '.geti'."},
        {"return rawget(Mat4, '.mul')(nil, Mat4())", "error: invalid 'self' in function 'operator*'"},
        {"return rawget(Mat4, '.eq')(nil, Mat4())", "error: invalid 'self' in function 'operator=='"},
        {"return rawget(Mat4, '.eq')(Mat4(), nil)", "error: error in function '.eq'."},
        {"return rawget(Mat4, '.geti')(nil, 1)", "error: invalid 'self' in function 'operator[]'"},
        {"return rawget(Mat4, '.seti')(nil, 1, Vec4())", "error: invalid 'self' in function 'operator&[]'"},
    });
}

// Inverse, Normalize and Transpose return new matrices, which the first case proves by comparing
// the text of m before and after. SetRotation is the exception here: it changes m itself.
TEST_F(MatrixApiTest, Mat4MethodsLeaveSelfAndReturnCopies)
{
    // The inverse undoes the shift and then the scale: (3,4,5) less (1,2,3) is (2,2,2), halved to
    // (1,1,1). Normalize brings the scale to 1 but keeps the translation. After SetRotation,
    // (1,0,0) turns to (0,1,0) and the kept translation (4,5,6) makes it (4,6,6). A refused
    // SetRotation leaves the matrix untouched. The class constants are reachable through Object
    // and through an instance, but not through the Mat4 class table, which gives nil.
    RunCases({
        {"local m = Mat4(2,0,0,0, 0,2,0,0, 0,0,2,0, 1,2,3,1) local before = T(m) "
         "local i, n = m:Inverse(), m:Normalize() m:Transpose() "
         "return T(m) == before, i * Vec3(3,4,5), m:GetScale(), n:GetScale(), n:GetTranslation()",
         "true Vec3(1,1,1) Vec3(2,2,2) Vec3(1,1,1) Vec3(1,2,3)"},
        {"return Mat4(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16):Transpose()",
         "Mat4(1,5,9,13|2,6,10,14|3,7,11,15|4,8,12,16)"},
        {"local m = Mat4(1,0,0,0, 0,1,0,0, 0,0,1,0, 4,5,6,1) m:SetRotation(Quat(Vec3(0,0,90))) "
         "return m * Vec3(1,0,0), m:GetTranslation(), tolua.type(m:GetQuaternion()), m:GetRotation()",
         "Vec3(4,6,6) Vec3(4,5,6) Quat Vec3(0,0,90)"},
        {"local m = Mat4(2) m:SetRotation(nil)", "error: error in function 'SetRotation'."},
        {"local m = Mat4(2) pcall(m.SetRotation, m, nil) return m", "Mat4(2,0,0,0|0,1,0,0|0,0,1,0|0,0,0,1)"},
        {"return Mat4():GetScale(1)", "error: error in function 'GetScale'."},
        {"return Mat4.GetScale(nil)", "error: invalid 'self' in function 'GetScale'"},
        // Text form and class constants come through Object.
        {"return Mat4(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16):ToString()",
         "1.000000, 2.000000, 3.000000, 4.000000;\n5.000000, 6.000000, 7.000000, 8.000000;\n"
         "9.000000, 10.000000, 11.000000, 12.000000;\n13.000000, 14.000000, 15.000000, 16.000000;"},
        {"return Object.Vec2Class, Object.Vec3Class, Object.Vec4Class, Object.Mat4Class, Mat4().Mat4Class, Mat4.Mat4Class",
         "8 9 10 11 11 nil"},
        {"return Mat4.Normalize(Mat3())", "error: error in function 'Normalize'."},
    });
}
