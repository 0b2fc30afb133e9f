/*
 * Keeps one polygon of a convex hull: its corners as indices into the hull's vertices, its plane,
 * its texture mapping and its own drawing surface. Corners are added first, the plane is then
 * built from them and turned outward, and last the surface is made and textured from that plane.
 * The texture offset, scale and rotation setters only store values, which reach the vertices at
 * the next BuildSurface. A single vertex edit goes to the face's surface and also to the places
 * where the hull keeps the same corner.
 */
#include "scene/face.h"

#include <algorithm>
#include <cmath>

#include "core/debug.h"
#include "core/numbertostring.h"
#include "core/system.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "math/transform.h"
#include "math/vec4.h"
#include "scene/convexhull.h"

namespace Orvane
{
    // While this is false, each BuildSurface derives the base planes anew and overwrites those set
    // through SetMappingPlane. When true, base planes once set or derived are kept, so the texture
    // axes no longer follow the face's normal.
    bool Face::PreserveMappingPlanes = false;

    namespace
    {
        // The world side of the transforms in BuildSurface, which go from the hull's matrix to
        // this one and back.
        const Mat4 World;

        // The two texture axes of the projection along the normal's dominant
        // axis (ties go to y over x and to z over both).
        void ProjectionRows(const Vec3& n, Vec3& r0, Vec3& r1)
        {
            const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
            if (ax > ay && ax > az)
            {
                // The sign of the first axis follows the normal, so that r0 cross r1 points to the
                // normal's side in each branch. For +x, (0,0,-1) cross (0,1,0) is (1,0,0). With a
                // fixed sign, the texture would be mirrored on one of two opposite faces.
                r0 = n.x > 0.0f ? Vec3(0, 0, -1) : Vec3(0, 0, 1);
                r1 = Vec3(0, 1, 0);
            }
            else if (ay > az)
            {
                r0 = n.y > 0.0f ? Vec3(-1, 0, 0) : Vec3(1, 0, 0);
                r1 = Vec3(0, 0, 1);
            }
            else
            {
                r0 = n.z > 0.0f ? Vec3(1, 0, 0) : Vec3(-1, 0, 0);
                r1 = Vec3(0, 1, 0);
            }
        }

        Vec3 NormalOf(const Plane& p) { return Vec3(p.a, p.b, p.c); }

        // Whether the three points are (nearly) in a line: the sine of the
        // angle at the middle one is below what rounding a corner placed on
        // an edge leaves, and far below any corner a real polygon has.
        bool InLine(const Vec3& p0, const Vec3& p1, const Vec3& p2)
        {
            const Vec3 a = p2 - p1, b = p0 - p1;
            const double area = double(a.Cross(b).Length());
            // The cross product's length is |a||b| times the sine, so edges of length 2 and 3 need
            // more than 0.006. The negated test also makes coinciding points, where both sides are
            // 0, count as in line.
            return !(area > 0.001 * double(a.Length()) * double(b.Length()));
        }
    }

    Face::Face() = default;

    Face::~Face()
    {
        // The texture slots are only cleared, while the surface and the material each carry a
        // reference that is given up here.
        for (Texture*& texture : textures) texture = nullptr;
        if (surface != nullptr) surface->Release();
        surface = nullptr;
        if (material != nullptr) material->Release();
        material = nullptr;
    }

    Texture* Face::GetTexture(int slot) { return slot == 0 || slot == 1 ? textures[slot] : nullptr; }

    void Face::SetTexture(Texture*, int) {}

    Vec2 Face::GetVertexTexCoords(int position, int set)
    {
        // Without a surface the answer is (0, 0), which a caller cannot tell from real
        // coordinates.
        if (surface == nullptr) return Vec2(0.0f, 0.0f);
        return surface->GetVertexTexCoords(position, set);
    }

    void Face::SetVertexTexCoords(int position, float u, float v, int set)
    {
        if (surface != nullptr) surface->SetVertexTexCoords(position, u, v, set);
        if (hull == nullptr) return;
        // A negative visiblestart means the face has no range in this surface. Otherwise its
        // corners lie there in sequence: with visiblestart 12, position 2 is vertex 14.
        if (visiblestart >= 0 && hull->surfaces[1] != nullptr)
            hull->surfaces[1]->SetVertexTexCoords(visiblestart + position, u, v, set);
        // The size test matters because batchindex may outlive the batches: SetMaterial clears
        // them without resetting it.
        if (batchindex >= 0 && size_t(batchindex) < hull->batches.size())
            hull->batches[size_t(batchindex)]->SetVertexTexCoords(batchstart + position, u, v, set);
    }

    void Face::SetSelected(bool mode)
    {
        if (mode != selected) selected = mode;
    }

    bool Face::GetSelected() { return selected; }

    bool Face::Hidden() { return !visible; }

    void Face::Hide() { visible = false; }

    void Face::Show() { visible = true; }

    // Writes the same three places as SetVertexTexCoords. A later BuildPlane puts the plane's
    // normal back on the face's own surface.
    void Face::SetVertexNormal(int position, float x, float y, float z)
    {
        if (surface != nullptr) surface->SetVertexNormal(position, x, y, z);
        if (hull == nullptr) return;
        if (visiblestart >= 0 && hull->surfaces[1] != nullptr)
            hull->surfaces[1]->SetVertexNormal(visiblestart + position, x, y, z);
        if (batchindex >= 0 && size_t(batchindex) < hull->batches.size())
            hull->batches[size_t(batchindex)]->SetVertexNormal(batchstart + position, x, y, z);
    }

    void Face::SetSmoothingGroup(int group) { smoothinggroup = group; }

    int Face::GetSmoothingGroup() { return smoothinggroup; }

    Face* Face::Copy()
    {
        Face* copy = new Face();
        // The copy refers to the same hull but is not entered in hull->faces here, so GetFaceIndex
        // gives -1 for it until it is.
        copy->hull = hull;
        copy->plane = plane;
        copy->indexmap = indexmap;
        copy->indices = indices;
        copy->hasmappingplanes = hasmappingplanes;
        for (int j = 0; j < 2; ++j)
        {
            copy->mappingplanes[j] = mappingplanes[j];
            copy->basemappingplanes[j] = basemappingplanes[j];
        }
        copy->textureoffset = textureoffset;
        copy->texturescale = texturescale;
        copy->texturerotation = texturerotation;
        copy->batchindex = batchindex;
        copy->batchstart = batchstart;
        copy->visiblestart = visiblestart;
        copy->smoothinggroup = smoothinggroup;
        copy->visible = visible;
        copy->material = material;
        // The pointer was assigned directly, without SetMaterial, so the reference that the copy's
        // destructor releases has to be taken by hand.
        if (material != nullptr) material->AddRef();
        if (surface != nullptr) copy->surface = surface->Copy();
        return copy;
    }

    void Face::SetMaterial(Material* newmaterial)
    {
        if (newmaterial == material) return;
        // The new material is referenced before the old one is released, in case the old one held
        // the last reference to it.
        if (newmaterial != nullptr) newmaterial->AddRef();
        if (material != nullptr) material->Release();
        material = newmaterial;
        if (surface != nullptr) surface->SetMaterial(material);
        // The texture coordinates are not recomputed here. BuildSurface reads the material's
        // texture size and mapping scale, so it has to run again for them to count.
        if (hull != nullptr) hull->ClearBatches();
    }

    Material* Face::GetMaterial() { return material; }

    // Needs a plane from BuildPlane. In a convex hull the other vertices lie behind an outward
    // face, so a single one in front shows that the winding is the wrong way round.
    void Face::Orient()
    {
        if (hull == nullptr) return;
        for (size_t i = 0; i < hull->vertices.size(); ++i)
        {
            // The face's own corners lie on the plane and say nothing about its side.
            if (i < indexmap.size() && indexmap[i] != -1) continue;
            // The tolerance keeps rounding on nearly coplanar vertices from flipping a correct
            // face.
            if (plane.DistanceToPoint(hull->vertices[i]) > 0.001f)
            {
                Flip();
                return;
            }
        }
    }

    void Face::Flip()
    {
        const int n = int(indices.size());
        // The map must mirror the reversed list: with four corners, position 0 becomes 3 and
        // position 1 becomes 2. The surface is left alone, so its vertices keep the old order
        // until CreateSurface runs.
        for (int index : indices)
            if (index >= 0 && size_t(index) < indexmap.size()) indexmap[size_t(index)] = n - indexmap[size_t(index)] - 1;
        plane.Invert();
        std::reverse(indices.begin(), indices.end());
    }

    void Face::CreateSurface(const Mat4& matrix)
    {
        Debug::Assert(hull != nullptr && hull->driver != nullptr);
        if (hull == nullptr || hull->driver == nullptr) return;
        if (surface == nullptr)
        {
            surface = hull->driver->CreateSurface();
            if (surface == nullptr) return;
            surface->driver = hull->driver;
            surface->ownerclass = Object::BrushClass;
        }
        // An existing surface is emptied and refilled, so pointers to it stay valid across a
        // rebuild.
        surface->Clear();
        const Vec3 normal = NormalOf(plane);
        for (size_t i = 0; i < indices.size(); ++i)
        {
            const Vec3 p = hull->vertices[size_t(indices[i])];
            // Both coordinate sets start at zero. BuildSurface fills set 0 below, and set 1 is
            // taken from texcoords1 as far as that reaches.
            surface->AddVertex(p, normal, Vec2(0.0f, 0.0f), Vec2(0.0f, 0.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f));
            if (i < texcoords1.size()) surface->SetVertexTexCoords(int(i), texcoords1[i], 1);
            // A fan around corner 0, which is enough because the polygon is convex: five corners
            // give (0,1,2), (0,2,3) and (0,3,4).
            if (i > 1) surface->AddTriangle(0, int(i) - 1, int(i));
        }
        surface->SetMaterial(material);
        // Comes last because it walks the vertices just added.
        BuildSurface(matrix);
    }

    void Face::BuildSurface(const Mat4& matrix)
    {
        // The projection axis is chosen from the world normal, so the texture lines up with the
        // world's axes however the hull is turned.
        const Plane worldplane = Transform::Plane(plane, matrix, World);
        const Vec3 n = NormalOf(worldplane);
        if (!PreserveMappingPlanes || !hasmappingplanes)
        {
            hasmappingplanes = true;
            Vec3 r0, r1;
            ProjectionRows(n, r0, r1);
            // The planes hold the negated axes. A face looking up +y has the rows (-1,0,0) and
            // (0,0,1), so u grows with x and v falls as z grows.
            basemappingplanes[0] = Plane(-r0.x, -r0.y, -r0.z, 0.0f);
            basemappingplanes[1] = Plane(-r1.x, -r1.y, -r1.z, 0.0f);
        }
        mappingplanes[0] = basemappingplanes[0];
        mappingplanes[1] = basemappingplanes[1];
        if (texturerotation.x != 0.0f)
        {
            const Vec3 u = NormalOf(mappingplanes[0]);
            const Vec3 v = NormalOf(mappingplanes[1]);
            // The two axes and their cross product form a basis that is rotated as a whole. Its
            // first two rows are the turned axes, and the d terms carry over unchanged. Only
            // texturerotation.x is used.
            Mat4 m(u, v, u.Cross(v), Vec3(0.0f, 0.0f, 0.0f));
            Mat4 rotation;
            rotation.MakeRotationZ(texturerotation.x);
            m *= rotation;
            mappingplanes[0] = Plane(m.m[0].x, m.m[0].y, m.m[0].z, mappingplanes[0].d);
            mappingplanes[1] = Plane(m.m[1].x, m.m[1].y, m.m[1].z, mappingplanes[1].d);
        }
        rotatedmappingplanes[0] = mappingplanes[0];
        rotatedmappingplanes[1] = mappingplanes[1];
        texturesizefactor = Vec2(1.0f, 1.0f);
        if (material != nullptr)
        {
            const Vec3 scale = material->GetMappingScale();
            // A texture 1024 wide counts as 1. One 512 wide gives 0.5, so with both scales at 1
            // the plane is divided by 0.5 and the texture repeats twice as often.
            texturesizefactor.x = float(material->GetTextureWidth()) / 1024.0f * scale.x;
            texturesizefactor.y = float(material->GetTextureHeight()) / 1024.0f * scale.y;
        }
        const float du = texturesizefactor.x * texturescale.x;
        const float dv = texturesizefactor.y * texturescale.y;
        Plane& pu = mappingplanes[0];
        Plane& pv = mappingplanes[1];
        // A zero factor leaves its axis unscaled instead of dividing by zero.
        if (du != 0.0f) pu = Plane(pu.a / du, pu.b / du, pu.c / du, pu.d / du);
        if (dv != 0.0f) pv = Plane(pv.a / dv, pv.b / dv, pv.c / dv, pv.d / dv);
        scaledmappingplanes[0] = pu;
        scaledmappingplanes[1] = pv;
        // Added after the scaling, so the offset is in texture coordinates: 0.5 moves the texture
        // by half its width at any scale.
        pu.d += textureoffset.x;
        pv.d += textureoffset.y;
        // The mapping planes are complete by now, so they can be read even from a face without a
        // surface.
        if (surface == nullptr) return;
        // The mapping planes are in world space but the vertices are in the hull's, so the
        // directions are taken back.
        const Vec3 tangent = Transform::Vector(NormalOf(pu), World, matrix);
        const Vec3 binormal = Transform::Vector(NormalOf(pv), World, matrix);
        Surface* batch = hull != nullptr && batchindex >= 0 && size_t(batchindex) < hull->batches.size()
                             ? hull->batches[size_t(batchindex)]
                             : nullptr;
        const int count = surface->CountVertices();
        for (int i = 0; i < count; ++i)
        {
            // Positions go the other way, into world space, to be measured against the mapping
            // planes.
            const Vec3 p = Transform::Point(surface->GetVertexPosition(i), matrix, World);
            const float u = p.Dot(NormalOf(pu)) + pu.d;
            const float v = p.Dot(NormalOf(pv)) + pv.d;
            surface->SetVertexTexCoords(i, u, v, 0);
            surface->SetVertexBinormal(i, binormal.x, binormal.y, binormal.z);
            surface->SetVertexTangent(i, tangent.x, tangent.y, tangent.z);
            if (batch == nullptr) continue;
            batch->SetVertexTexCoords(batchstart + i, u, v, 0);
            batch->SetVertexBinormal(batchstart + i, binormal.x, binormal.y, binormal.z);
            batch->SetVertexTangent(batchstart + i, tangent.x, tangent.y, tangent.z);
        }
    }

    void Face::BuildPlane()
    {
        // With too few corners or no hull the plane is all zeros, so a zero normal marks a face
        // without a plane.
        if (indices.size() < 3 || hull == nullptr)
            plane = Plane(0.0f, 0.0f, 0.0f, 0.0f);
        else
        {
            const Vec3& p0 = hull->vertices[size_t(indices[0])];
            const Vec3& p1 = hull->vertices[size_t(indices[1])];
            const Vec3& p2 = hull->vertices[size_t(indices[2])];
            // An editor's face often has a corner on an edge; when it comes
            // first, three corners in a line span no plane.
            plane = InLine(p0, p1, p2) ? WindingPlane() : Plane(p0, p1, p2);
        }
        if (surface == nullptr) return;
        const int count = surface->CountVertices();
        // An existing surface gets the new normal at once, but its positions and texture
        // coordinates stay as they were.
        for (int i = 0; i < count; ++i) surface->SetVertexNormal(i, plane.a, plane.b, plane.c);
    }

    // Relies on the check in BuildPlane that there is a hull and at least three corners.
    Plane Face::WindingPlane()
    {
        // Newell's normal: every edge of the winding adds its share, so
        // corners in a line add nothing and the winding's turn gives the same
        // side the three-corner rule gives an ordinary face.
        const Vec3 origin = hull->vertices[size_t(indices[0])];
        // Working relative to the first corner, in doubles, keeps precision for faces far from the
        // origin. The unit square (0,0), (1,0), (1,1), (0,1) in the xy plane sums to (0, 0, 2):
        // twice its area, pointing along +z.
        double n[3] = {0.0, 0.0, 0.0};
        Vec3 sum(0.0f, 0.0f, 0.0f);
        const size_t count = indices.size();
        for (size_t i = 0; i < count; ++i)
        {
            const Vec3 p = hull->vertices[size_t(indices[i])] - origin;
            // The modulo joins the last corner to the first; the sum is only right for a closed
            // loop.
            const Vec3 q = hull->vertices[size_t(indices[(i + 1) % count])] - origin;
            n[0] += (double(p.y) - q.y) * (double(p.z) + q.z);
            n[1] += (double(p.z) - q.z) * (double(p.x) + q.x);
            n[2] += (double(p.x) - q.x) * (double(p.y) + q.y);
            sum = sum + p;
        }
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A winding without area has no direction, and dividing by its length would give invalid
        // numbers.
        if (!(length > 0.0)) return Plane(0.0f, 0.0f, 0.0f, 0.0f);
        const Vec3 normal(float(n[0] / length), float(n[1] / length), float(n[2] / length));
        // The plane goes through the average of the corners, so no single corner's rounding
        // decides its position.
        const Vec3 centre = origin + sum * (1.0f / float(count));
        return Plane(centre, normal);
    }

    // Turns a hull vertex into its position on this face, the reverse of GetVertexIndex. An index
    // out of range and a vertex not on the face both give -1.
    int Face::GetIndex(int vertex)
    {
        if (vertex < 0 || size_t(vertex) >= indexmap.size()) return -1;
        return indexmap[size_t(vertex)];
    }

    int Face::CountVertices() { return int(indices.size()); }

    // Returns the new number of corners, so the first success gives 1 and 0 can mean failure. Call
    // order sets the winding, and the plane is not updated here.
    int Face::AddVertex(int vertex)
    {
        const int count = hull != nullptr ? hull->CountVertices() : 0;
        // The map has to be sized for the hull's vertices beforehand; a vertex beyond its end is
        // refused too.
        if (vertex < 0 || vertex >= count || size_t(vertex) >= indexmap.size())
        {
            System::Print("Error: Face vertex index " + NumberToString(vertex) + " out of range.");
            return 0;
        }
        // The map holds one position per vertex, so a vertex used twice could not be represented.
        if (indexmap[size_t(vertex)] != -1)
        {
            System::Print("Error: Face vertex index " + NumberToString(vertex) + " is already on the face.");
            return 0;
        }
        const int n = int(indices.size());
        indices.push_back(vertex);
        indexmap[size_t(vertex)] = n;
        return n + 1;
    }

    int Face::GetVertexIndex(int position)
    {
        if (position < 0 || size_t(position) >= indices.size()) return -1;
        return indices[size_t(position)];
    }

    void Face::SetTextureOffset(float x, float y) { textureoffset = Vec2(x, y); }

    void Face::SetTextureRotation(float angle, float second) { texturerotation = Vec2(angle, second); }

    void Face::SetTextureScale(float x, float y) { texturescale = Vec2(x, y); }

    Vec2 Face::GetTextureOffset() { return textureoffset; }

    Vec2 Face::GetTextureRotation() { return texturerotation; }

    Vec2 Face::GetTextureScale() { return texturescale; }

    void Face::SetMappingPlane(const Plane& p, int axis, int which)
    {
        if (axis != 0 && axis != 1) return;
        // With which at 1 the final plane is replaced, and that lasts only until the next
        // BuildSurface. Any other value sets the base plane, from which BuildSurface starts when
        // PreserveMappingPlanes is true.
        if (which == 1)
            mappingplanes[axis] = p;
        else
        {
            basemappingplanes[axis] = p;
            hasmappingplanes = true;
        }
    }

    Plane Face::GetMappingPlane(int axis, int which)
    {
        if (axis != 0 && axis != 1) return Plane(0, 0, 0, 0);
        return which == 1 ? mappingplanes[axis] : basemappingplanes[axis];
    }

    int Face::GetFaceIndex()
    {
        if (hull == nullptr) return -1;
        // The index is searched for on each call, so it stays right when the hull's list changes.
        for (size_t i = 0; i < hull->faces.size(); ++i)
            if (hull->faces[i] == this) return int(i);
        return -1;
    }
}
