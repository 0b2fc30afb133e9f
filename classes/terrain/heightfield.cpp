/*
 * Generates and reshapes a square grid of heights kept in one raw buffer of 1-, 2- or 4-byte
 * samples. GetHeight and SetHeight are the gateway: they clamp coordinates and convert between
 * stored values and floats, and the generators, erosions and filters loop over the grid through
 * them. The noise generators collect raw sums in a temporary buffer and pass it to
 * WriteNormalized, because the range is known only at the end. Constructors that take a size leave
 * scale at zero, so it must be set before HydraulicErode, ThermalErode or Terrace, which otherwise
 * return without changes.
 */
#include "terrain/heightfield.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "math/math.h"

namespace Orvane
{
    namespace
    {
        size_t ByteCount(int samplewidth, int size)
        {
            // Zero stands for "nothing to allocate or copy", and callers test for it. The factors
            // are widened before multiplying so that large grids do not overflow int: width 2 and
            // size 513 give 526338 bytes.
            if (size <= 0 || samplewidth <= 0) return 0;
            return size_t(size) * size_t(size) * size_t(samplewidth);
        }

        float Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

        Vec3 Normalized(const Vec3& v)
        {
            const float length = Length(v);
            // A zero vector stays zero instead of being divided by its length.
            return length > 0.0f ? Vec3(v.x / length, v.y / length, v.z / length) : Vec3(0.0f, 0.0f, 0.0f);
        }
    }

    Heightfield::Heightfield() = default;

    Heightfield::Heightfield(int samplewidth, int size) : size(size), sampleWidth(samplewidth), ownsSamples(true)
    {
        scale = Vec3(0.0f, 0.0f, 0.0f);
        const size_t bytes = ByteCount(samplewidth, size);
        // Zeroed: a generator that reads a sample before writing it reads 0,
        // never what the allocator left there.
        samples = bytes > 0 ? std::calloc(bytes, 1) : nullptr;
        // With no buffer the size drops to 0, so loops over the grid do not run. The parameter
        // hides the member, hence "this->".
        if (samples == nullptr) this->size = 0;
    }

    // The wrapping constructors leave ownsSamples false, so the destructor does not free the
    // caller's buffer. The pointer type alone decides sampleWidth.
    Heightfield::Heightfield(uint8_t* data, int size) : samples(data), size(size), sampleWidth(1)
    {
        scale = Vec3(0.0f, 0.0f, 0.0f);
    }

    Heightfield::Heightfield(uint16_t* data, int size) : samples(data), size(size), sampleWidth(2)
    {
        scale = Vec3(0.0f, 0.0f, 0.0f);
    }

    Heightfield::Heightfield(float* data, int size) : samples(data), size(size), sampleWidth(4)
    {
        scale = Vec3(0.0f, 0.0f, 0.0f);
    }

    Heightfield::~Heightfield()
    {
        // std::free pairs with the std::calloc in the allocating constructor; a buffer that came
        // from elsewhere must not be marked as owned.
        if (ownsSamples) std::free(samples);
        samples = nullptr;
    }

    // ---- samples ------------------------------------------------------------

    size_t Heightfield::Index(int x, int y) const
    {
        // Coordinates beyond an edge land on the nearest edge sample, so filters may read past the
        // border. An empty grid would still yield index 0, which is why GetHeight and SetHeight
        // check the size before calling this.
        x = std::max(0, std::min(size - 1, x));
        y = std::max(0, std::min(size - 1, y));
        return size_t(y) * size_t(size) + size_t(x);
    }

    float Heightfield::GetHeight(int x, int y)
    {
        if (samples == nullptr || size <= 0) return 0.0f;
        const size_t i = Index(x, y);
        switch (sampleWidth)
        {
        // Integer samples map their full range onto 0 to 1, so 255 here and 65535 below both read
        // as exactly 1.
        case 1: return float(double(static_cast<uint8_t*>(samples)[i]) / 255.0);
        case 2: return float(double(static_cast<uint16_t*>(samples)[i]) / 65535.0);
        case 4: return static_cast<float*>(samples)[i];
        default: return 0.0f;
        }
    }

    void Heightfield::SetHeight(int x, int y, float value)
    {
        if (samples == nullptr || size <= 0) return;
        const size_t i = Index(x, y);
        // Rounds to the nearest step and limits the result to what the integer type can hold,
        // since converting an out-of-range double is undefined. The negated comparison also turns
        // NaN into 0. For 8 bits, 0.5 becomes trunc(127.5 + 0.5) = 128.
        auto quantize = [value](double top) {
            const double v = std::trunc(double(value) * top + 0.5);
            return !(v > 0.0) ? 0.0 : std::min(v, top);
        };
        switch (sampleWidth)
        {
        case 1: static_cast<uint8_t*>(samples)[i] = uint8_t(quantize(255.0)); break;
        case 2: static_cast<uint16_t*>(samples)[i] = uint16_t(quantize(65535.0)); break;
        // Float samples are stored as given, without rounding or limiting.
        case 4: static_cast<float*>(samples)[i] = value; break;
        default: break;
        }
    }

    float Heightfield::GetInterpolatedHeight(float x, float y)
    {
        // Blends the four surrounding samples, first along x and then along y. At x = 2.25, column
        // 3 weighs 0.25 and column 2 weighs 0.75. On a whole coordinate floor and ceil agree and
        // the fraction is 0, so the sample comes back unchanged. Using floor rather than a plain
        // cast keeps the fraction within 0 to 1 for negative coordinates too.
        const int x0 = int(std::floor(x)), x1 = int(std::ceil(x));
        const int y0 = int(std::floor(y)), y1 = int(std::ceil(y));
        const float fx = x - float(x0), fy = y - float(y0);
        const float a = GetHeight(x1, y0) * fx + GetHeight(x0, y0) * (1.0f - fx);
        const float b = GetHeight(x1, y1) * fx + GetHeight(x0, y1) * (1.0f - fx);
        return b * fy + a * (1.0f - fy);
    }

    Vec3 Heightfield::GetNormal(int x, int y)
    {
        x = std::max(0, std::min(size - 1, x));
        y = std::max(0, std::min(size - 1, y));
        // The tangents run between the neighbours on either side of the sample, in world units
        // through scale, and their cross product is the normal. On flat ground with positive
        // scale, e is (1, 0, 0), f is (0, 0, 1) and n is (0, 1, 0).
        const Vec3 a(-scale.x, GetHeight(x - 1, y) * scale.y, 0.0f);
        const Vec3 b(scale.x, GetHeight(x + 1, y) * scale.y, 0.0f);
        const Vec3 c(0.0f, GetHeight(x, y - 1) * scale.y, -scale.z);
        const Vec3 d(0.0f, GetHeight(x, y + 1) * scale.y, scale.z);
        const Vec3 e = Normalized(Vec3(b.x - a.x, b.y - a.y, b.z - a.z));
        const Vec3 f = Normalized(Vec3(d.x - c.x, d.y - c.y, d.z - c.z));
        Vec3 n(f.y * e.z - f.z * e.y, f.z * e.x - f.x * e.z, f.x * e.y - f.y * e.x);
        // Keeps the normal on the upper side, even when a negative scale turns the cross product
        // over.
        if (n.y < 0.0f) n = Vec3(-n.x, -n.y, -n.z);
        return Normalized(n);
    }

    // The y component of a unit normal is the cosine of its angle to the vertical, so level ground
    // has slope 0.
    float Heightfield::GetSlope(int x, int y) { return Math::ACos(GetNormal(x, y).y); }

    // ---- noise --------------------------------------------------------------

    int Heightfield::RandomByte() { return std::rand() & 255; }

    float Heightfield::CellHash(int a, int b, int c)
    {
        // Chains three lookups in the permutation table and returns a value from 0 up to 255/256.
        // Unsigned sums let negative cell coordinates wrap, so -1 picks entry 255. The table must
        // have been filled by GenerateNoise; while it is all zeros, every hash is 0.
        const int* p = permutation;
        const unsigned inner = unsigned(b) + unsigned(p[unsigned(c) & 255u]);
        const unsigned outer = unsigned(a) + unsigned(p[inner & 255u]);
        return float(p[outer & 255u]) / 256.0f;
    }

    float Heightfield::DistanceSquared(float x1, float y1, float x2, float y2)
    {
        // The root is left out: CellNoise needs only the order of the distances and averages the
        // squares.
        const float dx = x1 - x2, dy = y1 - y2;
        return dx * dx + dy * dy;
    }

    float Heightfield::DistanceManhattan(float x1, float y1, float x2, float y2)
    {
        return std::fabs(x1 - x2) + std::fabs(y1 - y2);
    }

    float Heightfield::DistanceMinAxis(float x1, float y1, float x2, float y2)
    {
        return std::min(std::fabs(x1 - x2), std::fabs(y1 - y2));
    }

    float Heightfield::DistanceSkewed(float x1, float y1, float x2, float y2)
    {
        const float dx = x1 - x2, dy = y1 - y2;
        return dx * dx + dx * dy + dy * dy;
    }

    float Heightfield::CellNoise(float x, float y)
    {
        // Each cell holds one pseudo-random point. The cell of the sample and its eight neighbours
        // are searched, since the nearest point may lie across a cell border. The cast cuts toward
        // zero, which equals floor for the non-negative coordinates GenerateNoise passes.
        const int ix = int(x), iy = int(y);
        float f1 = FLT_MAX, f2 = FLT_MAX;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                const int cx = ix + i - 1, cy = iy + j - 1;
                // The third hash argument, 1 or 2, gives the point separate offsets in x and y.
                // The same cell yields the same point for every sample, which keeps the noise
                // continuous across cells.
                const float px = float(cx) + CellHash(cx, cy, 1);
                const float py = float(cy) + CellHash(cx, cy, 2);
                const float d = DistanceSquared(x, y, px, py);
                if (d < f1)
                {
                    // The former nearest becomes the second nearest before it is replaced. Squared
                    // distances 0.4, 0.9, 0.1 in that order end with f1 = 0.1 and f2 = 0.4, so the
                    // result is 0.25.
                    if (f2 > f1) f2 = f1;
                    f1 = d;
                }
                else if (d < f2)
                    f2 = d;
            }
        return (f1 + f2) / 2.0f;
    }

    void Heightfield::WriteNormalized(const float* values, float low, float high)
    {
        // A flat field has no range to spread: it becomes 0 everywhere.
        const float range = high - low;
        // The values must be laid out as y * size + x, and low and high must be their true
        // extremes. With low 0.2 and high 0.6, a value of 0.3 is written as 0.25.
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
            {
                const float v = values[size_t(y) * size_t(size) + size_t(x)];
                SetHeight(x, y, range > 0.0f ? (v - low) / range : 0.0f);
            }
    }

    void Heightfield::GenerateNoise()
    {
        if (size <= 0) return;
        for (int i = 0; i < 256; ++i) permutation[i] = i;
        // Swapping entries keeps each number from 0 to 255 in the table exactly once, whatever
        // RandomByte returns.
        for (int i = 0; i < 256; ++i) std::swap(permutation[i], permutation[RandomByte()]);
        std::vector<float> sums(size_t(size) * size_t(size));
        // The sums are weighted means of squared distances and cannot be negative, so 0 is a valid
        // start for the maximum.
        float low = 10000.0f, high = 0.0f;
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
            {
                // The first octave spans 2 cells across the field and the second 6, with weight
                // 0.35. The shift of 7 per octave makes the second one read other cells, so the
                // two do not line up at the origin.
                float f = 2.0f / float(size), a = 1.0f, sum = 0.0f;
                for (int o = 0; o < 2; ++o)
                {
                    sum += a * CellNoise(float(x) * f + 7.0f * float(o), float(y) * f + 7.0f * float(o));
                    f *= 3.0f;
                    a *= 0.35f;
                }
                sums[size_t(y) * size_t(size) + size_t(x)] = sum;
                if (sum < low) low = sum;
                if (sum > high) high = sum;
            }
        WriteNormalized(sums.data(), low, high);
    }

    void Heightfield::SimplexNoise(float lacunarity, int octaves)
    {
        if (size <= 0) return;
        float gx[8], gy[8];
        for (int k = 0; k < 8; ++k)
        {
            // Eight unit gradients at 45 degree steps (0.785398185 is pi / 4).
            gx[k] = float(std::cos(double(k) * double(0.785398185f)));
            gy[k] = float(std::sin(double(k) * double(0.785398185f)));
        }
        // f2 skews the plane so that its triangles fall onto square cells, and g2 takes cell
        // coordinates back. They are about 0.366 and 0.211.
        const float f2 = (std::sqrt(3.0f) - 1.0f) * 0.5f;
        const float g2 = (3.0f - std::sqrt(3.0f)) / 6.0f;
        // A local table, so the one that CellHash reads stays untouched.
        int p[256];
        for (int i = 0; i < 256; ++i) p[i] = i;
        // The generator's upper bound is inclusive: a draw of 256 folds to 255.
        for (int i = 0; i < 256; ++i) std::swap(p[i], p[std::min(int(Math::Random(256.0f)), 255)]);
        auto corner = [&](float cx, float cy, int ci, int cj) {
            // A corner's influence fades smoothly to nothing at a squared distance of 0.5, so no
            // seams show where the set of corners changes. The masks keep the table indices within
            // 0 to 255 for any cell number, and the last one picks one of the eight gradients.
            const float t = 0.5f - cx * cx - cy * cy;
            if (t < 0.0f) return 0.0f;
            const int k = p[(ci + p[cj & 255]) & 255] & 7;
            return float(std::pow(double(t), 4.0)) * (gx[k] * cx + gy[k] * cy);
        };
        std::vector<float> totals(size_t(size) * size_t(size));
        // Unlike the cell sums, these totals can be negative, so the maximum must start far below
        // zero.
        float low = 100000.0f, high = -100000.0f;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                float f = 1.0f / float(size), a = 1.0f, total = 0.0f;
                // Each octave has 0.65 of the previous weight and lacunarity times its frequency.
                // With no octaves the totals are all 0 and WriteNormalized writes a field of
                // zeros.
                for (int o = 0; o < octaves; ++o)
                {
                    const float xin = float(x) * f, yin = float(y) * f;
                    const float s = (xin + yin) * f2;
                    const int i = int(std::floor(xin + s)), j = int(std::floor(yin + s));
                    const float t = float(i + j) * g2;
                    const float x0 = xin - float(i) + t, y0 = yin - float(j) + t;
                    // Each square cell holds two triangles, and the larger offset tells which one
                    // contains the point. For xin 0.5 and yin 0.2 the cell is (0, 0) with x0 = 0.5
                    // and y0 = 0.2, so the middle corner is (1, 0).
                    const int i1 = x0 > y0 ? 1 : 0, j1 = x0 > y0 ? 0 : 1;
                    const float x1 = x0 - float(i1) + g2, y1 = y0 - float(j1) + g2;
                    const float x2 = x0 - 1.0f + 2.0f * g2, y2 = y0 - 1.0f + 2.0f * g2;
                    const float n = corner(x0, y0, i, j) + corner(x1, y1, i + i1, j + j1) + corner(x2, y2, i + 1, j + 1);
                    total += n * a;
                    a *= 0.65f;
                    f *= lacunarity;
                }
                totals[size_t(y) * size_t(size) + size_t(x)] = total;
                if (total < low) low = total;
                if (total > high) high = total;
            }
        WriteNormalized(totals.data(), low, high);
    }

    void Heightfield::DiamondSquare(float roughness, float cornerrange)
    {
        const int n = size;
        if (n <= 0) return;
        // The corners seed the subdivision and must be written before the loop, whose first pass
        // averages them.
        SetHeight(0, 0, Math::Random(cornerrange));
        SetHeight(0, n - 1, Math::Random(cornerrange));
        SetHeight(n - 1, n - 1, Math::Random(cornerrange));
        SetHeight(n - 1, 0, Math::Random(cornerrange));
        // With 2^k + 1 samples the grid spans n − 1 samples: each sample is
        // then written once and the square pass's wrap-around lands on
        // written ones, where a step of n would skip the midpoints of the
        // left and last edges. Other sizes (2^k) step by n, which writes
        // them all.
        const bool spanned = n > 2 && ((n - 1) & (n - 2)) == 0;
        // A size of 513 starts at 512, since 512 & 511 is 0. A size of 512 also starts at 512,
        // which here is the size itself.
        int step = spanned ? n - 1 : n;
        float range = 1.0f;
        while (step > 1)
        {
            const int half = step / 2;
            // First pass: the centre of each square gets the mean of its four corners plus a
            // random offset. It has to finish before the next pass, which reads these centres.
            for (int y = 0; y < n - 1; y += step)
                for (int x = 0; x < n - 1; x += step)
                {
                    const float mean = (GetHeight(x, y) + GetHeight(x + step, y) + GetHeight(x, y + step) +
                                        GetHeight(x + step, y + step)) /
                                       4.0f;
                    // Subtracting half the range centres the offset on zero: a range of 1 gives
                    // -0.5 to 0.5.
                    SetHeight(x + half, y + half, mean + Math::Random(range) - range / 2.0f);
                }
            if (half > 0)
                for (int y = 0; y < n; y += half)
                    for (int x = (y + half) % step; x < n; x += step)
                    {
                        // Neighbours beyond a border are taken from the opposite side. For size 9
                        // and half 4, the left neighbour of x = 0 is column 4, as is the right
                        // neighbour of x = 8.
                        const float left = x == 0 ? GetHeight(n - 1 - half, y) : GetHeight(x - half, y);
                        const float right = x == n - 1 ? GetHeight(half, y) : GetHeight(x + half, y);
                        const float up = y == 0 ? GetHeight(x, n - 1 - half) : GetHeight(x, y - half);
                        const float down = y == n - 1 ? GetHeight(x, half) : GetHeight(x, y + half);
                        SetHeight(x, y, (left + right + up + down) / 4.0f + Math::Random(range) - range / 2.0f);
                    }
            // Finer levels get smaller offsets: a roughness of 0.5 gives ranges 1, 0.5, 0.25 and
            // so on. A larger roughness keeps more fine detail.
            range *= roughness;
            step /= 2;
        }
    }

    void Heightfield::Warp(float amount)
    {
        if (size <= 0) return;
        // Two separate noise fields displace x and y independently. If either cannot be allocated,
        // the heights stay as they were.
        Heightfield first(2, size), second(2, size);
        if (first.samples == nullptr || second.samples == nullptr) return;
        first.SimplexNoise(2.0f, 6);
        second.SimplexNoise(2.0f, 6);
        // Results are held back until the whole grid is computed, because displaced reads can
        // reach samples that would already have been overwritten.
        std::vector<float> warped(size_t(size) * size_t(size));
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
            {
                // Noise from 0 to 1 becomes a shift of -25 to 25 samples; 0.7 moves the read by
                // 10. Shifts that leave the grid read its edge samples.
                const float dx = (first.GetHeight(x, y) - 0.5f) * 50.0f;
                const float dy = (second.GetHeight(x, y) - 0.5f) * 50.0f;
                warped[size_t(x) * size_t(size) + size_t(y)] =
                    GetHeight(x, y) * (1.0f - amount) + GetInterpolatedHeight(float(x) + dx, float(y) + dy) * amount;
            }
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y) SetHeight(x, y, warped[size_t(x) * size_t(size) + size_t(y)]);
    }

    // ---- erosion ------------------------------------------------------------

    void Heightfield::HydraulicErode(float radius, float, float, uint32_t, int steps, int drops)
    {
        const int brush = int(radius);
        // These checks protect the divisions below: by scale.y, by the brush radius and by the
        // number of steps.
        if (size <= 0 || brush < 1 || steps < 1 || scale.y == 0.0f) return;
        const size_t bytes = ByteCount(sampleWidth, size);
        if (bytes == 0 || samples == nullptr) return;
        // Drops find their way on this unchanged copy, so one drop's carving does not redirect the
        // next. It also fixes how deep the field may be cut.
        Heightfield snapshot(sampleWidth, size);
        if (snapshot.samples == nullptr) return;
        std::memcpy(snapshot.samples, samples, bytes);
        // The deepest total cut, in sample units. Radius 4 with scale.x 2 and scale.y 100 gives
        // 0.04.
        const float depth = (radius * 0.5f / scale.y) * scale.x;
        for (int drop = 0; drop < drops; ++drop)
        {
            int px = int(Math::Random(0.0f, float(size - 1)));
            int py = int(Math::Random(0.0f, float(size - 1)));
            for (int s = 0; s < steps; ++s)
            {
                const float h0 = snapshot.GetHeight(px, py);
                bool found = false;
                int bdx = 0, bdy = 0;
                float best = 0.0f;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy)
                    {
                        const float fall = h0 - snapshot.GetHeight(px + dx, py + dy);
                        // Takes the steepest descent among the neighbours; on equal falls the
                        // first one scanned wins. As each move goes strictly downhill on the copy,
                        // a path cannot run in circles.
                        if (fall > 0.0f && fall > best)
                        {
                            best = fall;
                            bdx = dx;
                            bdy = dy;
                            found = true;
                        }
                    }
                const bool last = s == steps - 1;
                // The deposit case (the last step, or no lower neighbour) is
                // left out: only the carve below shapes the field.
                if (found && !last)
                {
                    const int cx = px + bdx, cy = py + bdy;
                    for (int bx = cx - brush; bx < cx + brush; ++bx)
                        for (int by = cy - brush; by < cy + brush; ++by)
                        {
                            const float d = std::sqrt(float((bx - cx) * (bx - cx) + (by - cy) * (by - cy)));
                            // The cut is full at the brush centre, fades to zero at its radius and
                            // weakens along the path: step 5 of 20 keeps 0.75.
                            float w = Math::Cos(90.0f * std::min(1.0f, d / float(brush))) *
                                      (1.0f - float(s) / float(steps));
                            // Slopes up to 35 are spared and those from 50 on are cut fully; 42.5
                            // counts half. The slope comes from the field being carved, not from
                            // the copy, so earlier cuts influence later ones.
                            w *= Math::Clamp((GetSlope(bx, by) - 35.0f) / 15.0f, 0.0f, 1.0f);
                            // One pass removes at most a tenth of depth. However many drops cross
                            // a sample, the second operand stops it at its original height minus
                            // depth.
                            SetHeight(bx, by, std::max(GetHeight(bx, by) - depth * 0.1f * w,
                                                       snapshot.GetHeight(bx, by) - depth));
                        }
                }
                // The drop has reached a pit or level ground and ends early.
                if (!found) break;
                px += bdx;
                py += bdy;
            }
        }
    }

    void Heightfield::ThermalErode(float talusangle, int iterations)
    {
        // Both components are divisors here: scale.x in k, and k itself when the new height is
        // converted back.
        if (scale.x == 0.0f || scale.y == 0.0f) return;
        const float talus = Math::Sin(talusangle);
        const float k = scale.y / scale.x;
        // Border samples are not visited as centres, so the neighbour reads need no clamping.
        // Changes are made in place, and later samples see them within the same iteration.
        for (int i = 0; i < iterations; ++i)
            for (int x = 1; x <= size - 2; ++x)
                for (int y = 1; y <= size - 2; ++y)
                {
                    const float hs = GetHeight(x, y) * k;
                    float best = 0.0f;
                    int nx = 0, ny = 0;
                    bool found = false;
                    // Steps of 2 skip 0, so only the four diagonal neighbours are compared.
                    for (int dx = -1; dx <= 1; dx += 2)
                        for (int dy = -1; dy <= 1; dy += 2)
                        {
                            const float d = hs - GetHeight(x + dx, y + dy) * k;
                            if (d > best)
                            {
                                best = d;
                                nx = x + dx;
                                ny = y + dy;
                                found = true;
                            }
                        }
                    if (!found || !(best > talus)) continue;
                    // Both samples meet at their mean, which keeps their sum apart from rounding
                    // on storage. With k = 1, heights 3 and 1 differ by 2 and both become 2.
                    const float m = (hs - best / 2.0f) / k;
                    SetHeight(x, y, m);
                    SetHeight(nx, ny, m);
                }
    }

    // ---- filters --------------------------------------------------------------

    void Heightfield::Normalize()
    {
        if (size <= 0) return;
        // Starting from a real sample keeps the extremes right for float fields that lie wholly
        // below 0 or above 1. The scan must finish before the first write changes the field.
        float low = GetHeight(0, 0), high = low;
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
            {
                const float h = GetHeight(x, y);
                low = std::min(low, h);
                high = std::max(high, h);
            }
        const float range = high - low;
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y) SetHeight(x, y, range > 0.0f ? (GetHeight(x, y) - low) / range : 0.0f);
    }

    void Heightfield::RaiseRim(float amount)
    {
        const int half = size / 2;
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
            {
                const float dx = float(x - half), dy = float(y - half);
                // Distance from the centre in half widths: 0 in the middle, 1 at the middle of a
                // side. Corners lie farther out and are limited to 1.
                const float r = std::sqrt(dx * dx + dy * dy) / (float(size) / 2.0f);
                const float t = Math::Clamp(r, 0.0f, 1.0f);
                const float c = 1.0f - Math::Cos(90.0f * t);
                // The target surface rises from 0.5 at the centre to 1 at the rim. Only samples
                // below it are moved: at the rim, height 0.4 with amount 0.5 becomes 0.7.
                const float d = 0.5f + 0.5f * c * c;
                const float h = GetHeight(x, y);
                if (d > h) SetHeight(x, y, h * (1.0f - amount) + d * amount);
            }
    }

    void Heightfield::SoftFloor(float level, float flatten)
    {
        // Rejects NaN as well as zero and negative levels; level is a divisor below.
        if (!(level > 0.0f)) return;
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
            {
                const float h = GetHeight(x, y);
                if (!(h < level)) continue;
                const float t = (level - h) / level;
                // Lifts low ground toward level without a jump at level itself, where t is 0. With
                // level 0.4 and flatten 0.5, height 0 rises to 0.2. A flatten of 1 makes
                // everything below level flat.
                SetHeight(x, y, level - Math::Sin(90.0f * t) * (1.0f - flatten) * level);
            }
    }

    void Heightfield::SoftCeiling(float level, float flatten)
    {
        if (!(level > 0.0f)) return;
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
            {
                const float h = GetHeight(x, y);
                if (!(h > level)) continue;
                const float t = (h - level) / level;
                // The counterpart of SoftFloor for high ground: with level 0.5 and flatten 0.5,
                // height 1 comes down to 0.75, and a flatten of 1 cuts everything above level
                // flat.
                SetHeight(x, y, level + Math::Sin(90.0f * t) * (1.0f - flatten) * level);
            }
    }

    void Heightfield::Terrace(float stepheight, float amount)
    {
        if (scale.y == 0.0f) return;
        // Converts the step height to sample units; a result that is zero, negative or NaN leaves
        // the field alone.
        const float s = stepheight / scale.y * scale.x;
        if (!(s > 0.0f)) return;
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
            {
                const float h = GetHeight(x, y);
                const float base = std::floor(h / s) * s;
                const float f = (h - base) / s;
                // An S-curve from 0 to 1 that is flat at both ends, which forms the treads, with
                // the steep middle as riser. With s = 0.1, height 0.125 has base 0.1 and f = 0.25,
                // so e is about 0.146 and the terraced height about 0.115.
                const float e = Math::Sin(180.0f * f - 90.0f) / 2.0f + 0.5f;
                SetHeight(x, y, h * (1.0f - amount) + (e * s + base) * amount);
            }
    }

    void Heightfield::LiftLowlands()
    {
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
            {
                const float h = GetHeight(x, y);
                // The curve meets 0.5 at 0.5, so no edge appears there; 0.125 rises to 0.25. The
                // max keeps negative float samples out of the square root, and they become 0.
                if (h < 0.5f) SetHeight(x, y, 0.5f * std::sqrt(std::max(h, 0.0f) / 0.5f));
            }
    }

    void Heightfield::Smooth()
    {
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
            {
                float sum = 0.0f;
                // Averages a 5 by 5 window. Past the border the clamped reads repeat edge samples,
                // so there are always 25 values to divide by. The pass runs in place, so part of
                // each window is already smoothed.
                for (int i = -2; i <= 2; ++i)
                    for (int j = -2; j <= 2; ++j) sum += GetHeight(x + i, y + j);
                SetHeight(x, y, sum / 25.0f);
            }
    }

    void Heightfield::Blend(Heightfield* other, float amount, bool byslope)
    {
        if (other == nullptr || size <= 0) return;
        // Slopes are read from the field as it was before the call.
        Heightfield snapshot(byslope ? sampleWidth : 0, byslope ? size : 0);
        // Without byslope the snapshot has size 0 and holds no buffer; with it, a failed
        // allocation leaves the field unchanged.
        if (byslope)
        {
            const size_t bytes = ByteCount(sampleWidth, size);
            if (snapshot.samples == nullptr || samples == nullptr || bytes == 0) return;
            std::memcpy(snapshot.samples, samples, bytes);
            // The snapshot is constructed with a zero scale, which would give it zero normals and
            // the same slope everywhere.
            snapshot.scale = scale;
        }
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
            {
                // Gentle ground up to slope 25 keeps its own height, and from 35 on the full
                // amount applies. Slope 30 with amount 0.8 gives a weight of 0.4.
                const float w = byslope ? Math::Clamp((snapshot.GetSlope(x, y) - 25.0f) / 10.0f, 0.0f, 1.0f) * amount
                                        : amount;
                if (!(w > 0.0f)) continue;
                // Samples are matched by coordinate, not by proportion: a smaller other field
                // repeats its edge samples beyond its size.
                SetHeight(x, y, GetHeight(x, y) * (1.0f - w) + other->GetHeight(x, y) * w);
            }
    }
}
