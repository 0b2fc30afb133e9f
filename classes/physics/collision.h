#pragma once

#include <string>

#include "math/vec3.h"

namespace Orvane
{
    class Body;

    // One contact a physics step reported, and the collision types. The types
    // index the driver's response table; a response is a type value too: 0 the
    // pair passes, Trigger an overlap that is reported but passes, anything
    // else a physical collision.
    class Collision
    {
    public:
        static constexpr int None = 0;
        static constexpr int Collide = 1;
        static constexpr int Prop = 1;
        static constexpr int Scene = 2;
        static constexpr int Character = 3;
        static constexpr int Trigger = 4;
        static constexpr int Debris = 5;
        static constexpr int Projectile = 6;
        static constexpr int LineOfSight = 7;
        static constexpr int Fluid = 8;

        // The response table holds the types 0 … MaxType − 1.
        static constexpr int MaxType = 100;

        Body* body0 = nullptr;
        Body* body1 = nullptr;
        Vec3 position;
        Vec3 normal;   // as seen from body0
        float speed = 0.0f;

        Collision() = default;
        Collision(Body* body0, Body* body1, const Vec3& position, const Vec3& normal, float speed)
            : body0(body0), body1(body1), position(position), normal(normal), speed(speed)
        {
        }
        virtual ~Collision() = default;
        Collision(const Collision&) = default;
        Collision& operator=(const Collision&) = default;

        virtual std::string GetClassName();

        // The current driver's response for the unordered pair of types.
        static void SetResponse(int type0, int type1, int response);
    };
}
