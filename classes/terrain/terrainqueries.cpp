#include <algorithm>
#include <cmath>

#include "math/mat4.h"
#include "math/math.h"
#include "physics/shape.h"
#include "scene/pickinfo.h"
#include "terrain/terrain.h"

namespace Orvane
{
    namespace
    {
        // The four samples around a world position and the position's place
        // between them.
        struct Cell
        {
            int x0, x1, z0, z1;
            float fx, fz;
        };

        // A grid coordinate held two samples off the grid at most: beyond
        // that every sample a query reads, neighbours included, lies off the
        // grid and reads 0 anyway, and the neighbours' indexes stay far from
        // the ends of the int range. No position at all (NaN) reads as off
        // the grid too.
        double OnOrNearGrid(double g, int resolution)
        {
            if (std::isnan(g)) return -2.0;
            return std::min(std::max(g, -2.0), double(resolution) + 1.0);
        }

        Cell CellAt(float x, float z, const Vec3& scale, int resolution)
        {
            const double gx = OnOrNearGrid(double(x) / double(scale.x) + double(resolution / 2), resolution);
            const double gz = OnOrNearGrid(double(z) / double(scale.z) + double(resolution / 2), resolution);
            Cell cell;
            cell.x0 = Math::SaturatedInt(std::floor(gx));
            cell.x1 = Math::SaturatedInt(std::ceil(gx));
            cell.z0 = Math::SaturatedInt(std::floor(gz));
            cell.z1 = Math::SaturatedInt(std::ceil(gz));
            cell.fx = float(gx - cell.x0);
            cell.fz = float(gz - cell.z0);
            return cell;
        }
    }

    float Terrain::GetElevation(float x, float z)
    {
        const Cell c = CellAt(x, z, scale, resolution);
        // The samples read as GetHeight reads them (0 off the grid), without
        // a call each: vegetation placement asks this per candidate.
        const uint16_t* samples = heights;
        const int r = resolution;
        auto at = [samples, r](int sx, int sz) {
            if (samples == nullptr || sx < 0 || sz < 0 || sx >= r || sz >= r) return 0.0f;
            return float(double(samples[size_t(sz) * size_t(r) + size_t(sx)]) / 65535.0);
        };
        const float h00 = at(c.x0, c.z0), h10 = at(c.x1, c.z0);
        const float h01 = at(c.x0, c.z1), h11 = at(c.x1, c.z1);
        const float a = h00 * (1.0f - c.fx) + h10 * c.fx;
        const float b = h01 * (1.0f - c.fx) + h11 * c.fx;
        const float h = a * (1.0f - c.fz) + b * c.fz;
        return h * scale.y;
    }

    Vec3 Terrain::GetSampleNormal(int x, int z)
    {
        // Heights of no extent lie flat whatever the samples say; the
        // division below would make NaN of them.
        if (scale.y == 0.0f) return Vec3(0.0f, 1.0f, 0.0f);
        const float w = 0.70710677f;
        const float d = w + 1.0f + w;
        auto h = [this](int a, int b) { return GetHeight(a, b); };
        const float left = (h(x - 1, z - 1) * w + h(x - 1, z) + h(x - 1, z + 1) * w) / d;
        const float right = (h(x + 1, z - 1) * w + h(x + 1, z) + h(x + 1, z + 1) * w) / d;
        const float nearrow = (h(x - 1, z - 1) * w + h(x, z - 1) + h(x + 1, z - 1) * w) / d;
        const float farrow = (h(x - 1, z + 1) * w + h(x, z + 1) + h(x + 1, z + 1) * w) / d;
        float nx = left - right;
        float nz = nearrow - farrow;
        const float s = std::min(std::max(nx * nx + nz * nz, 0.0f), 1.0f);
        const float k = float(double(scale.y) * 100.0 / double(scale.x) / 255.0);
        float ny = std::sqrt(1.0f - s) / k;
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (length > 0.0f)
        {
            nx /= length;
            ny /= length;
            nz /= length;
        }
        return Vec3(nx, ny, nz);
    }

    Vec3 Terrain::GetNormal(float x, float z)
    {
        const Cell c = CellAt(x, z, scale, resolution);
        const Vec3 m00 = GetSampleNormal(c.x0, c.z0), m10 = GetSampleNormal(c.x1, c.z0);
        const Vec3 m01 = GetSampleNormal(c.x0, c.z1), m11 = GetSampleNormal(c.x1, c.z1);
        const Vec3 a = m00 * (1.0f - c.fx) + m10 * c.fx;
        const Vec3 b = m01 * (1.0f - c.fx) + m11 * c.fx;
        return a * (1.0f - c.fz) + b * c.fz;
    }

    float Terrain::GetSlope(float x, float z)
    {
        const Vec3 n = GetNormal(x, z);
        const double y = std::min(std::max(double(n.y), -1.0), 1.0);
        return float(90.0 - std::asin(y) * 57.2957795);
    }

    bool Terrain::Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius, bool closest, bool recursive,
                       int collisiontype)
    {
        const bool own = !(collisiontype == -1 && GetShadowMode() != 1);
        if (pickmode != PolygonPick || !own || heightfieldShape == nullptr || info == nullptr)
            return Entity::Pick(p0, p1, info, radius, closest, recursive, collisiontype);
        // Always a thin ray against the height field, whatever the radius.
        const bool hit = heightfieldShape->Pick(p0, p1, *info, Vec3(0.0f, 0.0f, 0.0f), closest);
        if (!hit) return Entity::Pick(p0, p1, info, radius, closest, recursive, collisiontype);
        info->entity = this;
        info->mat = Mat4();
        info->surface = nullptr;
        if (!closest) return true;
        Entity::Pick(p0, info->position, info, radius, closest, recursive, 0);
        return true;
    }
}
