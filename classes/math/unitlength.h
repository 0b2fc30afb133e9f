#pragma once

#include <cmath>
#include <limits>

// Normalising by the plain length fails at the ends of the number range: the
// squares of a component above about 1.8e19 (float) overflow, and those of
// one below about 1e-19 sink into subnormals or to zero, so the length is
// infinite, imprecise or zero although the vector is finite and not zero.
// The vectors, the quaternion and the plane take this way round there.
namespace Orvane
{
    namespace UnitLength
    {
        // Whether a sum of squares is good to take the length from: finite
        // and in the type's normal range.
        template <typename T> bool IsSafe(T squares)
        {
            return std::isfinite(squares) && squares >= std::numeric_limits<T>::min();
        }

        // Divides the n components by the largest magnitude among them first,
        // so their squares cannot overflow or vanish, then by the length of
        // what that gives. False, with v untouched, for a zero vector or one
        // with a component that is not finite: those keep the plain rule.
        template <typename T> bool Scale(T* v, int n)
        {
            T largest = 0;
            for (int i = 0; i < n; ++i)
            {
                if (!std::isfinite(v[i])) return false;
                largest = std::fmax(largest, std::fabs(v[i]));
            }
            if (largest == 0) return false;
            T squares = 0;
            for (int i = 0; i < n; ++i)
            {
                v[i] /= largest;
                squares += v[i] * v[i];
            }
            const T length = std::sqrt(squares);
            for (int i = 0; i < n; ++i) v[i] /= length;
            return true;
        }

        // Scale, where the plain rule would take the length from a sum of
        // squares that is not safe as Length (the type it computes the
        // length in); false, with v untouched, where the plain rule serves.
        template <typename Length, typename T> bool ScaleWhereUnsafe(T* v, int n)
        {
            T squares = 0;
            for (int i = 0; i < n; ++i) squares += v[i] * v[i];
            return !IsSafe(Length(squares)) && Scale(v, n);
        }

        template <typename T> bool ScaleWhereUnsafe(T* v, int n) { return ScaleWhereUnsafe<T, T>(v, n); }
    }
}
