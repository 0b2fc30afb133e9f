#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace Orvane
{
    // A whole number of type T from a script's number, for the generated glue:
    // `ScriptNumber<int>{} * n`. It truncates toward zero as a cast does and
    // gives 0 for not-a-number. A signed type holds the value to its range
    // where a cast would be undefined; an unsigned one wraps as scripts have
    // always seen (-1 is the largest value, String:Chr(321) is "A"), through
    // the widest signed type, so no script argument reaches a conversion the
    // language leaves undefined.
    template <typename T>
    struct ScriptNumber
    {
        friend T operator*(ScriptNumber, double n)
        {
            if constexpr (std::is_unsigned_v<T>)
                return T(ScriptNumber<long long>{} * n);
            if (std::isnan(n)) return T(0);
            // Both ends are powers of two (or zero), so they convert to double exactly.
            const double lowest = double(std::numeric_limits<T>::lowest());
            const double pastmax = (double(std::numeric_limits<T>::max() / 2) + 1.0) * 2.0;
            if (n <= lowest) return std::numeric_limits<T>::lowest();
            if (n >= pastmax) return std::numeric_limits<T>::max();
            return T(n);
        }
    };
}
