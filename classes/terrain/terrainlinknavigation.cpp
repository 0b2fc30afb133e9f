#include <algorithm>
#include <cmath>

#include "math/aabb.h"
#include "terrain/terrain.h"
#include "terrain/terrainlink.h"
#include "terrain/terrainpatch.h"
#include "terrain/vegetationlayer.h"

namespace Orvane
{
    namespace
    {
        // The patch's vertex columns (0 … size) whose cells meet lo … hi on
        // one axis, one cell of slack on each side; the whole patch when the
        // scale cannot place them.
        void Columns(float lo, float hi, float scale, int first, int size, int& from, int& to)
        {
            from = 0;
            to = size;
            if (!(std::fabs(scale) > 0.0f) || !std::isfinite(scale)) return;
            double a = double(lo) / double(scale), b = double(hi) / double(scale);
            if (a > b) std::swap(a, b);
            if (!std::isfinite(a) || !std::isfinite(b)) return;
            const double start = std::floor(a) - double(first) - 1.0;
            const double end = std::ceil(b) - double(first) + 1.0;
            from = int(std::min(std::max(start, 0.0), double(size)));
            to = int(std::min(std::max(end, 0.0), double(size)));
        }

        // The collision template as triangles around the instance's origin;
        // null when it has none.
        std::shared_ptr<const ShapeGeometry> TemplateTriangles(VegetationLayer* layer)
        {
            const std::vector<float>& vertices = layer->templateVertices;
            const std::vector<int>& faces = layer->templateFaces;
            const int count = int(vertices.size() / 3);
            std::shared_ptr<ShapeGeometry> made = std::make_shared<ShapeGeometry>();
            for (int v = 0; v < count; ++v)
                made->AddVertex(vertices[size_t(v) * 3], vertices[size_t(v) * 3 + 1], vertices[size_t(v) * 3 + 2]);
            for (size_t f = 0; f + 9 <= faces.size(); f += 9)
            {
                const int a = faces[f], b = faces[f + 1], c = faces[f + 2];
                if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
                made->AddTriangle(a, b, c);
            }
            if (made->CountTriangles() == 0) return nullptr;
            return made;
        }

        // The patch's ground over the box: its grid of samples, two
        // triangles a cell; false when the box meets none of it.
        bool PatchGrid(Entity* entity, const AABB& box, ShapeGeometry& grid)
        {
            TerrainPatch* patch = dynamic_cast<TerrainPatch*>(entity);
            if (patch == nullptr || patch->terrain == nullptr) return false;
            Terrain* terrain = patch->terrain;
            const int size = terrain->patchSize;
            const int resolution = terrain->resolution;
            const int half = resolution / 2;
            if (size < 1 || resolution < 1) return false;
            const Vec3 scale = terrain->scale;
            // Grid coordinates of the patch's first vertex; the samples are
            // those coordinates plus half the resolution.
            const int firstx = patch->gridX * size - half;
            const int firstz = patch->gridZ * size - half;
            int i0, i1, j0, j1;
            Columns(box.min.x, box.max.x, scale.x, firstx, size, i0, i1);
            Columns(box.min.z, box.max.z, scale.z, firstz, size, j0, j1);
            if (i1 <= i0 || j1 <= j0) return false;
            const int n = j1 - j0 + 1;
            for (int i = i0; i <= i1; ++i)
            {
                for (int j = j0; j <= j1; ++j)
                {
                    const int gx = firstx + i, gz = firstz + j;
                    // The far row and column of the last patches lie one step
                    // past the samples: they continue the edge, as it is drawn.
                    const int sx = std::min(gx + half, resolution - 1);
                    const int sz = std::min(gz + half, resolution - 1);
                    const float height = terrain->GetHeight(sx, sz);
                    const int v = grid.AddVertex(float(gx) * scale.x, height * scale.y, float(gz) * scale.z);
                    if (i > i0 && j > j0)
                    {
                        grid.AddTriangle(v, v - 1, v - n - 1);
                        grid.AddTriangle(v, v - n - 1, v - n);
                    }
                }
            }
            return true;
        }
    }

    std::shared_ptr<const ShapeGeometry> TerrainLink::BuildPatchTriangles(Entity* entity, const AABB& box)
    {
        std::shared_ptr<ShapeGeometry> grid = std::make_shared<ShapeGeometry>();
        if (!PatchGrid(entity, box, *grid)) return nullptr;
        return grid;
    }

    void TerrainLink::GatherVegetationObstacles(Entity* entity, const AABB& box, std::vector<VegetationObstacles>& out)
    {
        Terrain* terrain = dynamic_cast<Terrain*>(entity);
        if (terrain == nullptr) return;
        for (VegetationLayer* layer : terrain->vegetationLayers)
        {
            // Only a layer that bodies collide with blocks the way.
            if (layer == nullptr || layer->GetCollisionType() == 0) continue;
            if (layer->body == nullptr || layer->Entity::shape == nullptr || layer->templateFaces.empty()) continue;
            // The table is built here, on the main thread, before any query.
            if (layer->variationTable.empty()) layer->BuildVariationMap();
            VegetationObstacles found;
            if (layer->GetInstancesInAABB(box, found.matrices, 1.0f) == 0) continue;
            found.triangles = TemplateTriangles(layer);
            if (found.triangles == nullptr) continue;
            out.push_back(std::move(found));
        }
    }
}
