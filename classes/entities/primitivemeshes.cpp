/*
 * Builds boxes, cones, cylinders, spheres and spot cones as plain vertex and index lists, which
 * FillSurface then copies into a surface. Each builder starts from an empty mesh and refers to
 * vertices by the order in which they were added, so moving an AddVertex call renumbers the
 * triangles after it. For positive sizes, a triangle (a, b, c) is wound so that (b - a) x (c - a)
 * points out of the solid. Spheres and spot cones carry zero normals; the other shapes carry real
 * ones.
 */
#include "entities/primitivemeshes.h"

#include "graphics/surface.h"
#include "math/math.h"

namespace Orvane
{
    int PrimitiveMesh::AddVertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords)
    {
        vertices.push_back(PrimitiveVertex{position, normal, texcoords});
        // The index counts from 0 within this mesh: the third vertex added returns 2.
        return int(vertices.size()) - 1;
    }

    void PrimitiveMesh::AddTriangle(int a, int b, int c)
    {
        indices.push_back(a);
        indices.push_back(b);
        indices.push_back(c);
    }

    void PrimitiveMesh::FillSurface(Surface* surface) const
    {
        // Vertices go first and in list order, because the triangles below pass their indices on
        // without an offset. They therefore fit only a surface that numbers this mesh's vertices
        // from 0.
        for (const PrimitiveVertex& v : vertices)
            surface->AddVertex(v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z,
                               v.texcoords.x, v.texcoords.y, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        // Adding 2 to t, rather than subtracting it from the unsigned size, keeps an empty list
        // from wrapping round to a huge bound.
        for (size_t t = 0; t + 2 < indices.size(); t += 3) surface->AddTriangle(indices[t], indices[t + 1], indices[t + 2]);
    }

    namespace
    {
        // The angle of segment i of n, in degrees; the division is single
        // precision, as the texture coordinates derived from it expect.
        float SegmentAngle(int i, int n) { return float(i) / float(n) * 360.0f; }

        // The point at polar angle theta (from +Y) and longitude phi.
        Vec3 SpherePoint(float radius, float theta, float phi)
        {
            const float s = Math::Sin(theta);
            // With theta = 90, phi = 90 gives (0, 0, radius) and phi = 180 gives (radius, 0, 0),
            // so a rising phi walks from +Z towards +X. The windings of the sphere builders depend
            // on that direction.
            return Vec3(-Math::Cos(phi) * s * radius, Math::Cos(theta) * radius, Math::Sin(phi) * s * radius);
        }

        Vec3 Mirrored(const Vec3& p) { return Vec3(p.x, -p.y, p.z); }

        // The longitude walk of a sphere of n latitude bands: 2n segments of
        // `step` degrees from phi = 90, u falling from 1 by du a segment and v
        // rising by dv a band. Every vertex is made without a normal.
        struct SphereGrid
        {
            // For n = 16 this gives 32 segments of 11.25 degrees, du = 0.03125 and dv = 0.0625.
            // The same step serves for latitude, since 16 bands of 11.25 degrees make the 180 from
            // pole to pole.
            explicit SphereGrid(int n)
                : segments(2 * n), step(360.0f / float(segments)), du(1.0f / float(segments)), dv(1.0f / float(n))
            {
            }

            // Must stay declared ahead of step and du: members are initialised in declaration
            // order, and both are computed from segments.
            int segments;
            float step;
            float du;
            float dv;
        };

        const Vec3 NoNormal(0.0f, 0.0f, 0.0f);

        // The two poles of the segment starting at u; the bottom one follows
        // the top one.
        int AddPoles(PrimitiveMesh& mesh, float radius, float u, float du)
        {
            // Each segment has its own pole vertices so that u can sit midway between its edges:
            // with du = 0.25, the segment from u = 1 to 0.75 gets 0.875. Callers rely on the
            // bottom pole being top + 1.
            const int top = mesh.AddVertex(Vec3(0.0f, radius, 0.0f), NoNormal, Vec2(u - du / 2.0f, 0.0f));
            mesh.AddVertex(Vec3(0.0f, -radius, 0.0f), NoNormal, Vec2(u - du / 2.0f, 1.0f));
            return top;
        }

        // Two sides: one band of latitude, the equator between the poles.
        void SphereEquator(PrimitiveMesh& mesh, float radius)
        {
            const SphereGrid grid(2);
            float u = 1.0f;
            float phi = 90.0f;
            for (int k = 0; k < grid.segments; ++k)
            {
                const int top = AddPoles(mesh, radius, u, grid.du);
                const int bottom = top + 1;
                const int first = mesh.AddVertex(SpherePoint(radius, 90.0f, phi), NoNormal, Vec2(u, 0.5f));
                phi += grid.step;
                // Four steps of 90 take phi through 180, 270, 0 and back to 90, which closes the
                // ring on its starting point.
                if (phi >= 360.0f) phi -= 360.0f;
                u -= grid.du;
                const int next = mesh.AddVertex(SpherePoint(radius, 90.0f, phi), NoNormal, Vec2(u, 0.5f));
                mesh.AddTriangle(top, first, next);
                mesh.AddTriangle(next, first, bottom);
            }
        }

        // The triangles touching the poles, for n of 3 or more. The lower ring is the upper one
        // mirrored in Y, at step degrees from its own pole, so one SpherePoint call serves both
        // caps.
        void SphereCaps(PrimitiveMesh& mesh, int n, float radius)
        {
            const SphereGrid grid(n);
            float u = 1.0f;
            float phi = 90.0f;
            for (int k = 0; k < grid.segments; ++k)
            {
                const int top = AddPoles(mesh, radius, u, grid.du);
                const int bottom = top + 1;
                const Vec3 p1 = SpherePoint(radius, grid.step, phi);
                const int a1 = mesh.AddVertex(p1, NoNormal, Vec2(u, grid.dv));
                const int a2 = mesh.AddVertex(Mirrored(p1), NoNormal, Vec2(u, 1.0f - grid.dv));
                // Not wrapped here or in SphereBands: phi climbs from 90 to 450, so the
                // trigonometry is given angles above 360.
                phi += grid.step;
                u -= grid.du;
                const Vec3 p3 = SpherePoint(radius, grid.step, phi);
                const int a3 = mesh.AddVertex(p3, NoNormal, Vec2(u, grid.dv));
                const int a4 = mesh.AddVertex(Mirrored(p3), NoNormal, Vec2(u, 1.0f - grid.dv));
                mesh.AddTriangle(top, a1, a3);
                // Mirroring reverses the winding, so the bottom triangle lists its corners in the
                // opposite order to the top one to keep facing outwards.
                mesh.AddTriangle(a4, a2, bottom);
            }
        }

        // Fills the sphere between the two caps. Each cell adds four vertices of its own, sharing
        // none with its neighbours; they meet because both sides compute the same angles.
        void SphereBands(PrimitiveMesh& mesh, int n, float radius)
        {
            const SphereGrid grid(n);
            const float step = grid.step, du = grid.du, dv = grid.dv;
            float u = 1.0f;
            float phi = 90.0f;
            for (int k = 0; k < grid.segments; ++k)
            {
                // Bands 0 and n - 1 belong to SphereCaps. For n = 16, o runs from 1 to 14 and
                // covers theta from 11.25 to 168.75 degrees.
                for (int o = 1; o <= n - 2; ++o)
                {
                    const float v = float(o) * dv;
                    const float upper = step * float(o);
                    const float lower = step * float(o + 1);
                    const int b1 = mesh.AddVertex(SpherePoint(radius, upper, phi), NoNormal, Vec2(u, v));
                    const int b2 = mesh.AddVertex(SpherePoint(radius, lower, phi), NoNormal, Vec2(u, v + dv));
                    const int b3 = mesh.AddVertex(SpherePoint(radius, upper, phi + step), NoNormal, Vec2(u - du, v));
                    const int b4 =
                        mesh.AddVertex(SpherePoint(radius, lower, phi + step), NoNormal, Vec2(u - du, v + dv));
                    mesh.AddTriangle(b3, b1, b2);
                    mesh.AddTriangle(b4, b3, b2);
                }
                u -= du;
                phi += step;
            }
        }
    }

    namespace PrimitiveMeshes
    {
        PrimitiveMesh Box(float width, float height, float depth)
        {
            // Half extents, which the corner signs below multiply: a width of 2 puts the sides at
            // x = -1 and x = 1.
            const float x = width * 0.5f, y = height * 0.5f, z = depth * 0.5f;
            struct Face
            {
                Vec3 normal;
                float corners[4][3];   // signs of x, y, z
                int triangles[6];      // offsets into the face's four vertices
            };
            // Corners are listed in the same rotational sense on opposite faces, so one face of
            // each pair uses the reversed index order {2, 1, 0, 3, 2, 0} to face outwards. Corners
            // are not shared between faces, as each face needs its own normal; that makes 24
            // vertices and 12 triangles.
            const Face faces[6] = {
                {Vec3(0, 0, -1), {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}, {0, 1, 2, 0, 2, 3}},
                {Vec3(0, 0, 1), {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}}, {2, 1, 0, 3, 2, 0}},
                {Vec3(-1, 0, 0), {{-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}}, {2, 1, 0, 3, 2, 0}},
                {Vec3(1, 0, 0), {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}, {0, 1, 2, 0, 2, 3}},
                {Vec3(0, -1, 0), {{-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1}}, {2, 1, 0, 3, 2, 0}},
                {Vec3(0, 1, 0), {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}, {0, 1, 2, 0, 2, 3}},
            };
            const Vec2 texcoords[4] = {Vec2(0, 1), Vec2(0, 0), Vec2(1, 0), Vec2(1, 1)};
            PrimitiveMesh mesh;
            for (const Face& face : faces)
            {
                const int first = mesh.CountVertices();
                for (int c = 0; c < 4; ++c)
                {
                    const Vec3 p(face.corners[c][0] * x, face.corners[c][1] * y, face.corners[c][2] * z);
                    mesh.AddVertex(p, face.normal, texcoords[c]);
                }
                for (int t = 0; t < 6; t += 3)
                    mesh.AddTriangle(first + face.triangles[t], first + face.triangles[t + 1],
                                     first + face.triangles[t + 2]);
            }
            return mesh;
        }

        PrimitiveMesh Cone(int n)
        {
            PrimitiveMesh mesh;
            if (n < 3) return mesh;
            // The loop includes i = n, which repeats the first column at 360 degrees so that u can
            // end at 2 instead of jumping back to 0. Each column adds three vertices: 3i is the
            // apex, 3i + 1 the rim for the side and 3i + 2 the rim for the base.
            for (int i = 0; i <= n; ++i)
            {
                const float a = SegmentAngle(i, n);
                const float c = Math::Cos(a), s = Math::Sin(a);
                const float x = 0.5f * c, z = 0.5f * s;
                // The side normals keep a fixed 45-degree tilt whatever the
                // true slope: the shading of the cone is built around it.
                const Vec3 side = Vec3(c, 1.0f, s).Normalize();
                const float u = a / 360.0f * 2.0f;
                mesh.AddVertex(Vec3(0.0f, 0.5f, 0.0f), side, Vec2(u, 0.0f));
                mesh.AddVertex(Vec3(x, -0.5f, z), side, Vec2(u, 1.0f));
                mesh.AddVertex(Vec3(x, -0.5f, z), Vec3(0.0f, -1.0f, 0.0f), Vec2(x + 0.5f, z + 0.5f));
                if (i < 1) continue;
                mesh.AddTriangle(3 * i, 3 * i + 1, 3 * i - 2);
                // The base is a fan around vertex 2, the first base vertex. At i = 1 two of the
                // three indices are both 2, so that triangle has no area.
                mesh.AddTriangle(3 * i + 2, 2, 3 * i - 1);
            }
            return mesh;
        }

        PrimitiveMesh Cylinder(int n)
        {
            PrimitiveMesh mesh;
            if (n < 3) return mesh;
            std::vector<float> xs(n), zs(n), us(n);
            for (int i = 0; i < n; ++i)
            {
                const float a = SegmentAngle(i, n);
                xs[i] = 0.5f * Math::Cos(a);
                zs[i] = 0.5f * Math::Sin(a);
                us[i] = a / 360.0f * 2.0f;
            }
            // Vertices 0 to n - 1 form the bottom cap, a fan around vertex 0, and the next loop's
            // n to 2n - 1 form the top cap. The side's index formulas start at 2n and depend on
            // both loops having run.
            for (int i = 0; i < n; ++i)
            {
                mesh.AddVertex(Vec3(xs[i], -0.5f, zs[i]), Vec3(0.0f, -1.0f, 0.0f), Vec2(xs[i] + 0.5f, zs[i] + 0.5f));
                if (i >= 1) mesh.AddTriangle(i, 0, i - 1);
            }
            for (int i = 0; i < n; ++i)
            {
                mesh.AddVertex(Vec3(xs[i], 0.5f, zs[i]), Vec3(0.0f, 1.0f, 0.0f), Vec2(xs[i] + 0.5f, zs[i] + 0.5f));
                if (i >= 1) mesh.AddTriangle(n + i, n + i - 1, n);
            }
            // Side vertices alternate top and bottom: for n = 16, column 3 has its top at 38 and
            // its bottom at 39.
            auto top = [n](int i) { return 2 * n + 2 * i; };
            auto bottom = [n](int i) { return 2 * n + 2 * i + 1; };
            for (int i = 0; i < n; ++i)
            {
                // Horizontal normals of length 0.5: the rim point itself.
                const Vec3 normal(xs[i], 0.0f, zs[i]);
                mesh.AddVertex(Vec3(xs[i], 0.5f, zs[i]), normal, Vec2(us[i], 0.0f));
                mesh.AddVertex(Vec3(xs[i], -0.5f, zs[i]), normal, Vec2(us[i], 1.0f));
            }
            for (int i = 1; i < n; ++i)
            {
                mesh.AddTriangle(bottom(i), bottom(i - 1), top(i));
                mesh.AddTriangle(top(i - 1), top(i), bottom(i - 1));
            }
            // The last quad joins column n - 1 back to column 0 without a repeated column, so the
            // cylinder has 4n vertices in all.
            mesh.AddTriangle(top(0), bottom(0), bottom(n - 1));
            mesh.AddTriangle(top(0), bottom(n - 1), top(n - 1));
            return mesh;
        }

        PrimitiveMesh Sphere(int n, float radius)
        {
            PrimitiveMesh mesh;
            if (n < 2) return mesh;
            // At n = 2 both rings of SphereCaps would fall on the equator, so this case shares one
            // ring between the poles instead. For n = 16 the two calls below add 192 and 1792
            // vertices.
            if (n == 2)
            {
                SphereEquator(mesh, radius);
                return mesh;
            }
            SphereCaps(mesh, n, radius);
            SphereBands(mesh, n, radius);
            return mesh;
        }

        // A closed cone with its apex at the origin, opening along +Z to a rim of the given radius
        // at z = far. It has 17 vertices and 30 triangles: 16 on the side and 14 on the end.
        PrimitiveMesh SpotCone(float radius, float far)
        {
            const int n = 16;
            PrimitiveMesh mesh;
            mesh.AddVertex(Vec3(0.0f, 0.0f, 0.0f), NoNormal, Vec2(0.0f, 0.0f));
            for (int i = 0; i < n; ++i)
            {
                const float h = SegmentAngle(i, n);
                const int u = mesh.AddVertex(Vec3(Math::Cos(h) * radius, Math::Sin(h) * radius, far), NoNormal,
                                             Vec2(0.0f, 0.0f));
                if (i > 0) mesh.AddTriangle(0, u, u - 1);
                // The last rim vertex closes the side back to vertex 1, the first on the rim.
                if (i == n - 1) mesh.AddTriangle(0, 1, u);
                // The end cap is a fan around vertex 1 and needs two further rim vertices, so it
                // starts at i = 2.
                if (i > 1) mesh.AddTriangle(1, u - 1, u);
            }
            return mesh;
        }
    }
}
