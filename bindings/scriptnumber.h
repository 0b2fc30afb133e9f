#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Orvane
{
    // A number of type T from a script's number, for the generated glue:
    // `ScriptNumber<int>{} * n`. The glue rewrite (OrvaneGlueNumbers.cmake)
    // sends every number a script passes through here, so no script argument
    // reaches a conversion the language leaves undefined.
    //
    // A whole number truncates toward zero as a cast does and is 0 for
    // not-a-number. A signed type holds the value to its range; an unsigned
    // one wraps as scripts have always seen (-1 is the largest value,
    // String:Chr(321) is "A"), through the widest signed type. An unsigned
    // 64-bit value (a Workshop item id) also takes 2^63 and up exactly, and
    // is 0 (no item) past its range either way.
    //
    // A float is the nearest float; stored into a whole-number field (the
    // iVec2 and iVec4 fields are bound as floats) it is then converted as
    // above, so 2.9999999 stores 3. A double is the number itself.
    template <typename T>
    struct ScriptNumber
    {
        friend T operator*(ScriptNumber, double n)
        {
            static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "a whole-number type");
            if constexpr (std::is_unsigned_v<T> && std::numeric_limits<T>::digits == 64)
            {
                // Both bounds are powers of two, exact as doubles.
                const double top = 9223372036854775808.0;
                if (!(n > -top && n < 2.0 * top)) return T(0);
                if (n >= top) return T(std::uint64_t(std::int64_t(n - top)) | (std::uint64_t(1) << 63));
                return T(std::uint64_t(std::int64_t(n)));
            }
            else if constexpr (std::is_unsigned_v<T>)
            {
                return T(ScriptNumber<long long>{} * n);
            }
            else
            {
                if (std::isnan(n)) return T(0);
                // Both ends are powers of two (or zero), so they convert to double exactly.
                const double lowest = double(std::numeric_limits<T>::lowest());
                const double pastmax = (double(std::numeric_limits<T>::max() / 2) + 1.0) * 2.0;
                if (n <= lowest) return std::numeric_limits<T>::lowest();
                if (n >= pastmax) return std::numeric_limits<T>::max();
                return T(n);
            }
        }
    };

    // The nearest float of a script's number, which an int field bound as
    // float takes through the whole-number conversion.
    class ScriptFloat
    {
    public:
        explicit ScriptFloat(double n) : value(float(n)) {}
        operator float() const { return value; }
        template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
        operator T() const
        {
            return ScriptNumber<T>{} * double(value);
        }

    private:
        float value;
    };

    template <>
    struct ScriptNumber<float>
    {
        friend ScriptFloat operator*(ScriptNumber, double n) { return ScriptFloat(n); }
    };

    template <>
    struct ScriptNumber<double>
    {
        friend double operator*(ScriptNumber, double n) { return n; }
    };
}
