#include <array>
#include <vector>

#include "graphics/surface.h"
#include "terrain/terrain.h"

// The five level-of-detail meshes of a 64 × 64 patch. Every level keeps the
// 256 whole-unit border points, so neighbouring patches at any two levels
// share their edge vertices and meet without cracks; inside, level k ≥ 1 is a
// lattice of step 2^k joined to the border by a strip of fans. Cells are split
// along the diagonal from (x, z) to (x + s, z + s), the split the physics
// height field uses.

namespace Orvane
{
    namespace
    {
        constexpr int Side = Terrain::PatchSize;

        struct Point
        {
            int x, z;
        };

        class MeshBuilder
        {
        public:
            explicit MeshBuilder(Surface* surface) : surface(surface) { index.fill(-1); }

            void AddPoint(Point p)
            {
                int& slot = index[size_t(p.z * (Side + 1) + p.x)];
                if (slot >= 0) return;
                slot = int(points.size());
                points.push_back(p);
            }

            // Every vertex must be in before the first triangle.
            void AddVertices()
            {
                for (const Point& p : points)
                    surface->AddVertex(float(p.x), 0.0f, float(p.z), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                                       1.0f, 1.0f, 1.0f);
            }

            // Turned, when needed, to face +y.
            void AddTriangle(Point a, Point b, Point c)
            {
                const int facing = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
                if (facing < 0) std::swap(b, c);
                surface->AddTriangle(IndexOf(a), IndexOf(b), IndexOf(c));
            }

            // A lattice cell, split along its rising diagonal.
            void AddCell(int x0, int z0, int s)
            {
                AddTriangle({x0, z0}, {x0, z0 + s}, {x0 + s, z0 + s});
                AddTriangle({x0 + s, z0 + s}, {x0 + s, z0}, {x0, z0});
            }

        private:
            Surface* surface;
            std::array<int, (Side + 1) * (Side + 1)> index;
            std::vector<Point> points;

            int IndexOf(Point p) const { return index[size_t(p.z * (Side + 1) + p.x)]; }
        };

        // Side k of the square (z = 0, x = 64, z = 64, x = 0), walked counter
        // to the border's order: at distance u from the side's first corner,
        // the border point and the point inset by depth.
        Point Walk(int side, int u, int depth)
        {
            switch (side)
            {
            case 0: return {u, depth};
            case 1: return {Side - depth, u};
            case 2: return {Side - u, Side - depth};
            default: return {depth, Side - u};
            }
        }

        void AddBorder(MeshBuilder& mesh)
        {
            for (int side = 0; side < 4; ++side)
                for (int u = 0; u < Side; ++u) mesh.AddPoint(Walk(side, u, 0));
        }

        void BuildLevel0(Surface* surface)
        {
            MeshBuilder mesh(surface);
            for (int z = 0; z <= Side; ++z)
                for (int x = 0; x <= Side; ++x) mesh.AddPoint({x, z});
            mesh.AddVertices();
            for (int z = 0; z < Side; ++z)
                for (int x = 0; x < Side; ++x) mesh.AddCell(x, z, 1);
        }

        // The inner lattice of step s, inset s / 2; vertices first.
        void AddLatticePoints(MeshBuilder& mesh, int s)
        {
            const int h = s / 2, n = Side / s;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) mesh.AddPoint({h + s * i, h + s * j});
        }

        void AddLatticeCells(MeshBuilder& mesh, int s)
        {
            const int h = s / 2, n = Side / s;
            for (int j = 0; j + 1 < n; ++j)
                for (int i = 0; i + 1 < n; ++i) mesh.AddCell(h + s * i, h + s * j, s);
        }

        // Level 1: on every side each 2 × 1 rectangle between border and ring
        // is cut from the later ring point to the earlier border point; the
        // corner squares are cut along the diagonal away from the corner.
        void BuildLevel1(Surface* surface)
        {
            MeshBuilder mesh(surface);
            AddLatticePoints(mesh, 2);
            AddBorder(mesh);
            mesh.AddVertices();
            AddLatticeCells(mesh, 2);
            for (int side = 0; side < 4; ++side)
            {
                for (int j = 0; j <= 30; ++j)
                {
                    const int u = 1 + 2 * j;
                    mesh.AddTriangle(Walk(side, u, 1), Walk(side, u + 2, 1), Walk(side, u, 0));
                    mesh.AddTriangle(Walk(side, u + 2, 1), Walk(side, u + 1, 0), Walk(side, u, 0));
                    mesh.AddTriangle(Walk(side, u + 2, 1), Walk(side, u + 2, 0), Walk(side, u + 1, 0));
                }
                // The corner at the start of this side: its two border
                // neighbours and the ring corner.
                const Point corner = Walk(side, 0, 0);
                const Point along = Walk(side, 1, 0);
                const Point back = Walk((side + 3) % 4, Side - 1, 0);
                const Point ring = Walk(side, 1, 1);
                mesh.AddTriangle(corner, along, back);
                mesh.AddTriangle(along, back, ring);
            }
        }

        // Levels 2 to 4: every unit border edge fans to the ring point of its
        // side at its step, every ring edge to the border point opposite its
        // middle.
        void BuildCoarseLevel(Surface* surface, int s)
        {
            const int h = s / 2, n = Side / s;
            MeshBuilder mesh(surface);
            AddLatticePoints(mesh, s);
            AddBorder(mesh);
            mesh.AddVertices();
            AddLatticeCells(mesh, s);
            // Sides in plain coordinates: t runs along x or z from 0.
            auto border = [](int side, int t) -> Point {
                switch (side)
                {
                case 0: return {t, 0};
                case 1: return {Side, t};
                case 2: return {t, Side};
                default: return {0, t};
                }
            };
            auto inset = [h](int side, int t) -> Point {
                switch (side)
                {
                case 0: return {t, h};
                case 1: return {Side - h, t};
                case 2: return {t, Side - h};
                default: return {h, t};
                }
            };
            for (int side = 0; side < 4; ++side)
            {
                for (int t = 0; t < Side; ++t)
                    mesh.AddTriangle(border(side, t), border(side, t + 1), inset(side, h + s * (t / s)));
                for (int j = 0; j + 1 < n; ++j)
                    mesh.AddTriangle(inset(side, h + s * j), inset(side, h + s * (j + 1)), border(side, s * (j + 1)));
            }
        }
    }

    void Terrain::BuildPatchMeshes(Surface* surfaces[LodLevels])
    {
        if (surfaces[0] != nullptr) BuildLevel0(surfaces[0]);
        if (surfaces[1] != nullptr) BuildLevel1(surfaces[1]);
        for (int level = 2; level < LodLevels; ++level)
            if (surfaces[level] != nullptr) BuildCoarseLevel(surfaces[level], 1 << level);
    }
}
