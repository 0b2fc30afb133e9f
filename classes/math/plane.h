#pragma once

#include <string>

#include "core/object.h"
#include "math/vec3.h"

namespace Orvane
{
    class Triangle;

    // Infinite plane a·x + b·y + c·z + d = 0; (a, b, c) is the normal and the
    // signed distance is positive on the side the normal points to.
    class Plane : public Object
    {
    public:
        float a = 0.0f;
        float b = 0.0f;
        float c = 0.0f;
        float d = 0.0f;

        Plane();
        Plane(float a, float b, float c, float d);
        // The normal is taken as given, not normalised.
        Plane(const Vec3& point, const Vec3& normal);
        Plane(const Vec3& p0, const Vec3& p1, const Vec3& p2);
        explicit Plane(const Triangle& triangle);
        Plane(const Plane& other);
        Plane& operator=(const Plane& other);
        virtual ~Plane();

        std::string GetClassName() override;

        float DistanceToPoint(const Vec3& p) const;
        float DistanceToPoint(float x, float y, float z) const;
        Vec3 GetNormal() const;

        // Unless twosided, only a segment running from the front (or the plane)
        // to the back (or the plane) counts. out is written only on a hit.
        bool IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& out, bool twosided = false) const;
        // The single point shared by this plane and two others.
        bool IntersectsPlanes(const Plane& plane1, const Plane& plane2, Vec3& out) const;

        Plane Inverse() const;
        Plane& Invert();
        // Only the normal is scaled; d keeps its value.
        Plane& Normalize();
    };
}
