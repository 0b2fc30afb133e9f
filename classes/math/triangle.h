#pragma once

#include "core/object.h"
#include "math/aabb.h"
#include "math/plane.h"
#include "math/vec3.h"

namespace Orvane
{
    // Three vertices (their order is the winding) with the plane through them
    // and their bounds. plane and aabb are caches: Update refreshes them.
    class Triangle : public Object
    {
    public:
        Vec3 vertex[3];
        Plane plane;
        AABB aabb;
        int flag = 0;

        Triangle();
        Triangle(const Vec3& v0, const Vec3& v1, const Vec3& v2);
        Triangle(const Triangle& other);
        Triangle& operator=(const Triangle& other);
        virtual ~Triangle();

        virtual void Update();
        // 2: in front or in the plane; -2: behind; otherwise the triangle is
        // split into a, b (and c for a three-piece split) and the result tells
        // the side of b (1 / -1), or 0 for a two-piece split. The pieces keep
        // this triangle's winding; their caches are not refreshed.
        virtual int ClipToPlane(const Plane& plane, Triangle& a, Triangle& b, Triangle& c, float tolerance = 0.0f) const;
        // A segment (radius 0) or a sphere swept from p0 to p1 against the front
        // face. out receives the hit position.
        virtual bool IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& out, float radius = 0.0f) const;
        virtual Vec3& GetVertex(int index);
        virtual Vec3 GetNormal() const;
        // Reverses the winding; the caches are left as they were.
        virtual void Flip();

        const Vec3& GetVertex(int index) const;

    private:
        bool IntersectsSweptSphere(const Vec3& p0, const Vec3& p1, Vec3& out, float radius) const;
    };
}
