/*
 * Builds planes from coefficients, from a point and a normal, or from three points, and answers
 * distance and intersection queries about them. Queries read the four coefficients directly and
 * nothing is cached, so a change to them takes effect at once. Only the three-point form
 * normalises what it is given; elsewhere distances and the near-parallel tolerances scale with the
 * length of the normal.
 */
#include "math/plane.h"

#include <cmath>

#include "math/triangle.h"
#include "math/unitlength.h"

namespace Orvane
{
    Plane::Plane() = default;

    Plane::Plane(float a, float b, float c, float d) : a(a), b(b), c(c), d(d)
    {
    }

    Plane::Plane(const Vec3& point, const Vec3& normal)
        : a(normal.x), b(normal.y), c(normal.z), d(-point.Dot(normal))
    {
    }

    Plane::Plane(const Vec3& p0, const Vec3& p1, const Vec3& p2)
    {
        // (p2 - p1) x (p0 - p1) equals (p1 - p0) x (p2 - p0); a degenerate
        // triangle leaves the zero normal.
        const Vec3 n = (p2 - p1).Cross(p0 - p1).Normalize();
        // Points (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,1): counter-clockwise order faces
        // the viewer.
        a = n.x;
        b = n.y;
        c = n.z;
        d = -p1.Dot(n);
    }

    Plane::Plane(const Triangle& triangle)
        : Plane(triangle.vertex[0], triangle.vertex[1], triangle.vertex[2])
    {
    }

    Plane::Plane(const Plane& other) : Object(other), a(other.a), b(other.b), c(other.c), d(other.d)
    {
    }

    Plane& Plane::operator=(const Plane& other)
    {
        Object::operator=(other);
        a = other.a;
        b = other.b;
        c = other.c;
        d = other.d;
        return *this;
    }

    Plane::~Plane() = default;

    std::string Plane::GetClassName()
    {
        return "Plane";
    }

    // A true distance only for a unit normal: the plane (0, 2, 0, -4) gives 2 for the point (0, 3,
    // 0), which is 1 away.
    float Plane::DistanceToPoint(const Vec3& p) const
    {
        return a * p.x + b * p.y + c * p.z + d;
    }

    float Plane::DistanceToPoint(float x, float y, float z) const
    {
        return a * x + b * y + c * z + d;
    }

    Vec3 Plane::GetNormal() const
    {
        return Vec3(a, b, c);
    }

    bool Plane::IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& out, bool twosided) const
    {
        if (!twosided && (DistanceToPoint(p0) < 0.0f || DistanceToPoint(p1) > 0.0f)) return false;
        const Vec3 dir = p1 - p0;
        const Vec3 normal(a, b, c);
        const float den = normal.Dot(dir);
        // Also refuses a very short segment, since den shrinks with its length, and keeps the
        // division below away from zero.
        if (std::fabs(static_cast<double>(den)) < 0.0001) return false;
        // For the plane z = 2 and a segment from z = 5 to z = 1, den is -4 and t is 3/4, so the
        // hit is at z = 2.
        const float t = -(normal.Dot(p0) + d) / den;
        if (t < 0.0f || t > 1.0f) return false;
        const Vec3 hit = p0 + dir * t;
        out.x = hit.x;
        out.y = hit.y;
        out.z = hit.z;
        return true;
    }

    bool Plane::IntersectsPlanes(const Plane& plane1, const Plane& plane2, Vec3& out) const
    {
        const Vec3 n0(a, b, c);
        const Vec3 n1(plane1.a, plane1.b, plane1.c);
        const Vec3 n2(plane2.a, plane2.b, plane2.c);
        const Vec3 n1xn2 = n1.Cross(n2);
        const float den = n0.Dot(n1xn2);
        // Two parallel planes, or three meeting in a line, have no single point.
        if (std::fabs(den) < 0.001f) return false;
        // Cramer's rule for three plane equations. For x = 1, y = 2, z = 3 the sum is (-1, -2, -3)
        // and den is 1, hence the division by -den.
        const Vec3 sum = (n1xn2 * d + n2.Cross(n0) * plane1.d) + n0.Cross(n1) * plane2.d;
        out = sum / -den;
        return true;
    }

    // Holds the same points, but every signed distance changes sign, so front and back swap.
    Plane Plane::Inverse() const
    {
        return Plane(-a, -b, -c, -d);
    }

    Plane& Plane::Invert()
    {
        a = -a;
        b = -b;
        c = -c;
        d = -d;
        return *this;
    }

    Plane& Plane::Normalize()
    {
        float n[3] = {a, b, c};
        // On true, n already holds the finished normal and the plain division is skipped.
        if (UnitLength::ScaleWhereUnsafe(n, 3))
        {
            a = n[0];
            b = n[1];
            c = n[2];
            return *this;
        }
        const float l = std::sqrt(a * a + b * b + c * c);
        a /= l;
        b /= l;
        c /= l;
        return *this;
    }
}
