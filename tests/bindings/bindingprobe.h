#pragma once

#include <string>

#include "core/object.h"
#include "math/vec3.h"

namespace Orvane
{
    // A test-only class whose bindings exercise every wrapper rule: overloads,
    // defaults, out-values, variables of each kind, a static and an array.
    class BindingProbe : public Object
    {
    public:
        int number = 0;
        bool flag = false;
        std::string text;
        Vec3 position;
        BindingProbe* other = nullptr;
        float stages[4] = {6, 15, 30, 80};

        static int Counter;
        static int Calls;

        BindingProbe() = default;

        std::string GetClassName() override { return "BindingProbe"; }

        // Overload chain: tried from the last to the first.
        std::string Pick(const Vec3& v) { return "vec3"; }
        std::string Pick(float n) { return "number"; }
        std::string Pick(float a, float b) { return "two numbers"; }

        float Optional(float n = 7) { return n; }
        bool OptionalFlag(bool b = true) { return b; }
        std::string OptionalText(const std::string& s = "default") { return s; }
        bool IsNull(BindingProbe* probe = nullptr) { return probe == nullptr; }
        int Truncate(int n) { return n; }
        unsigned int Unsigned(unsigned int n) { return n; }

        // Out-values: a modifiable reference comes back after the result.
        bool Twice(float& n, std::string& s)
        {
            n *= 2;
            s += s;
            return true;
        }

        Vec3 GetPosition() { return position; }
        void SetPosition(float x) { position.x = x; ++Calls; }
        BindingProbe* GetOther() { return other; }

        static int Add(int a, int b) { return a + b; }
        static BindingProbe* Create() { return new BindingProbe(); }
    };
}
