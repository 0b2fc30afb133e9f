/*
 * Fixes the conventions of the quaternion class: the signs and order of its Euler angles, its
 * product order, its blending and its text form. Most expectations are hand-computed components;
 * others compare against rotation matrices, which act as an independent reference. Since q and -q
 * describe the same rotation, the tests choose between a component comparison, where the sign
 * matters, and a matrix comparison, where it does not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "math/mat4.h"
#include "math/quat.h"
#include "math/vec3.h"

using namespace Orvane;

namespace
{
    // Compares component by component, so -q fails against q although both turn alike. Use
    // ExpectSameRotation where the sign is free.
    void ExpectQuatNear(const Quat& actual, float x, float y, float z, float w, float eps = 1e-4f)
    {
        EXPECT_NEAR(actual.x, x, eps);
        EXPECT_NEAR(actual.y, y, eps);
        EXPECT_NEAR(actual.z, z, eps);
        EXPECT_NEAR(actual.w, w, eps);
    }

    // Uses plain equality, so a NaN in either operand fails, while 0 and -0 count as equal.
    void ExpectQuatExact(const Quat& actual, const Quat& expected)
    {
        EXPECT_EQ(actual.x, expected.x);
        EXPECT_EQ(actual.y, expected.y);
        EXPECT_EQ(actual.z, expected.z);
        EXPECT_EQ(actual.w, expected.w);
    }

    void ExpectTurnedNear(const Vec3& actual, const Vec3& expected, float eps)
    {
        EXPECT_NEAR(actual.x, expected.x, eps);
        EXPECT_NEAR(actual.y, expected.y, eps);
        EXPECT_NEAR(actual.z, expected.z, eps);
    }

    // Each matrix entry is built from products of two components, so the sign of the whole
    // quaternion cancels out and q matches -q.
    void ExpectSameRotation(const Quat& a, const Quat& b, float eps = 1e-4f)
    {
        Mat4 ma = Mat4().MakeRotation(a), mb = Mat4().MakeRotation(b);
        for (int r = 0; r < 3; ++r)
        {
            SCOPED_TRACE("row " + std::to_string(r));
            EXPECT_NEAR(ma.m[r].x, mb.m[r].x, eps);
            EXPECT_NEAR(ma.m[r].y, mb.m[r].y, eps);
            EXPECT_NEAR(ma.m[r].z, mb.m[r].z, eps);
        }
    }

    Quat AxisAngle(float degrees, float x, float y, float z) { return Quat(degrees, Vec3(x, y, z)); }

    Vec3 EulerOf(const Quat& q) { return Vec3(q); }
}

TEST(Quat, EulerConstruction)
{
    struct Case
    {
        Vec3 euler;
        float x, y, z, w;
    };
    // Components come from the half angle: 10 degrees of pitch gives -sin 5 = -0.0872 and cos 5 =
    // 0.9962. For -10 the wrap makes 350, whose half is 175, so the sine stays 0.0872 but the
    // cosine becomes -0.9962. 370 wraps back to 10.
    const std::vector<Case> cases = {
        {Vec3(0, 0, 0), 0, 0, 0, 1},
        {Vec3(0, 90, 0), 0, -0.7071f, 0, 0.7071f},
        {Vec3(90, 0, 0), -0.7071f, 0, 0, 0.7071f},
        {Vec3(0, 0, 90), 0, 0, -0.7071f, 0.7071f},
        {Vec3(10, 0, 0), -0.0872f, 0, 0, 0.9962f},
        // Wrapping to [0, 360) first flips the sign of a negative angle's result.
        {Vec3(-10, 0, 0), -0.0872f, 0, 0, -0.9962f},
        {Vec3(370, 0, 0), -0.0872f, 0, 0, 0.9962f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Vec3(c.euler).ToString());
        ExpectQuatNear(Quat(c.euler), c.x, c.y, c.z, c.w);
    }

    // Quat(p, y, r) = QZ(-r) * QX(-p) * QY(-y).
    Quat composed = AxisAngle(-30, 0, 0, 1) * AxisAngle(-20, 1, 0, 0) * AxisAngle(-50, 0, 1, 0);
    // The angles are pitch 20, yaw 50, roll 30, matching the three negated axis turns above. The
    // comparison is by component, so the overall sign has to agree too.
    Quat built(Vec3(20, 50, 30));
    ExpectQuatNear(built, composed.x, composed.y, composed.z, composed.w, 1e-5f);
}

TEST(Quat, AxisQuaternionsAgainstElementaryMatrices)
{
    struct Case
    {
        const char* name;
        Quat q;
        Mat4 expected;
    };
    const std::vector<Case> cases = {
        {"Y same sense", AxisAngle(40, 0, 1, 0), Mat4().MakeRotationY(40)},
        {"X opposite sense", AxisAngle(40, 1, 0, 0), Mat4().MakeRotationX(-40)},
        {"Z opposite sense", AxisAngle(40, 0, 0, 1), Mat4().MakeRotationZ(-40)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mat4 m = Mat4().MakeRotation(c.q);
        for (int r = 0; r < 4; ++r)
        {
            EXPECT_NEAR(m.m[r].x, c.expected.m[r].x, 1e-6f);
            EXPECT_NEAR(m.m[r].y, c.expected.m[r].y, 1e-6f);
            EXPECT_NEAR(m.m[r].z, c.expected.m[r].z, 1e-6f);
            EXPECT_NEAR(m.m[r].w, c.expected.m[r].w, 1e-6f);
        }
    }

    // The axis is taken as given, not normalised; the angle is not wrapped.
    ExpectQuatNear(AxisAngle(180, 0, 2, 0), 0, 2, 0, 0, 1e-6f);
    ExpectQuatNear(AxisAngle(720, 1, 0, 0), 0, 0, 0, 1, 1e-6f);
}

TEST(Quat, EulerRoundTrips)
{
    struct Case
    {
        Vec3 euler;
    };
    // Pitch stays within 89 degrees either way and yaw and roll within 180, because other angles
    // can come back as a different but equivalent triple.
    const std::vector<Case> cases = {
        {Vec3(20, 40, 60)}, {Vec3(60, 30, 20)}, {Vec3(-45, 170, -120)}, {Vec3(0, -179, 0)},
        {Vec3(89, 10, 20)}, {Vec3(-89, -10, 120)}, {Vec3(-60, 90, 90)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Vec3(c.euler).ToString());
        ExpectTurnedNear(EulerOf(Quat(c.euler)), c.euler, 2e-3f);
    }
    Vec3 zero = EulerOf(Quat(Vec3(0, 0, 0)));
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
}

TEST(Quat, EulerNearThePoles)
{
    struct Case
    {
        Vec3 euler;
        Vec3 expected;
    };
    // At the poles yaw and roll turn about the same axis: the yaw takes it all.
    const std::vector<Case> cases = {
        {Vec3(90, 40, 30), Vec3(90, 10, 0)},
        {Vec3(90, 0, 0), Vec3(90, 0, 0)},
        {Vec3(-90, 40, 30), Vec3(-90, 70, 0)},
        {Vec3(270, -20, 0), Vec3(-90, -20, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Vec3(c.euler).ToString());
        Quat q(c.euler);
        Vec3 angles = EulerOf(q);
        // Arc sine is steep next to 1, so float rounding costs a few hundredths there.
        ExpectTurnedNear(angles, c.expected, 5e-2f);
        // The angles may differ from the input here, so what must survive is the rotation itself,
        // and the matrix route to Euler angles has to agree with the quaternion route.
        ExpectSameRotation(Quat(angles), q, 1e-3f);
        ExpectTurnedNear(Mat4().MakeRotation(q).GetRotation(), angles, 5e-2f);
    }

    // Just inside the pole band (pitch beyond about 89.19) the roll is dropped.
    Vec3 banded = EulerOf(Quat(Vec3(89.5f, 30, 20)));
    EXPECT_NEAR(banded.x, 89.5f, 1e-2f);
    // Exact equality, because inside the band the roll is set to zero and not computed.
    EXPECT_EQ(banded.z, 0.0f);
    // Just outside it the roll survives.
    Vec3 outside = EulerOf(Quat(Vec3(89, 30, 20)));
    EXPECT_NEAR(outside.z, 20, 2e-2f);
}

TEST(Quat, HamiltonProductOrder)
{
    // The x component is 4*5 + 1*8 + 2*7 - 3*6 = 24 and w is 4*8 - 5 - 12 - 21 = -6. Swapped
    // operands would give x = 32, so this catches a reversed order.
    Quat p = Quat(1, 2, 3, 4) * Quat(5, 6, 7, 8);
    ExpectQuatExact(p, Quat(24, 48, 48, -6));
    ExpectQuatExact(Quat(1, 2, 3, 4).Multiply(Quat(5, 6, 7, 8)), p);

    // a * b turns by a first, then by b.
    Quat a(Vec3(0, 0, 90)), b(Vec3(0, 90, 0));
    // Matrices multiply column vectors, so the turn applied first stands on the right: the factors
    // appear in the opposite order to the quaternion product.
    Mat4 product = Mat4().MakeRotation(b) * Mat4().MakeRotation(a);
    Mat4 fromquat = Mat4().MakeRotation(a * b);
    for (int r = 0; r < 3; ++r)
    {
        EXPECT_NEAR(fromquat.m[r].x, product.m[r].x, 1e-5f);
        EXPECT_NEAR(fromquat.m[r].y, product.m[r].y, 1e-5f);
        EXPECT_NEAR(fromquat.m[r].z, product.m[r].z, 1e-5f);
    }
    Vec3 moved = fromquat * Vec3(1, 0, 0);
    Vec3 stepwise = Mat4().MakeRotation(b) * (Mat4().MakeRotation(a) * Vec3(1, 0, 0));
    ExpectTurnedNear(moved, stepwise, 1e-5f);
}

TEST(Quat, InverseNormalizeDot)
{
    // Inverse only negates x, y and z and does not divide by the squared length, here 30. It
    // therefore undoes a rotation only for unit quaternions, such as the one used below.
    ExpectQuatExact(Quat(1, 2, 3, 4).Inverse(), Quat(-1, -2, -3, 4));
    ExpectQuatNear(Quat(0, 3, 0, 4).Normalize(), 0, 0.6f, 0, 0.8f, 1e-6f);
    EXPECT_FLOAT_EQ(Quat(1, 2, 3, 4).Dot(Quat(5, 6, 7, 8)), 70);
    Quat unit(Vec3(15, 25, 35));
    ExpectQuatNear(unit * unit.Inverse(), 0, 0, 0, 1, 1e-6f);
    // The length is zero, so every component becomes 0 / 0; Normalize does not fall back to the
    // identity.
    Quat zero = Quat(0, 0, 0, 0).Normalize();
    EXPECT_TRUE(std::isnan(zero.w));
}

TEST(Quat, SlerpEndpointsAndShortestPath)
{
    // Loose, unnormalised end points: a computed blend would not reproduce them bit for bit.
    Quat a(0.1f, 0.2f, 0.3f, 0.9f), b(-0.4f, 0.5f, 0.1f, 0.7f);
    ExpectQuatExact(a.Slerp(b, 0.0f), a);
    ExpectQuatExact(a.Slerp(b, 1.0f), b);
    // A copy, not a blend: even a broken far end does not leak into t = 0.
    ExpectQuatExact(a.Slerp(Quat(std::nanf(""), 0, 0, 1), 0.0f), a);

    Quat identity;
    // Equal ends have an angle of zero between them, and the usual slerp formula divides by its
    // sine, so this case needs a path without that division.
    ExpectQuatExact(identity.Slerp(identity, 0.37f), identity);

    Quat q(Vec3(30, 40, 50));
    // The same rotation with the opposite sign. Inside the range the blend stays on q's side, but
    // t = 1 has to hand back the target exactly as given, sign included.
    Quat negated(-q.x, -q.y, -q.z, -q.w);
    for (float t : {0.25f, 0.5f, 0.75f})
    {
        SCOPED_TRACE(t);
        ExpectQuatNear(q.Slerp(negated, t), q.x, q.y, q.z, q.w, 1e-6f);
    }
    ExpectQuatExact(q.Slerp(negated, 1.0f), negated);

    // Halfway from 0 to 90 degrees about Y is 45 degrees about Y.
    Quat half = AxisAngle(0, 0, 1, 0).Slerp(AxisAngle(90, 0, 1, 0), 0.5f);
    ExpectQuatNear(half, 0, std::sin(22.5f * 3.14159265f / 180), 0, std::cos(22.5f * 3.14159265f / 180), 1e-5f);

    // The far sign of the target must not send the blend the long way round.
    Quat from = AxisAngle(10, 0, 1, 0), to = AxisAngle(30, 0, 1, 0);
    // Its dot product with the start is negative. The blend may come out with either sign, hence
    // the comparison by rotation: halfway between 10 and 30 degrees is 20.
    Quat farside(-to.x, -to.y, -to.z, -to.w);
    ExpectSameRotation(from.Slerp(farside, 0.5f), AxisAngle(20, 0, 1, 0), 1e-5f);

    Quat written(9, 9, 9, 9);
    from.Slerp(to, 0.3f, written);
    ExpectQuatExact(written, from.Slerp(to, 0.3f));
}

TEST(Quat, AngularVelocityAndAxis)
{
    Quat identity;
    Quat quarter = AxisAngle(90, 0, 1, 0);
    // The result is the turn in degrees along its axis divided by the time step: 90 / 2 = 45. From
    // 30 to 90 degrees in 0.5 it is 60 / 0.5 = 120.
    ExpectTurnedNear(identity.GetAngularVelocity(quarter, 2.0), Vec3(0, 45, 0), 1e-4f);
    // Taken literally, the negated target is a 270 degree turn the other way, which would give
    // -135. The shorter turn has to win.
    Quat far(-quarter.x, -quarter.y, -quarter.z, -quarter.w);
    ExpectTurnedNear(identity.GetAngularVelocity(far, 2.0), Vec3(0, 45, 0), 1e-4f);
    ExpectTurnedNear(quarter.GetAngularVelocity(quarter, 1.0), Vec3(0, 0, 0), 0.0f);
    ExpectTurnedNear(AxisAngle(30, 1, 0, 0).GetAngularVelocity(AxisAngle(90, 1, 0, 0), 0.5), Vec3(120, 0, 0), 1e-3f);

    ExpectTurnedNear(AxisAngle(90, 0, 0, 1).GetAxis(), Vec3(0, 0, 1), 1e-5f);
    ExpectTurnedNear(AxisAngle(-60, 0, 1, 0).GetAxis(), Vec3(0, -1, 0), 1e-5f);
    ExpectTurnedNear(identity.GetAxis(), Vec3(0, 0, 0), 0.0f);
    // A unit quaternion whose w rounded just past 1 is still no rotation.
    ExpectTurnedNear(Quat(0, 0, 0, 1.0000001f).GetAxis(), Vec3(0, 0, 0), 0.0f);

    // A vanishing time step saturates instead of overflowing the float.
    Vec3 fast = identity.GetAngularVelocity(quarter, 1e-300);
    EXPECT_EQ(fast.y, HUGE_VALF);
    EXPECT_EQ(fast.x, 0.0f);
}

TEST(Quat, TextForms)
{
    struct Case
    {
        std::string text;
        Quat expected;
    };
    // Missing components repeat the last one given, so "2,3" becomes 2, 3, 3, 3, and a fifth value
    // is ignored. Empty text gives the identity, while text that is not a number reads as 0 and
    // fills all four.
    const std::vector<Case> cases = {
        {"1", Quat(1, 1, 1, 1)},       {"2,3", Quat(2, 3, 3, 3)},     {"0,0,0", Quat(0, 0, 0, 0)},
        {"1,2,3,4,5", Quat(1, 2, 3, 4)}, {"", Quat(0, 0, 0, 1)},      {"abc", Quat(0, 0, 0, 0)},
        {" 0.5, -2", Quat(0.5f, -2, -2, -2)}, {"1e999", Quat(HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("text \"" + c.text + "\"");
        ExpectQuatExact(Quat(c.text), c.expected);
    }

    Quat identity;
    EXPECT_EQ(identity.ToString(), "0.000000,0.000000,0.000000,1.000000");
    // Calling through the base pointer checks that ToString is a virtual override.
    Object* asobject = &identity;
    EXPECT_EQ(asobject->ToString(), "0.000000,0.000000,0.000000,1.000000");
    EXPECT_EQ(identity.GetClassName(), "Quat");
    EXPECT_EQ(Quat(-1.5f, 2, 0.25f, 1e6f).ToString(), "-1.500000,2.000000,0.250000,1000000.000000");
}
