/*
 * Keeps a triangle's vertices together with a plane and a bounding box derived from them, cuts it
 * by a plane, and tests it against a moving point or sphere. The line tests read both the stored
 * plane and the vertices, so Update must run after a vertex changes and before they are used.
 * Clipping takes its normal from the vertices and sets only the vertices of its pieces, which
 * therefore need Update as well. A positive radius turns the line test into a swept-sphere test,
 * which tries the face, then the edges, then the corners.
 */
#include "math/triangle.h"

#include <cmath>

#include "math/mat4.h"
#include "math/math.h"
#include "math/transform.h"

namespace Orvane
{
    namespace
    {
        // Crossing of the edge from p to q, whose ends lie on opposite sides.
        // The plane's own segment test refuses edges it finds nearly parallel;
        // the ratio of the two distances still places that crossing.
        Vec3 Crossing(const Plane& plane, const Vec3& p, const Vec3& q)
        {
            Vec3 point;
            // Two-sided, because p may be the end behind the plane.
            if (plane.IntersectsLine(p, q, point, true)) return point;
            const float dp = plane.DistanceToPoint(p);
            const float dq = plane.DistanceToPoint(q);
            // The distances have opposite signs, so the divisor cannot be zero. With dp = 2 and dq
            // = -1, t is 2/3 of the way from p to q.
            const float t = dp / (dp - dq);
            return p + (q - p) * t;
        }

        // Writes the vertices only; plane, aabb and flag of the target keep their old values.
        void SetVertices(Triangle& triangle, const Vec3& v0, const Vec3& v1, const Vec3& v2)
        {
            triangle.vertex[0] = v0;
            triangle.vertex[1] = v1;
            triangle.vertex[2] = v2;
        }

        // 0 within the tolerance, else the sign; a vertex exactly on the plane
        // with no tolerance counts as in front.
        int Side(float distance, float tolerance)
        {
            if (std::fabs(distance) < tolerance) return 0;
            return distance < 0.0f ? -1 : 1;
        }

        float PlanarLengthSquared(const Vec3& v)
        {
            return v.x * v.x + v.y * v.y;
        }

        // Earliest parameter t in [0, 1] at which the centre p0 + t·dir comes
        // within radius of the line through a and b. Where the path never gets
        // that close, the parameter of its closest approach.
        double CylinderContact(const Vec3& p0, const Vec3& dir, const Vec3& a, const Vec3& b, float radius)
        {
            const double ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
            const double elen2 = ex * ex + ey * ey + ez * ez;
            double wx = p0.x - a.x, wy = p0.y - a.y, wz = p0.z - a.z;
            double dx = dir.x, dy = dir.y, dz = dir.z;
            if (elen2 > 0.0)
            {
                // Removes the part of the offset and of the motion that runs along the edge. What
                // remains is perpendicular to it, so the cylinder test becomes a circle test. If a
                // and b coincide this is skipped and the test is against a sphere around that
                // point.
                const double wdot = (wx * ex + wy * ey + wz * ez) / elen2;
                const double ddot = (dx * ex + dy * ey + dz * ez) / elen2;
                wx -= wdot * ex, wy -= wdot * ey, wz -= wdot * ez;
                dx -= ddot * ex, dy -= ddot * ey, dz -= ddot * ez;
            }
            const double qa = dx * dx + dy * dy + dz * dz;
            const double qb = wx * dx + wy * dy + wz * dz;
            const double qc = wx * wx + wy * wy + wz * wz - static_cast<double>(radius) * radius;
            // Motion parallel to the edge never changes the distance to it, and the quadratic
            // would divide by zero.
            if (qa <= 0.0) return 0.0;
            const double disc = qb * qb - qa * qc;
            // Smaller root of qa·t² + 2·qb·t + qc = 0, the moment of entry. Moving from x = -5 by
            // 10 toward a z-aligned edge at the origin with radius 1 gives qa = 100, qb = -50, qc
            // = 24, so t = (50 - 10) / 100 = 0.4, which is x = -1.
            double t = disc < 0.0 ? -qb / qa : (-qb - std::sqrt(disc)) / qa;
            if (t < 0.0) t = 0.0;
            if (t > 1.0) t = 1.0;
            return t;
        }
    }

    Triangle::Triangle() = default;

    Triangle::Triangle(const Vec3& v0, const Vec3& v1, const Vec3& v2)
    {
        SetVertices(*this, v0, v1, v2);
        Update();
    }

    Triangle::Triangle(const Triangle& other) : Object(other), plane(other.plane), aabb(other.aabb), flag(other.flag)
    {
        // Plane and box are copied, not recomputed, so a source still waiting for Update yields a
        // copy that waits for it too.
        SetVertices(*this, other.vertex[0], other.vertex[1], other.vertex[2]);
    }

    Triangle& Triangle::operator=(const Triangle& other)
    {
        Object::operator=(other);
        SetVertices(*this, other.vertex[0], other.vertex[1], other.vertex[2]);
        plane = other.plane;
        aabb = other.aabb;
        flag = other.flag;
        return *this;
    }

    Triangle::~Triangle() = default;

    void Triangle::Update()
    {
        // Both bounds must be in place before the box's own Update.
        aabb.min = Math::Min(Math::Min(vertex[0], vertex[1]), vertex[2]);
        aabb.max = Math::Max(Math::Max(vertex[0], vertex[1]), vertex[2]);
        aabb.Update();
        plane = Plane(*this);
    }

    Vec3& Triangle::GetVertex(int index)
    {
        // Any index other than 1 or 2, negative ones included, selects vertex 0.
        if (index == 1 || index == 2) return vertex[index];
        return vertex[0];
    }

    const Vec3& Triangle::GetVertex(int index) const
    {
        if (index == 1 || index == 2) return vertex[index];
        return vertex[0];
    }

    // Computed from the current vertices rather than the stored plane, so it is right even before
    // Update.
    Vec3 Triangle::GetNormal() const
    {
        return Plane(vertex[0], vertex[1], vertex[2]).GetNormal();
    }

    // Swapping two vertices reverses the winding and so the result of GetNormal; the stored plane
    // keeps its direction until Update.
    void Triangle::Flip()
    {
        const Vec3 first = vertex[0];
        vertex[0] = vertex[1];
        vertex[1] = first;
    }

    // Returns 2 when nothing lies behind the cutter and -2 when nothing lies in front, leaving the
    // outputs untouched. 0 means two pieces in a and b, with c untouched; 1 or -1 means three
    // pieces.
    int Triangle::ClipToPlane(const Plane& cutter, Triangle& a, Triangle& b, Triangle& c, float tolerance) const
    {
        // The outputs may be this triangle itself: work from copies.
        const Vec3 v0 = vertex[0], v1 = vertex[1], v2 = vertex[2];
        // Taken before any output is written, as an output may overwrite these vertices.
        const Vec3 normal = GetNormal();
        const int s0 = Side(cutter.DistanceToPoint(v0), tolerance);
        const int s1 = Side(cutter.DistanceToPoint(v1), tolerance);
        const int s2 = Side(cutter.DistanceToPoint(v2), tolerance);
        // Tested first, so a triangle lying wholly within the tolerance reports 2, not -2.
        if (s0 != -1 && s1 != -1 && s2 != -1) return 2;
        if (s0 != 1 && s1 != 1 && s2 != 1) return -2;

        const auto keepWinding = [&normal](Triangle& piece) {
            // A sliver with a zero normal gives a dot product of 0 and stays as it is.
            if (piece.GetNormal().Dot(normal) < 0.0f) piece.Flip();
        };

        if (s0 == 0 || s1 == 0 || s2 == 0)
        {
            // One vertex on the plane, the other two on opposite sides.
            const int k = s0 == 0 ? 0 : (s1 == 0 ? 1 : 2);
            // i and j are the other two vertices in index order, so which of a and b ends up in
            // front depends on the input.
            const int i = k == 0 ? 1 : 0;
            const int j = k == 2 ? 1 : 2;
            const Vec3 vi = vertex[i], vj = vertex[j], vk = vertex[k];
            const Vec3 crossing = Crossing(cutter, vi, vj);
            SetVertices(a, vi, vk, crossing);
            SetVertices(b, vj, vk, crossing);
            keepWinding(a);
            keepWinding(b);
            return 0;
        }

        // One vertex is alone on its side, leaving a triangle there and a quad, split in two, on
        // the other. In every branch a lies behind and c in front, while b goes with the quad; the
        // result is the sign of b's side.
        int result = 0;
        if (s0 == -1 && s1 == -1 && s2 == 1)
        {
            const Vec3 i02 = Crossing(cutter, v0, v2), i12 = Crossing(cutter, v1, v2);
            SetVertices(a, v0, v1, i02);
            SetVertices(b, v1, i02, i12);
            SetVertices(c, i02, v2, i12);
            result = -1;
        }
        else if (s0 == 1 && s1 == 1 && s2 == -1)
        {
            const Vec3 i02 = Crossing(cutter, v0, v2), i12 = Crossing(cutter, v1, v2);
            SetVertices(a, i02, v2, i12);
            SetVertices(b, v0, v1, i02);
            SetVertices(c, v1, i02, i12);
            result = 1;
        }
        else if (s0 == -1 && s1 == 1 && s2 == -1)
        {
            const Vec3 i01 = Crossing(cutter, v0, v1), i21 = Crossing(cutter, v2, v1);
            SetVertices(a, v0, v2, i01);
            SetVertices(b, v2, i01, i21);
            SetVertices(c, i01, v1, i21);
            result = -1;
        }
        else if (s0 == 1 && s1 == -1 && s2 == 1)
        {
            const Vec3 i01 = Crossing(cutter, v0, v1), i21 = Crossing(cutter, v2, v1);
            SetVertices(a, i21, v1, i01);
            SetVertices(b, v2, v0, i21);
            SetVertices(c, v0, i01, i21);
            result = 1;
        }
        else if (s0 == 1 && s1 == -1 && s2 == -1)
        {
            const Vec3 i02 = Crossing(cutter, v0, v2), i01 = Crossing(cutter, v0, v1);
            SetVertices(a, i02, v2, i01);
            SetVertices(b, v1, v2, i01);
            SetVertices(c, v0, i02, i01);
            result = -1;
        }
        else
        {
            // (-1, +1, +1), the last arrangement left.
            const Vec3 i02 = Crossing(cutter, v0, v2), i01 = Crossing(cutter, v0, v1);
            SetVertices(a, v0, i02, i01);
            SetVertices(b, v1, v2, i01);
            SetVertices(c, i02, v2, i01);
            result = 1;
        }
        keepWinding(a);
        keepWinding(b);
        keepWinding(c);
        return result;
    }

    // Only hits from the front count. out receives the plane crossing before the inside test, so
    // it may have changed even when the result is false.
    bool Triangle::IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& out, float radius) const
    {
        if (radius > 0.0f) return IntersectsSweptSphere(p0, p1, out, radius);
        if (plane.DistanceToPoint(p0) < 0.0f) return false;
        if (!plane.IntersectsLine(p0, p1, out)) return false;

        const Vec3 dir = p1 - p0;
        const Vec3 e1 = vertex[1] - vertex[0];
        const Vec3 e2 = vertex[2] - vertex[0];
        const Vec3 p = dir.Cross(e2);
        const double det = static_cast<double>(e1.x) * p.x + static_cast<double>(e1.y) * p.y + static_cast<double>(e1.z) * p.z;
        // det is near zero for a degenerate triangle or a segment parallel to it, and both
        // divisions below depend on it.
        if (det > -1e-5 && det < 1e-5) return false;
        const Vec3 t = p0 - vertex[0];
        const double u = t.Dot(p) / det;
        if (u < 0.0 || u > 1.0) return false;
        const Vec3 q = t.Cross(e1);
        const double w = dir.Dot(q) / det;
        // u and w are the weights of vertices 1 and 2. For (0,0,0), (1,0,0), (0,1,0) and a segment
        // straight down at x = y = 0.25, both come to 0.25 and their sum 0.5 is inside.
        return w >= 0.0 && u + w <= 1.0;
    }

    // On a hit, out is where the sphere's centre stands, not the point touched on the triangle. As
    // in the line test, out may be written on a miss.
    bool Triangle::IntersectsSweptSphere(const Vec3& p0, const Vec3& p1, Vec3& out, float radius) const
    {
        if (plane.DistanceToPoint(p0) < -radius) return false;
        // The centre meets the plane lifted by the radius toward the front.
        const Plane lifted(plane.a, plane.b, plane.c, plane.d - radius);
        if (!lifted.IntersectsLine(p0, p1, out)) return false;

        // A frame whose Z axis runs along the path from p0: there the centre
        // moves along the Z axis through the origin.
        Mat4 frame;
        // A zero-length move was already refused by the plane test, so there is a direction to
        // normalise.
        frame.AlignToVector((p1 - p0).Normalize(), 2);
        frame[3] = Vec4(p0.x, p0.y, p0.z, 1.0f);
        const Mat4 world;
        const Vec3 lift = plane.GetNormal() * radius;
        Vec3 corner[3];
        // Vertices are raised by the same amount as the plane, so the centre can be tested as a
        // point against the raised triangle. In this frame that only takes x and y, with the path
        // at the origin.
        for (int k = 0; k < 3; ++k) corner[k] = Transform::Point(vertex[k] + lift, world, frame);

        const Vec3 up(0.0f, 0.0f, 1.0f);
        Plane edge[3];
        for (int k = 0; k < 3; ++k)
        {
            const Vec3& from = corner[k];
            const Vec3& to = corner[(k + 1) % 3];
            // This plane holds the edge and the path direction, so its d is the signed distance of
            // the path from the edge, not negative on the inner side. An edge running along the
            // path gives a zero normal and d = 0, which rejects nothing.
            edge[k] = Plane(from, to, from + up);
            // Farther than the radius outside an edge: the sphere passes by.
            if (edge[k].d + radius < 0.0f) return false;
        }
        // out already holds the crossing with the lifted plane, which is the answer for a face
        // hit.
        if (edge[0].d >= 0.0f && edge[1].d >= 0.0f && edge[2].d >= 0.0f) return true;

        // Beside an edge, between the perpendiculars at its two ends: the
        // sphere grazes that edge.
        const Vec3 dir = p1 - p0;
        for (int k = 0; k < 3; ++k)
        {
            if (edge[k].d >= 0.0f) continue;
            const Vec3& from = corner[k];
            const Vec3& to = corner[(k + 1) % 3];
            const Vec3 along = to - from;
            const float length2 = PlanarLengthSquared(along);
            // Seen end on, the edge has no length to divide by; the corner pass covers it.
            if (length2 <= 0.0f) continue;
            // Position along the edge of the point nearest the path, 0 to 1 between its ends. From
            // (-1, 0.5) to (3, 0.5) it is 4/16 = 0.25.
            const float s = -(from.x * along.x + from.y * along.y) / length2;
            if (s < 0.0f || s > 1.0f) continue;
            // Uses the real vertices, not the raised corners, because contact is with the edge
            // itself.
            const double t = CylinderContact(p0, dir, vertex[k], vertex[(k + 1) % 3], radius);
            out = p0 + dir * static_cast<float>(t);
            return true;
        }

        // Beyond a corner, past the ends of both of its edges.
        for (int k = 0; k < 3; ++k)
        {
            const Vec3& here = corner[k];
            const Vec3 incoming = here - corner[(k + 2) % 3];
            const Vec3 outgoing = corner[(k + 1) % 3] - here;
            const bool pastIncoming = -(here.x * incoming.x + here.y * incoming.y) >= 0.0f;
            const bool beforeOutgoing = -(here.x * outgoing.x + here.y * outgoing.y) <= 0.0f;
            if (!pastIncoming || !beforeOutgoing) continue;
            // The path is the Z axis, so the planar length of a corner is its distance from the
            // path.
            if (PlanarLengthSquared(here) >= radius * radius) continue;
            // The point on the path level with the raised corner, carried back to world.
            out = frame * Vec3(0.0f, 0.0f, here.z);
            return true;
        }
        return false;
    }
}
