/*
 * Works out where a layer's instances stand, without storing them. A cell (x, z) of a grid with
 * step density gets its matrix from a table of random entries that repeats every tileSize cells,
 * and its height from the terrain, so the same cell gives the same instance each time. Box queries
 * turn the box into a range of cells, clip it to the terrain and test each cell's mask, height,
 * slope and bounds; the cull grid does the same clipping for a square around a viewer. EntryOf
 * builds the table on first use, and the table is also uploaded as a texture for the shaders.
 */
#include <algorithm>
#include <cmath>

#include "graphics/texture.h"
#include "math/math.h"
#include "math/transform.h"
#include "terrain/terrain.h"
#include "terrain/vegetationlayer.h"

namespace Orvane
{
    namespace
    {
        // Each entry: five draws of the shared generator, in this order.
        constexpr int EntryFloats = 16;

        // An index outside 0 to 31 gives no bit, which InstanceExists takes as no instance;
        // shifting by it would be undefined.
        uint32_t LayerBit(int index) { return index >= 0 && index < 32 ? (1u << index) : 0u; }
    }

    void VegetationLayer::BuildVariationMap()
    {
        const int n = tileSize;
        variationTable.assign(size_t(n) * size_t(n) * EntryFloats, 0.0f);
        // Seeding first makes the table depend on seed, tileSize and density alone. Changing the
        // order or number of the draws below would move every instance.
        Math::SeedRandom(seed);
        const float d = density;
        for (int i = 0; i < n; ++i)
        {
            for (int j = 0; j < n; ++j)
            {
                Mat4 m;
                const float theta = Math::Random(0.0f, 360.0f);
                m.SetRotation(0.0f, theta, 0.0f);
                // The offset stays within half a step either way: with a density of 4 it lies
                // between -2 and 2.
                m[3][0] = Math::Random(-d, d) * 0.5f;
                m[3][2] = Math::Random(-d, d) * 0.5f;
                const float s = Math::Random(0.0f, 1.0f);
                const float c = Math::Random(1.0f);
                // The fourth column carries data, not a transform: the colour draw in rows 0 to 2
                // and the scale draw in row 3. GetInstanceMatrix has to replace it before the
                // matrix can place anything.
                m[0][3] = m[1][3] = m[2][3] = c;
                m[3][3] = s;
                // i runs along a row of the table and j picks the row. With n = 4, i = 1 and j = 2
                // the entry is number 9 and starts at float 144.
                float* entry = &variationTable[(size_t(j) * size_t(n) + size_t(i)) * EntryFloats];
                for (int row = 0; row < 4; ++row)
                {
                    entry[row * 4 + 0] = m[row].x;
                    entry[row * 4 + 1] = m[row].y;
                    entry[row * 4 + 2] = m[row].z;
                    entry[row * 4 + 3] = m[row].w;
                }
            }
        }
        // The width follows tileSize, so a texture made for another size cannot be refilled and is
        // made anew.
        if (variationMap != nullptr && variationMap->GetWidth(0) != 16 * n)
        {
            variationMap->Release();
            variationMap = nullptr;
        }
        if (variationMap == nullptr)
        {
            // One texel holds one float, 16 to an entry. Pixel filtering keeps neighbouring values
            // from being blended into each other.
            variationMap = Texture::Create(16 * n, n, Texture::Intensity32, 0, 1, 0);
            if (variationMap != nullptr) variationMap->SetFilter(Texture::Pixel);
        }
        if (variationMap != nullptr) variationMap->SetPixels(variationTable.data(), 0, 0, 0);
    }

    const float* VegetationLayer::EntryOf(int x, int z)
    {
        const int n = tileSize;
        const int i = int(Math::Mod(double(x), double(n)));
        // Z is shifted by half the table, X is not. With n = 8, the cell (9, 6) has i = 1 and j =
        // (6 + 4) mod 8 = 2, which is entry 17.
        const int j = int(Math::Mod(double(z) + double(n / 2), double(n)));
        // The table's storage exists only after the build: its address is
        // taken afterwards.
        if (variationTable.empty()) BuildVariationMap();
        return variationTable.data() + (size_t(j) * size_t(n) + size_t(i)) * EntryFloats;
    }

    Mat4 VegetationLayer::GetInstanceMatrix(int x, int z)
    {
        const float* t = EntryOf(x, z);
        Mat4 m;
        // The fourth float of each row is the colour draw, so it is replaced by 0 to leave a plain
        // transform.
        m[0] = Vec4(t[0], t[1], t[2], 0.0f);
        m[1] = Vec4(t[4], t[5], t[6], 0.0f);
        m[2] = Vec4(t[8], t[9], t[10], 0.0f);
        // The cell's grid point plus its random offset: with a density of 10, cell 3 and an offset
        // of -2 the instance stands at 28.
        const float px = float(x) * density + t[12];
        const float pz = float(z) * density + t[14];
        // Read at the shifted position, not at the grid point, so that the instance stands on the
        // ground.
        const float py = terrain != nullptr ? terrain->GetElevation(px, pz) : 0.0f;
        m[3] = Vec4(px, py, pz, 1.0f);
        // The draw runs through scaleRange: for a range of 0.5 to 1.5, a draw of 0.25 gives 0.75.
        // GetInstanceScale repeats this formula and must stay in step with it.
        const float s = scaleRange.x + (scaleRange.y - scaleRange.x) * t[15];
        // Row 3 is left alone, or the position would be scaled too.
        for (int row = 0; row < 3; ++row) m[row] = Vec4(m[row].x * s, m[row].y * s, m[row].z * s, m[row].w * s);
        return m;
    }

    Vec3 VegetationLayer::GetInstanceScale(int x, int z)
    {
        const float* t = EntryOf(x, z);
        const float s = scaleRange.x + (scaleRange.y - scaleRange.x) * t[15];
        return Vec3(s, s, s);
    }

    Vec4 VegetationLayer::GetInstanceColor(int x, int z)
    {
        const float* t = EntryOf(x, z);
        // The first three are the same draw, so the tint is a grey; the fourth is the draw that
        // also sets the scale.
        return Vec4(t[3], t[7], t[11], t[15]);
    }

    bool VegetationLayer::InstanceExists(const Mat4& m, uint32_t bit)
    {
        if (terrain == nullptr || bit == 0u) return false;
        const iVec2 p = GridPoint(m[3].x, m[3].z);
        const int r = terrain->resolution;
        // An instance off the terrain's grid has no mask of its own; it does
        // not borrow the neighbouring row's.
        if (p.x < 0 || p.y < 0 || p.x >= r || p.y >= r) return false;
        const size_t index = size_t(p.y) * size_t(r) + size_t(p.x);
        // The mask pixels may hold less than the full grid, for example nothing at all.
        if (index >= terrain->vegetationMapPixels.size()) return false;
        if ((terrain->vegetationMapPixels[index] & bit) == 0u) return false;
        const float height = m[3].y;
        // The slack of 0.01 keeps an instance that sits right on a limit from being lost to
        // rounding.
        if (height < heightConstraints.x - 0.01f || height > heightConstraints.y + 0.01f) return false;
        const float slope = terrain->GetSlope(m[3].x, m[3].z);
        return slope >= slopeConstraints.x - 0.01f && slope <= slopeConstraints.y + 0.01f;
    }

    bool VegetationLayer::BoundsReach(const Mat4& m, const AABB& box, float margin)
    {
        const Mat4 identity;
        // Both forms of the placed bounds must meet the box, and the second is worked out only
        // when the first does.
        if (!Transform::AABB(modelBounds, m, identity, false).IntersectsAABB(box, margin)) return false;
        return Transform::AABB(modelBounds, m, identity, true).IntersectsAABB(box, margin);
    }

    void VegetationLayer::CandidateCells(const AABB& box, int& x0, int& z0, int& x1, int& z1)
    {
        // The farthest an unscaled instance's bounds can reach sideways from its origin, whichever
        // way it is turned. A footprint of 3 by 4 centred on the origin gives 5.
        const double reach = std::hypot(double(modelBounds.size.x), double(modelBounds.size.z)) +
                             std::hypot(double(modelBounds.center.x), double(modelBounds.center.z));
        const double r = double(scaleRange.y) * reach;
        const double d = double(density);
        // Widens the box by the reach, by half a step for the random offset and by another half
        // cell. For a low edge of 100, r = 10 and d = 20 this is 80 / 20 - 0.5 = 3.5, so the walk
        // starts at cell 3.
        x0 = Math::SaturatedInt(std::floor((double(box.min.x) - r - d * 0.5) / d - 0.5));
        z0 = Math::SaturatedInt(std::floor((double(box.min.z) - r - d * 0.5) / d - 0.5));
        x1 = Math::SaturatedInt(std::ceil((r + double(box.max.x) + d * 0.5) / d + 0.5));
        z1 = Math::SaturatedInt(std::ceil((r + double(box.max.z) + d * 0.5) / d + 0.5));
        // Only cells over the terrain can hold an instance: a long segment or
        // a huge box must not walk millions of empty cells.
        int lo, hi;
        TerrainCells(lo, hi);
        x0 = std::max(x0, lo);
        z0 = std::max(z0, lo);
        x1 = std::min(x1, hi);
        z1 = std::min(z1, hi);
    }

    void VegetationLayer::TerrainCells(int& lo, int& hi)
    {
        // 0 to -1 is the empty range: loops over it do not run, and clipping against it leaves
        // other ranges empty. The negated comparison below also catches a density that is not a
        // number.
        lo = 0;
        hi = -1;
        if (terrain == nullptr || !(density > 0.0f)) return;
        const double w = double(terrain->resolution) * double(terrain->scale.x);
        if (!(w > 0.0) || std::isinf(w)) return;
        // An instance lies within half a step of its cell; the grid points
        // reach a step and a half past the low edge.
        const double d = double(density);
        const double margin = d + 2.0 * w / double(terrain->resolution);
        // One range serves both axes, as the terrain is taken as a square around the origin. A
        // width of 1024 with resolution 1024 and d = 4 has a margin of 6, so the cells run from
        // -130 to 130.
        lo = Math::SaturatedInt(std::floor((-w / 2.0 - margin) / d));
        hi = Math::SaturatedInt(std::ceil((w / 2.0 + margin) / d));
    }

    bool VegetationLayer::HasInstanceInAABB(const AABB& box, float margin)
    {
        int x0, z0, x1, z1;
        CandidateCells(box, x0, z0, x1, z1);
        // Masks, height and slope are not looked at, so true means only that some cell's bounds
        // reach the box. The 64-bit counter can step past the largest int without overflowing.
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t z = z0; z <= z1; ++z)
                if (BoundsReach(GetInstanceMatrix(int(x), int(z)), box, margin)) return true;
        return false;
    }

    int VegetationLayer::GetInstancesInAABB(const AABB& box, std::vector<Mat4>& out, float margin)
    {
        const uint32_t bit = LayerBit(layerIndex);
        int x0, z0, x1, z1;
        CandidateCells(box, x0, z0, x1, z1);
        int count = 0;
        for (int64_t x = x0; x <= x1; ++x)
        {
            for (int64_t z = z0; z <= z1; ++z)
            {
                const Mat4 m = GetInstanceMatrix(int(x), int(z));
                if (!InstanceExists(m, bit) || !BoundsReach(m, box, margin)) continue;
                // Appended after whatever out already holds; the returned count covers just the
                // matrices added here.
                out.push_back(m);
                ++count;
            }
        }
        return count;
    }

    VegetationLayer::CullGrid VegetationLayer::GetCullGrid(const Vec3& position)
    {
        CullGrid grid;
        if (!(density > 0.0f)) return grid;
        const double cells = std::ceil(double(viewDistance) * 2.0 / double(density));
        // A side whose square no int holds would overflow the candidate count.
        grid.cellResolution = std::max(0, Math::SaturatedInt(std::min(cells, 46340.0)));
        const double half = double(grid.cellResolution) / 2.0;
        // Puts the viewer in the middle of the square. A view distance of 200 with a density of 8
        // gives 50 cells a side, and from x = 80 the first is 10 - 25 = -15.
        grid.offset = iVec2(Math::SaturatedInt(Math::Round(float(double(position.x / density) - half))),
                            Math::SaturatedInt(Math::Round(float(double(position.z / density) - half))));
        BoundByTerrain(grid);
        grid.cells = std::min(int64_t(grid.cellResolution) * int64_t(grid.cellResolution), MaxCandidateCells);
        return grid;
    }

    void VegetationLayer::GridCellsOverTerrain(const CullGrid& grid, int64_t& x0, int64_t& z0, int64_t& x1,
                                               int64_t& z1)
    {
        int lo, hi;
        TerrainCells(lo, hi);
        x0 = std::max<int64_t>(grid.offset.x, lo);
        z0 = std::max<int64_t>(grid.offset.y, lo);
        // The last cell is inclusive. Adding in 64 bits matters because a saturated offset plus
        // the side would overflow an int.
        x1 = std::min<int64_t>(int64_t(grid.offset.x) + grid.cellResolution - 1, hi);
        z1 = std::min<int64_t>(int64_t(grid.offset.y) + grid.cellResolution - 1, hi);
    }

    void VegetationLayer::BoundByTerrain(CullGrid& grid)
    {
        // A view reaching past the terrain adds only cells that hold nothing:
        // the grid keeps the part over the terrain (as a square, its longer
        // side), so a far view distance costs no more than the whole terrain.
        int64_t x0, z0, x1, z1;
        GridCellsOverTerrain(grid, x0, z0, x1, z1);
        if (x0 == grid.offset.x && z0 == grid.offset.y && x1 - x0 + 1 == grid.cellResolution &&
            z1 - z0 + 1 == grid.cellResolution)
            return;
        if (x1 < x0 || z1 < z0)
        {
            grid.cellResolution = 0;
            return;
        }
        grid.offset = iVec2(int(x0), int(z0));
        // With terrain cells from -130 to 130, a grid at (-150, -140) with side 100 keeps 80 by 90
        // cells, so it becomes side 90 at (-130, -130). The shorter side may still run past the
        // terrain, which is why CountInstances clips again.
        grid.cellResolution = int(std::max(x1 - x0, z1 - z0) + 1);
    }

    int64_t VegetationLayer::CountInstances(const Vec3& position, const Vec2& range, const std::vector<Plane>& planes,
                                            int64_t cap)
    {
        if (surfaces.empty() || terrain == nullptr) return 0;
        const CullGrid grid = GetCullGrid(position);
        const uint32_t bit = LayerBit(layerIndex);
        const Mat4 identity;
        // The grid's cells off the terrain hold nothing.
        int64_t x0, z0, x1, z1;
        GridCellsOverTerrain(grid, x0, z0, x1, z1);
        int64_t count = 0;
        // The cap is tested in both loops, so counting stops as soon as it is reached.
        for (int64_t x = x0; x <= x1 && count < cap; ++x)
        {
            for (int64_t z = z0; z <= z1 && count < cap; ++z)
            {
                const Mat4 m = GetInstanceMatrix(int(x), int(z));
                if (!InstanceExists(m, bit)) continue;
                const float distance = Vec3(m[3].x, m[3].y, m[3].z).DistanceToPoint(position);
                if (distance < range.x || distance > range.y) continue;
                bool outside = false;
                if (!planes.empty())
                {
                    // One plane with the whole box beyond it is enough to leave the instance out.
                    // Without planes, distance alone decides.
                    const AABB placed = Transform::AABB(modelBounds, m, identity, true);
                    for (const Plane& plane : planes)
                        if (placed.IntersectsPlane(plane) == 1)
                        {
                            outside = true;
                            break;
                        }
                }
                if (!outside) ++count;
            }
        }
        return count;
    }
}
