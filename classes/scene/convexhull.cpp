/*
 * Builds, edits, queries and draws a convex solid held as shared vertices, faces that index them,
 * and edges derived from the faces. The shape makers add vertices, then windings, and end in
 * Finish, which derives edges, planes and bounds. The queries read those derived values, so they
 * answer for the shape as it was when last built. For drawing, BuildSurfaces fills the faces' own
 * surfaces first; the wireframe, the combined surface and the per-material batches are then
 * assembled from them, and each face remembers where its vertices landed so that a moved vertex
 * can be patched in place.
 */
#include "scene/convexhull.h"

#include <algorithm>

#include "core/debug.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "math/math.h"
#include "math/vec2.h"
#include "math/vec4.h"
#include "scene/edge.h"
#include "scene/face.h"
#include "scene/pickinfo.h"

namespace Orvane
{
    namespace
    {
        // A hit computed on one face's plane can land slightly outside a neighbour's plane by
        // rounding, above all near an edge. This slack keeps such hits.
        constexpr float SolidTolerance = 0.0001f;
        const Mat4 Identity;

        // The bits of i choose max over min: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is
        // (max.x, min.y, max.z). Two corners that differ in one bit share a box edge, which
        // IntersectsAABB relies on.
        Vec3 BoxCorner(const AABB& box, int i)
        {
            return Vec3((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                        (i & 4) ? box.max.z : box.min.z);
        }

        // The indices name vertices already added to the hull. Flat sides keep group 0; the curved
        // sides of cones, cylinders and spheres share group 1.
        void AddWinding(ConvexHull* hull, std::initializer_list<int> winding, int group = 0)
        {
            Face* face = hull->AddFace();
            for (int v : winding) face->AddVertex(v);
            face->SetSmoothingGroup(group);
        }

        // Edges are derived twice: Build makes them when the list is empty, and the last call
        // replaces them with edges read from the faces as they stand after orienting.
        ConvexHull* Finish(ConvexHull* hull)
        {
            hull->Build();
            hull->OrientFaces();
            hull->BuildEdges();
            return hull;
        }

        // Null without a driver or when the driver makes no surface, so callers must test the
        // result before use. The hull holds what it gets and releases it in its destructor or in
        // ClearBatches.
        Surface* NewSurface(GraphicsDriver* driver)
        {
            if (driver == nullptr) return nullptr;
            Surface* surface = driver->CreateSurface();
            if (surface == nullptr) return nullptr;
            surface->driver = driver;
            surface->ownerclass = Object::BrushClass;
            return surface;
        }
    }

    ConvexHull::ConvexHull() = default;

    // The two fixed surface slots can be null, on a server for instance. The batch list holds no
    // nulls, because BuildBatches stops before storing one.
    ConvexHull::~ConvexHull()
    {
        for (Surface*& surface : surfaces)
        {
            if (surface != nullptr) surface->Release();
            surface = nullptr;
        }
        for (Surface* batch : batches) batch->Release();
        batches.clear();
        for (Face* face : faces) face->Release();
        faces.clear();
        for (Edge* edge : edges) edge->Release();
        edges.clear();
    }

    ConvexHull* ConvexHull::Create() { return new ConvexHull(); }

    // Vertices 0 to 3 are the bottom corners and 4 to 7 the top ones directly above them, so
    // vertex i + 4 sits over vertex i. The box is centered on the origin.
    ConvexHull* ConvexHull::Box(float width, float height, float depth)
    {
        const float w = width / 2, h = height / 2, d = depth / 2;
        ConvexHull* hull = Create();
        hull->AddVertex(-w, -h, -d);
        hull->AddVertex(w, -h, -d);
        hull->AddVertex(w, -h, d);
        hull->AddVertex(-w, -h, d);
        hull->AddVertex(-w, h, -d);
        hull->AddVertex(w, h, -d);
        hull->AddVertex(w, h, d);
        hull->AddVertex(-w, h, d);
        AddWinding(hull, {3, 2, 1, 0});
        AddWinding(hull, {4, 5, 6, 7});
        AddWinding(hull, {0, 3, 7, 4});
        AddWinding(hull, {1, 2, 6, 5});
        AddWinding(hull, {0, 1, 5, 4});
        AddWinding(hull, {6, 7, 3, 2});
        return Finish(hull);
    }

    // A box whose top edge at +x is missing: the top vertices 4 and 5 stand over 0 and 3, and the
    // face {1, 2, 5, 4} slopes down from them to the bottom edge at +x.
    ConvexHull* ConvexHull::Wedge(float width, float height, float depth)
    {
        const float w = width / 2, h = height / 2, d = depth / 2;
        ConvexHull* hull = Create();
        hull->AddVertex(-w, -h, -d);
        hull->AddVertex(w, -h, -d);
        hull->AddVertex(w, -h, d);
        hull->AddVertex(-w, -h, d);
        hull->AddVertex(-w, h, -d);
        hull->AddVertex(-w, h, d);
        AddWinding(hull, {3, 2, 1, 0});
        AddWinding(hull, {0, 3, 5, 4});
        AddWinding(hull, {1, 2, 5, 4});
        AddWinding(hull, {0, 1, 4});
        AddWinding(hull, {3, 5, 2});
        return Finish(hull);
    }

    // The ring takes indices 0 to sides - 1 and the apex, added last, takes index sides. The
    // modulo closes the ring: with 4 sides the last triangle is {3, 0, 4}. Fewer than 3 sides
    // enclose no volume and give null.
    ConvexHull* ConvexHull::Cone(float width, float height, float depth, int sides)
    {
        if (sides < 3) return nullptr;
        const float w = width / 2, h = height / 2, d = depth / 2;
        ConvexHull* hull = Create();
        for (int i = 0; i < sides; ++i)
        {
            const float a = float(i) / float(sides) * 360.0f;
            hull->AddVertex(Math::Cos(a) * w, -h, Math::Sin(a) * d);
        }
        hull->AddVertex(0.0f, h, 0.0f);
        Face* base = hull->AddFace();
        for (int i = 0; i < sides; ++i) base->AddVertex(i);
        for (int i = 0; i < sides; ++i) AddWinding(hull, {i, (i + 1) % sides, sides}, 1);
        return Finish(hull);
    }

    // The bottom ring is 0 to sides - 1 and the top ring follows at an offset of sides. With 6
    // sides the last quad is {5, 0, 6, 11}, where the modulo wraps back to the first column.
    ConvexHull* ConvexHull::Cylinder(float width, float height, float depth, int sides)
    {
        if (sides < 3) return nullptr;
        const float w = width / 2, h = height / 2, d = depth / 2;
        ConvexHull* hull = Create();
        for (int ring = 0; ring < 2; ++ring)
            for (int i = 0; i < sides; ++i)
            {
                const float a = float(i) / float(sides) * 360.0f;
                hull->AddVertex(Math::Cos(a) * w, ring == 0 ? -h : h, Math::Sin(a) * d);
            }
        Face* bottom = hull->AddFace();
        for (int i = 0; i < sides; ++i) bottom->AddVertex(i);
        Face* top = hull->AddFace();
        for (int i = 0; i < sides; ++i) top->AddVertex(sides + i);
        for (int i = 0; i < sides; ++i)
        {
            const int next = (i + 1) % sides;
            AddWinding(hull, {i, next, sides + next, sides + i}, 1);
        }
        return Finish(hull);
    }

    // Builds rings of latitude between two single pole vertices, with half as many steps from pole
    // to pole as there are sides around. With 3 sides r would be 1, leaving no ring between the
    // poles, so 4 is the least accepted.
    ConvexHull* ConvexHull::Sphere(float width, float height, float depth, int sides)
    {
        if (sides < 4) return nullptr;
        const float w = width / 2, h = height / 2, d = depth / 2;
        const int n = sides;
        const int r = n / 2;
        ConvexHull* hull = Create();
        for (int i = 0; i <= r; ++i)
        {
            if (i == 0)
                hull->AddVertex(0.0f, h, 0.0f);
            else if (i == r)
                hull->AddVertex(0.0f, -h, 0.0f);
            else
            {
                const float phi = float(i) / float(r) * 180.0f;
                for (int j = 0; j < n; ++j)
                {
                    const float theta = float(j) / float(n) * 360.0f;
                    hull->AddVertex(Math::Sin(phi) * Math::Cos(theta) * w, Math::Cos(phi) * h,
                                    Math::Sin(phi) * Math::Sin(theta) * d);
                }
            }
        }
        // Index of the first vertex of the lowest ring; e + n is then the bottom pole. For 8 sides
        // r is 4, the rings start at 1, 9 and 17, e is 17 and the pole is 25.
        const int e = 1 + n * (r - 2);
        for (int i = 1; i <= n; ++i) AddWinding(hull, {0, i, i == n ? 1 : i + 1}, 1);
        for (int i = e; i < e + n; ++i) AddWinding(hull, {e + n, i, i == e + n - 1 ? e : i + 1}, 1);
        // Quads join ring k to ring k + 1, and the last column wraps to the first vertex of both
        // rings. 8 sides give two bands; with 4 or 5 sides r is 2, the single ring meets both
        // poles and no band is made.
        for (int k = 0; k <= r - 3; ++k)
            for (int j = 0; j < n; ++j)
            {
                if (j < n - 1)
                    AddWinding(hull, {n * k + j + 1, n * k + j + 2, n * (k + 1) + j + 2, n * (k + 1) + j + 1}, 1);
                else
                    AddWinding(hull, {n * k + n, n * k + 1, n * (k + 1) + 1, n * (k + 1) + n}, 1);
            }
        return Finish(hull);
    }

    // ---- building ----

    int ConvexHull::AddVertex(float x, float y, float z)
    {
        vertices.push_back(Vec3(x, y, z));
        // Each face's map has one entry per hull vertex, -1 while the face does not use it.
        // Existing faces must grow along with the vertex list.
        for (Face* face : faces) face->indexmap.push_back(-1);
        return int(vertices.size()) - 1;
    }

    Face* ConvexHull::AddFace()
    {
        Face* face = new Face();
        face->hull = this;
        face->indexmap.assign(vertices.size(), -1);
        faces.push_back(face);
        return face;
    }

    // Matches either direction, since two neighbouring faces may run along their shared edge in
    // opposite orders. The scan is linear, so BuildEdges grows with the square of the edge count.
    Edge* ConvexHull::FindEdge(int a, int b)
    {
        for (Edge* edge : edges)
            if ((edge->v0 == a && edge->v1 == b) || (edge->v0 == b && edge->v1 == a)) return edge;
        return nullptr;
    }

    // Rebuilds the list from nothing, so edge pointers taken earlier must not be kept. The first
    // face to use a side creates the edge as face0, and the next one to use it becomes face1. A
    // closed box has 24 face sides and ends with 12 edges. An edge used by one face leaves face1
    // unset.
    void ConvexHull::BuildEdges()
    {
        for (Edge* edge : edges) edge->Release();
        edges.clear();
        for (Face* face : faces)
        {
            const int n = face->CountVertices();
            if (n < 2) continue;
            for (int i = 0; i < n; ++i)
            {
                const int a = face->indices[size_t(i)];
                const int b = face->indices[size_t((i + 1) % n)];
                Edge* edge = FindEdge(a, b);
                if (edge != nullptr)
                {
                    edge->face1 = face;
                    continue;
                }
                edge = new Edge();
                edge->v0 = a;
                edge->v1 = b;
                edge->face0 = face;
                edges.push_back(edge);
            }
        }
    }

    void ConvexHull::BuildPlanes()
    {
        for (Face* face : faces) face->BuildPlane();
    }

    // Starts from the first vertex rather than from zero, which would stretch the box of a distant
    // hull to the origin. With no vertices the old bounds stay.
    void ConvexHull::BuildAABB()
    {
        if (vertices.empty()) return;
        bounds.min = vertices[0];
        bounds.max = vertices[0];
        for (const Vec3& v : vertices)
        {
            bounds.min = Math::Min(bounds.min, v);
            bounds.max = Math::Max(bounds.max, v);
        }
        bounds.Update();
    }

    // Edges already present are kept, even if faces were added since; call BuildEdges directly
    // after changing which vertices the faces use. Planes and bounds are always recomputed.
    void ConvexHull::Build()
    {
        if (edges.empty()) BuildEdges();
        BuildPlanes();
        BuildAABB();
    }

    void ConvexHull::OrientFaces()
    {
        for (Face* face : faces) face->Orient();
    }

    int ConvexHull::CountVertices() { return int(vertices.size()); }

    int ConvexHull::CountFaces() { return int(faces.size()); }

    // The index must lie between 0 and CountVertices() - 1; it is not checked here.
    Vec3 ConvexHull::GetVertex(int index) { return vertices[size_t(index)]; }

    Face* ConvexHull::GetFace(int index)
    {
        if (index < 0 || index > CountFaces() - 1) Debug::Error("Face index out of range.");
        return faces[size_t(index)];
    }

    // ---- editing ----

    void ConvexHull::SetVertex(int index, const Vec3& p) { vertices[size_t(index)] = p; }

    void ConvexHull::SetVertex(int index, float x, float y, float z) { vertices[size_t(index)] = Vec3(x, y, z); }

    // Patches the moved vertex into the drawing data without rebuilding it. The wireframe surface
    // uses the hull's own vertex order, while the others need the vertex's place within each face
    // plus that face's start. Planes and bounds are not recomputed here.
    void ConvexHull::SetVertex(int index, float x, float y, float z, bool updatesurfaces)
    {
        vertices[size_t(index)] = Vec3(x, y, z);
        // The count test skips vertices added since the wireframe was last filled.
        if (surfaces[0] != nullptr && index < surfaces[0]->CountVertices())
            surfaces[0]->SetVertexPosition(index, x, y, z);
        if (!updatesurfaces) return;
        for (Face* face : faces)
        {
            const int p = face->GetIndex(index);
            if (p < 0) continue;
            // With p = 2 and visiblestart = 8, vertex 10 of the combined surface moves. A start of
            // -1 means the face was not copied there.
            if (face->visible && surfaces[1] != nullptr && face->visiblestart >= 0)
                surfaces[1]->SetVertexPosition(p + face->visiblestart, x, y, z);
            if (face->surface != nullptr) face->surface->SetVertexPosition(p, x, y, z);
            if (face->batchindex >= 0 && size_t(face->batchindex) < batches.size())
                batches[size_t(face->batchindex)]->SetVertexPosition(p + face->batchstart, x, y, z);
        }
    }

    // The bounds move by the same step as the vertices, so no pass over the vertices is needed to
    // find them again.
    void ConvexHull::Translate(float x, float y, float z)
    {
        const Vec3 step(x, y, z);
        for (Vec3& v : vertices) v = v + step;
        bounds.min = bounds.min + step;
        bounds.max = bounds.max + step;
        bounds.center = bounds.center + step;
    }

    void ConvexHull::Rotate(float, float, float) {}

    // Scales about the center of the bounds, which maps to itself. With the center at x = 2 and a
    // factor of 2, a vertex at x = 5 goes to 8. Going through SetVertex moves the vertices in the
    // built surfaces too.
    void ConvexHull::Scale(float x, float y, float z)
    {
        const Vec3 c = bounds.center;
        auto map = [&](const Vec3& v) {
            return Vec3((v.x - c.x) * x + c.x, (v.y - c.y) * y + c.y, (v.z - c.z) * z + c.z);
        };
        for (int i = 0; i < CountVertices(); ++i)
        {
            const Vec3 v = map(vertices[size_t(i)]);
            SetVertex(i, v.x, v.y, v.z, true);
        }
        bounds.min = map(bounds.min);
        bounds.max = map(bounds.max);
    }

    // ---- queries ----

    bool ConvexHull::IntersectsPoint(float x, float y, float z, float radius)
    {
        // A positive distance is outside a face, so one plane further away than the radius settles
        // it. For a radius above zero this accepts a little too much near edges: beside a box of
        // half size 1, the point (1.9, 1.9, 0) passes with radius 1 though the nearest edge is
        // about 1.27 away.
        for (Face* face : faces)
            if (face->plane.DistanceToPoint(x, y, z) > radius) return false;
        return true;
    }

    bool ConvexHull::IntersectsPoint(const Vec3& p, float radius) { return IntersectsPoint(p.x, p.y, p.z, radius); }

    bool ConvexHull::IntersectsPoint(const Vec3& p) { return IntersectsPoint(p.x, p.y, p.z, 0.0f); }

    // Tells whether a point found on the plane of one face lies within the outline of that face,
    // by testing it against the other planes. The face itself is left out because the point was
    // computed on its plane.
    bool ConvexHull::OnSolid(const Vec3& hit, int face, float tolerance)
    {
        for (size_t g = 0; g < faces.size(); ++g)
            if (int(g) != face && faces[g]->plane.DistanceToPoint(hit) > tolerance) return false;
        return true;
    }

    bool ConvexHull::IntersectsSegment(const Vec3& p0, const Vec3& p1)
    {
        if (!bounds.IntersectsLine(p0, p1, 0.0f)) return false;
        // A segment wholly inside crosses no face, so the end points have to be tested before the
        // plane crossings.
        if (IntersectsPoint(p0) || IntersectsPoint(p1)) return true;
        for (size_t f = 0; f < faces.size(); ++f)
        {
            Vec3 hit;
            if (!faces[f]->plane.IntersectsLine(p0, p1, hit, false)) continue;
            if (OnSolid(hit, int(f), SolidTolerance)) return true;
        }
        return false;
    }

    // The hull is convex, so the whole box is inside once its 8 corners are.
    bool ConvexHull::ContainsAABB(const AABB& box)
    {
        for (int i = 0; i < 8; ++i)
            if (!IntersectsPoint(BoxCorner(box, i))) return false;
        return true;
    }

    bool ConvexHull::IntersectsAABB(const AABB& box)
    {
        // Cheapest tests first: most boxes the octree asks about are far away.
        if (!bounds.IntersectsAABB(box, 0.0f)) return false;
        // Can only reject: the radius test accepts some boxes near edges that do not touch, so a
        // pass here proves nothing. The box's center and radius must agree with its min and max.
        if (!IntersectsPoint(box.center, box.radius)) return false;
        if (IntersectsPoint(box.center)) return true;
        for (int i = 0; i < 8; ++i)
            if (IntersectsPoint(BoxCorner(box, i))) return true;
        for (const Vec3& v : vertices)
            if (box.IntersectsPoint(v, 0.0f)) return true;
        for (int i = 0; i < 8; ++i)
            for (int axis = 0; axis < 3; ++axis)
            {
                // Setting a bit that is already set gives j == i and is skipped, so each of the 12
                // box edges is tested once: corner 0 leads to 1, 2 and 4, corner 7 to none.
                const int j = i | (1 << axis);
                if (j != i && IntersectsSegment(BoxCorner(box, i), BoxCorner(box, j))) return true;
            }
        // Catches a hull edge that passes through the box with both ends outside it.
        for (Edge* edge : edges)
            if (box.IntersectsLine(vertices[size_t(edge->v0)], vertices[size_t(edge->v1)], 0.0f)) return true;
        return false;
    }

    // Both hulls must be in the same space with planes, edges and bounds built. The vertex tests
    // find one hull reaching into or enclosing the other; the edge tests find hulls that cross
    // with no vertex inside, like two long bars laid in a cross. Touching counts as a hit.
    bool ConvexHull::IntersectsHull(ConvexHull* other)
    {
        if (other == nullptr) return false;
        if (!bounds.IntersectsAABB(other->bounds, 0.0f)) return false;
        for (const Vec3& v : vertices)
            if (other->IntersectsPoint(v)) return true;
        for (const Vec3& v : other->vertices)
            if (IntersectsPoint(v)) return true;
        for (Edge* edge : edges)
            if (other->IntersectsSegment(vertices[size_t(edge->v0)], vertices[size_t(edge->v1)])) return true;
        for (Edge* edge : other->edges)
            if (IntersectsSegment(other->vertices[size_t(edge->v0)], other->vertices[size_t(edge->v1)])) return true;
        return false;
    }

    bool ConvexHull::IntersectsConvexHull(ConvexHull* other) { return IntersectsHull(other); }

    // True only when vertices lie beyond the tolerance on both sides. With a tolerance of 0.1,
    // distances of 0.05 and 3 count as front only, so a hull resting on the plane does not
    // intersect it.
    bool ConvexHull::IntersectsPlane(const Plane& plane, float tolerance)
    {
        bool front = false, back = false;
        for (const Vec3& v : vertices)
        {
            const float d = plane.DistanceToPoint(v);
            if (d > tolerance) front = true;
            if (d < -tolerance) back = true;
            if (front && back) return true;
        }
        return false;
    }

    // Takes the first face in list order that passes, without comparing distances. A face without
    // a material passes both material filters. The pick record is written only on a hit, with
    // position and normal in the hull's own space.
    bool ConvexHull::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float, bool, bool shadowcasters)
    {
        for (size_t f = 0; f < faces.size(); ++f)
        {
            Face* face = faces[f];
            Material* m = face->material;
            if (m != nullptr && !m->GetPickMode()) continue;
            if (shadowcasters && m != nullptr && !m->GetShadowMode()) continue;
            Vec3 hit;
            if (!face->plane.IntersectsLine(p0, p1, hit, false)) continue;
            if (!OnSolid(hit, int(f), SolidTolerance)) continue;
            pick.face = face;
            pick.position = hit;
            pick.normal = Vec3(face->plane.a, face->plane.b, face->plane.c);
            return true;
        }
        return false;
    }

    // ---- surfaces ----

    void ConvexHull::BuildSurfaces(const Mat4& matrix)
    {
        for (Face* face : faces)
        {
            // Reset first, so that a face left out of the combined surface below is skipped by
            // SetVertex.
            face->visiblestart = -1;
            // Without a graphics driver (a server has no display) a face has
            // nothing to draw with; its texture mapping is still worked out,
            // and planes, picks and the shape need no surface.
            if (face->surface != nullptr || driver == nullptr)
                face->BuildSurface(matrix);
            else
                face->CreateSurface(matrix);
        }
        for (Surface*& surface : surfaces)
        {
            if (surface != nullptr) continue;
            surface = NewSurface(driver);
            // Leaves before the slots are used below, which is the normal path when there is no
            // driver.
            if (surface == nullptr) return;
            Material* wire = Material::Create();
            if (wire != nullptr)
            {
                wire->alwaysuseshader = true;
                wire->SetShader("Shaders/Editor/wireframe.shader");
                surface->SetMaterial(wire);
                wire->Release();
            }
        }
        surfaces[0]->drawmode = Surface::Lines;
        surfaces[0]->Clear();
        surfaces[1]->Clear();
        // Vertices go in hull order, unused ones included, so the edges' vertex numbers serve
        // directly as line indices.
        for (const Vec3& v : vertices)
            surfaces[0]->AddVertex(v, Vec3(0.0f, 0.0f, 0.0f), Vec2(0.0f, 0.0f), Vec2(0.0f, 0.0f),
                                   Vec4(1.0f, 1.0f, 1.0f, 1.0f));
        for (Edge* edge : edges)
        {
            // An edge between a hidden and a visible face still outlines the visible one, so one
            // visible side is enough.
            const bool shown = (edge->face0 != nullptr && edge->face0->visible) ||
                               (edge->face1 != nullptr && edge->face1->visible);
            if (!shown) continue;
            surfaces[0]->AddIndice(edge->v0);
            surfaces[0]->AddIndice(edge->v1);
        }
        for (Face* face : faces)
        {
            if (!face->visible || face->surface == nullptr) continue;
            // Read before the face is appended, so it is the position of the face's first vertex.
            // If the first face adds 4 vertices, the second starts at 4.
            face->visiblestart = surfaces[1]->CountVertices();
            face->surface->Add(surfaces[1], Identity);
        }
    }

    // Refreshes the faces' own surfaces only; the wireframe, the combined surface and the batches
    // are not refilled here.
    void ConvexHull::UpdateSurfaces(const Mat4& matrix)
    {
        for (Face* face : faces) face->BuildSurface(matrix);
    }

    void ConvexHull::ClearBatches()
    {
        for (Surface* batch : batches) batch->Release();
        batches.clear();
        // The faces' batch numbers must go with the batches, or SetVertex could write into an
        // unrelated batch built later.
        for (Face* face : faces)
        {
            face->batchindex = -1;
            face->batchstart = -1;
        }
    }

    // Compares material pointers, so two equal but separate materials get separate batches.
    int ConvexHull::FindBatch(Material* material)
    {
        for (size_t i = 0; i < batches.size(); ++i)
            if (batches[i]->material == material) return int(i);
        return -1;
    }

    // Merges visible faces into one surface per material. Faces with materials A, B, A get batches
    // 0, 1, 0, and if each adds 4 vertices the third starts at 4 in batch 0. It needs the faces'
    // surfaces, so BuildSurfaces comes first. If a batch cannot be made, the remaining faces keep
    // index -1.
    void ConvexHull::BuildBatches()
    {
        ClearBatches();
        for (Face* face : faces)
        {
            if (!face->visible || face->surface == nullptr) continue;
            int b = FindBatch(face->material);
            if (b < 0)
            {
                Surface* batch = NewSurface(driver);
                if (batch == nullptr) return;
                batch->SetMaterial(face->material);
                batches.push_back(batch);
                b = int(batches.size()) - 1;
            }
            face->batchindex = b;
            face->batchstart = batches[size_t(b)]->CountVertices();
            face->surface->Add(batches[size_t(b)], Identity);
        }
    }

    // Faces are copied before edges, because each copied edge must point at the new hull's faces.
    // The old face's position in the list finds its counterpart, which works because the order is
    // kept. Batches are not copied; the new hull has none until BuildBatches runs on it.
    ConvexHull* ConvexHull::Copy()
    {
        ConvexHull* copy = Create();
        copy->bounds = bounds;
        copy->vertices = vertices;
        copy->driver = driver;
        for (Face* face : faces)
        {
            Face* f = face->Copy();
            f->hull = copy;
            copy->faces.push_back(f);
        }
        for (Edge* edge : edges)
        {
            Edge* e = edge->Copy();
            const int i0 = edge->face0 != nullptr ? edge->face0->GetFaceIndex() : -1;
            const int i1 = edge->face1 != nullptr ? edge->face1->GetFaceIndex() : -1;
            e->face0 = i0 >= 0 ? copy->faces[size_t(i0)] : nullptr;
            e->face1 = i1 >= 0 ? copy->faces[size_t(i1)] : nullptr;
            copy->edges.push_back(e);
        }
        for (int i = 0; i < 2; ++i)
            if (surfaces[i] != nullptr) copy->surfaces[i] = surfaces[i]->Copy();
        return copy;
    }
}
