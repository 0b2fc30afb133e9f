/*
 * Implements a convex solid as a scene entity around a ConvexHull, which holds the vertices,
 * faces, edges and surfaces. Edits change the hull, and Build then brings planes, surfaces,
 * normals, boxes, collision shape and octree node up to date in that order of need. Draw merges
 * the faces' surfaces into one batch per material the first time it needs them, so code that
 * changes faces has to drop the batches with ClearBatches. Slice distributes the faces over one or
 * two other brushes and closes each with a cap, and the texture lock moves the mapping planes or
 * offsets along with the solid.
 */
#include "entities/brush.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/debug.h"
#include "core/keepalive.h"
#include "core/sortedobject.h"
#include "core/system.h"
#include "entities/camera.h"
#include "entities/model.h"
#include "graphics/batch.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "math/math.h"
#include "math/transform.h"
#include "math/triangle.h"
#include "physics/shape.h"
#include "scene/convexhull.h"
#include "scene/edge.h"
#include "scene/face.h"
#include "scene/physicsaccess.h"
#include "scene/pickinfo.h"
#include "scene/shapegeometry.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // Passed as the source or target of a transform, null stands for world space.
        Entity* const WorldSpace = nullptr;
        const Mat4 Identity;

        // The neighbours one normal update looks at.
        AABB searchbox;
        // Kept at file level because CollectBrushes is a plain callback. UpdateNormals fills the
        // list and empties it at its end, so two normal updates must not overlap.
        std::vector<Brush*> neighbours;

        // Gathers brushes from an entity and its children; a branch ends at the first entity whose
        // box misses the search box. The world may hand over a child that was already reached
        // through its parent, and the search in the list keeps it from entering twice, which would
        // count its normals twice.
        void CollectBrushes(Entity* entity, Object* extra)
        {
            if (!entity->aabb.IntersectsAABB(searchbox, 0.0f)) return;
            if (entity->GetClass() == Object::BrushClass)
            {
                Brush* brush = dynamic_cast<Brush*>(entity);
                if (brush != nullptr && std::find(neighbours.begin(), neighbours.end(), brush) == neighbours.end())
                    neighbours.push_back(brush);
            }
            for (Entity* child : entity->kids) CollectBrushes(child, extra);
        }

        Vec3 NormalOf(const Plane& p) { return Vec3(p.a, p.b, p.c); }

        // What a piece takes of the face it was cut from, or of the cap template.
        void TakeSettings(Face* to, Face* from, bool baseplanes)
        {
            to->SetMaterial(from->GetMaterial());
            for (int j = 0; j < 2; ++j)
            {
                to->mappingplanes[j] = from->mappingplanes[j];
                to->scaledmappingplanes[j] = from->scaledmappingplanes[j];
                if (baseplanes) to->basemappingplanes[j] = from->basemappingplanes[j];
            }
            to->texturerotation = from->texturerotation;
            to->texturescale = from->texturescale;
            to->textureoffset = from->textureoffset;
            to->smoothinggroup = from->smoothinggroup;
        }
    }

    Brush::Brush()
    {
        classid = BrushClass;
        collisiontype = 2;
        shadowmode = StaticShadow;
        navigationmode = true;
        renderable = true;
        AddRenderableCount(1);
        pickmode = PolygonPick;
        if (world != nullptr)
        {
            world->brushes.push_back(this);
            // The saved iterator lets the destructor take this entry out without searching the
            // list; inbrushlist tells whether there is one, as a brush may be made without a
            // world.
            brushiterator = std::prev(world->brushes.end());
            inbrushlist = true;
        }
    }

    Brush::~Brush()
    {
        ClearBatches();
        if (inbrushlist && world != nullptr) world->brushes.erase(brushiterator);
        inbrushlist = false;
        if (hull != nullptr) hull->Release();
        hull = nullptr;
        if (material != nullptr) material->Release();
        material = nullptr;
    }

    std::string Brush::GetClassName() { return "Brush"; }

    Brush* Brush::Create(Entity* parent)
    {
        Brush* brush = new Brush();
        brush->hull = ConvexHull::Create();
        // GetBatch prefers this driver and asks for the current one only when the hull has none.
        brush->hull->driver = GraphicsDriver::GetCurrent();
        if (parent != nullptr) brush->SetParent(parent, false);
        return brush;
    }

    // Takes over the caller's reference to the hull, which the brush's destructor releases; a null
    // hull gives a null brush. The surfaces are built before the normals, because UpdateNormals
    // writes into them and passes over a face that has none.
    Brush* Brush::FromHull(ConvexHull* made, Entity* parent, bool smooth, bool immediate)
    {
        if (made == nullptr) return nullptr;
        Brush* brush = new Brush();
        brush->hull = made;
        made->driver = GraphicsDriver::GetCurrent();
        made->BuildSurfaces(brush->mat);
        if (smooth) brush->UpdateNormals();
        brush->UpdateAABB(LocalAABB);
        brush->UpdateAABB(GlobalAABB | RecursiveAABB);
        brush->UpdateOctreeNode(immediate);
        if (parent != nullptr) brush->SetParent(parent, false);
        brush->BuildShape();
        return brush;
    }

    Brush* Brush::Box(float w, float h, float d, Entity* parent)
    {
        // Flat sides need no normal pass. Of the five shape makers only this one asks for an
        // immediate octree update.
        return FromHull(ConvexHull::Box(w, h, d), parent, false, true);
    }

    Brush* Brush::Wedge(float w, float h, float d, Entity* parent)
    {
        return FromHull(ConvexHull::Wedge(w, h, d), parent, false, false);
    }

    Brush* Brush::Cone(float w, float h, float d, int sides, Entity* parent)
    {
        // Cone, Cylinder and Sphere ask for the normal pass, so that faces sharing a smoothing
        // group can blend across their edges.
        return FromHull(ConvexHull::Cone(w, h, d, sides), parent, true, false);
    }

    Brush* Brush::Cylinder(float w, float h, float d, int sides, Entity* parent)
    {
        return FromHull(ConvexHull::Cylinder(w, h, d, sides), parent, true, false);
    }

    Brush* Brush::Sphere(float w, float h, float d, int sides, Entity* parent)
    {
        return FromHull(ConvexHull::Sphere(w, h, d, sides), parent, true, false);
    }

    // ------------------------------------------------------------------
    // Geometry

    int Brush::AddVertex(float x, float y, float z) { return hull->AddVertex(x, y, z); }

    int Brush::AddVertex(const Vec3& p) { return hull->AddVertex(p.x, p.y, p.z); }

    Face* Brush::AddFace()
    {
        // The merged batches would lack the new face, so they go and the next Draw makes them
        // again.
        ClearBatches();
        Face* face = hull->AddFace();
        face->SetMaterial(material);
        return face;
    }

    Face* Brush::GetFace(int index) { return hull->GetFace(index); }

    int Brush::CountFaces() { return hull->CountFaces(); }

    int Brush::CountVertices() { return hull->CountVertices(); }

    Vec3 Brush::GetVertex(int index)
    {
        // An index out of range reads as the origin, which a caller cannot tell from a real vertex
        // lying there.
        if (index < 0 || index >= hull->CountVertices()) return Vec3(0.0f, 0.0f, 0.0f);
        return hull->GetVertex(index);
    }

    void Brush::SetVertex(int index, float x, float y, float z)
    {
        if (index < 0 || index >= hull->CountVertices()) return;
        // Refreshing the entity's boxes, collision shape and octree node is left to Build, so
        // several vertices can be moved before one rebuild.
        hull->SetVertex(index, x, y, z, true);
        UpdateNavigation();
    }

    void Brush::Scale(float x, float y, float z) { hull->Scale(x, y, z); }

    void Brush::Rotate(float, float, float) {}

    void Brush::SetWorldMatrix(const Mat4& matrix) { SetMatrix(matrix, true); }

    // Every index is checked before anything changes, so a brush that fails keeps its surfaces,
    // batches and shape as they were.
    bool Brush::Build()
    {
        // Windings come from files: an index the hull lacks would be read
        // outside it. A face of fewer than three corners is built flat (no
        // plane, no triangles) and the rest of the solid with it.
        for (Face* face : hull->faces)
        {
            for (int index : face->indices)
                if (index < 0 || index >= hull->CountVertices())
                {
                    System::Print("Error: Brush face vertex index out of range.");
                    return false;
                }
        }
        ClearBatches();
        // The planes come first: the faces are oriented by them and the surfaces are then made
        // from the oriented windings.
        hull->Build();
        hull->OrientFaces();
        hull->BuildSurfaces(mat);
        localaabb = hull->bounds;
        // Has to precede UpdateNormals, which grows this world box to search for neighbours.
        UpdateAABB(GlobalAABB | RecursiveAABB);
        UpdateNormals();
        UpdateSurfaces();
        // Reads the edge wire or the hull's vertices, so it waits until both are up to date.
        BuildShape();
        UpdateOctreeNode(false);
        return true;
    }

    void Brush::UpdateSurfaces()
    {
        ClearBatches();
        hull->UpdateSurfaces(mat);
    }

    // Gives up the references GetBatch stored and marks the batches as unbuilt, so the next Draw
    // that needs them merges the faces anew.
    void Brush::ClearBatches()
    {
        for (Surface* batch : drawbatches) batch->Release();
        drawbatches.clear();
        batchesbuilt = false;
    }

    // Returns the one batch for this material, making it on first request. The list owns the
    // reference that creation gave and ClearBatches releases it. Without a driver the result is
    // null and Draw leaves the face out.
    Surface* Brush::GetBatch(Material* wanted)
    {
        for (Surface* batch : drawbatches)
            if (batch->material == wanted) return batch;
        GraphicsDriver* graphics = hull->driver != nullptr ? hull->driver : GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Surface* batch = graphics->CreateSurface();
        if (batch == nullptr) return nullptr;
        batch->driver = graphics;
        batch->ownerclass = BrushClass;
        batch->SetMaterial(wanted);
        drawbatches.push_back(batch);
        return batch;
    }

    // Gives each corner of each face a normal. A face in smoothing group 0 keeps its plane's
    // normal. For the others the plane's normal is added to those of faces that touch the same
    // corner, share a group and pass the angle test, first within this hull and then among
    // neighbouring brushes, and the sum is normalized.
    void Brush::UpdateNormals()
    {
        ClearBatches();
        // Turns smoothing into the least dot product two normals may have: 0 gives -1 and lets
        // every direction blend, 90 gives 0, a right angle, and 180 gives 1, equal directions
        // only.
        const float threshold = smoothing / 180.0f * 2.0f - 1.0f;
        AABB box = aabb;
        // Grown by 0.1 on each side so that brushes that merely touch this one are found.
        box.min = box.min - Vec3(0.1f, 0.1f, 0.1f);
        box.max = box.max + Vec3(0.1f, 0.1f, 0.1f);
        box.Update();
        bool collected = false;
        for (Face* q : hull->faces)
        {
            if (q->surface == nullptr) continue;
            const int count = q->surface->CountVertices();
            const Vec3 qn = NormalOf(q->plane);
            if (q->smoothinggroup == 0)
            {
                for (int i = 0; i < count; ++i) q->SetVertexNormal(i, qn.x, qn.y, qn.z);
                continue;
            }
            // The world is searched at most once per call, and not at all when every face is flat.
            if (!collected)
            {
                collected = true;
                searchbox = box;
                if (world != nullptr) world->ForEachEntityInAABBDo(box, CollectBrushes, this);
            }
            // Surface vertex i is taken to be corner i of the winding; the second bound stops the
            // loop if the surface has more vertices than the winding has corners.
            for (int i = 0; i < count && size_t(i) < q->indices.size(); ++i)
            {
                const int h = q->indices[size_t(i)];
                const Vec3 p = q->surface->GetVertexPosition(i);
                Vec3 sum = qn;
                for (Face* k : hull->faces)
                {
                    // Groups are bit masks: 6 and 4 share a bit and blend, 6 and 1 do not. The
                    // last test drops faces that do not use this hull vertex.
                    if (k == q || (k->smoothinggroup & q->smoothinggroup) == 0 || k->GetIndex(h) < 0) continue;
                    const Vec3 kn = NormalOf(k->plane);
                    if (kn.Dot(qn) >= threshold) sum = sum + kn;
                }
                for (Brush* other : neighbours)
                {
                    if (other == this) continue;
                    for (int l = 0; l < other->hull->CountVertices(); ++l)
                    {
                        // Indices mean nothing across two hulls, so corners are matched by
                        // position, within 0.01 in this brush's space.
                        const Vec3 at = Transform::Point(other->hull->vertices[size_t(l)], other, this);
                        if (at.DistanceToPoint(p) > 0.01f) continue;
                        for (Face* m : other->hull->faces)
                        {
                            if ((m->smoothinggroup & q->smoothinggroup) == 0 || m->GetIndex(l) < 0) continue;
                            // In this brush's space, as its own normals are: a
                            // turned neighbour bends the sum by its turn otherwise.
                            const Vec3 stored = NormalOf(m->plane);
                            // A plane without a normal, as a face of fewer than three corners has,
                            // gives no direction to add.
                            if (stored.Length() == 0.0f) continue;
                            const Vec3 mn = Transform::Normal(stored, other, this);
                            if (mn.Dot(qn) >= threshold) sum = sum + mn;
                        }
                    }
                }
                // Each face adds its normal whatever its area, so two unit normals along x and y
                // give a corner normal halfway between them.
                const Vec3 n = sum.Normalize();
                q->SetVertexNormal(i, n.x, n.y, n.z);
            }
        }
        // Otherwise the next update would start with this one's brushes, some of which may be gone
        // by then.
        neighbours.clear();
    }

    // Moves the vertices within local space while the entity's position stays. The local box is
    // shifted by the same step, and the world box is measured again from the moved vertices.
    void Brush::TranslateGeometry(float x, float y, float z)
    {
        const Vec3 step(x, y, z);
        localaabb.min = localaabb.min + step;
        localaabb.max = localaabb.max + step;
        localaabb.center = localaabb.center + step;
        for (int i = 0; i < hull->CountVertices(); ++i)
        {
            const Vec3 v = hull->vertices[size_t(i)] + step;
            hull->SetVertex(i, v.x, v.y, v.z, true);
        }
        UpdateAABB(GlobalAABB);
        UpdateOctreeNode(false);
    }

    // Scales about the local origin, not the solid's centre: with x = 1.5 a corner at 2 goes to 3
    // and one at 4 goes to 6, so an off-centre solid also shifts.
    void Brush::ScaleGeometry(float x, float y, float z)
    {
        const Vec3 s(x, y, z);
        localaabb.min = localaabb.min * s;
        localaabb.max = localaabb.max * s;
        localaabb.center = localaabb.center * s;
        for (int i = 0; i < hull->CountVertices(); ++i)
        {
            const Vec3 v = hull->vertices[size_t(i)] * s;
            hull->SetVertex(i, v.x, v.y, v.z, true);
        }
        UpdateAABB(GlobalAABB);
        UpdateOctreeNode(false);
    }

    // Moves the entity's origin to the middle of its world box while the solid stays in place. An
    // unrotated brush at x = 0 with corners at 4 and 6 has its centre at 5; its corners become -1
    // and 1 and its position 5, which puts them at 4 and 6 again.
    void Brush::Center()
    {
        const Vec3 centre = aabb.center;
        const Vec3 offset = centre - GetPosition(true);
        for (int i = 0; i < hull->CountVertices(); ++i)
        {
            const Vec3 world = Transform::Point(hull->vertices[size_t(i)], this, WorldSpace);
            // Goes through world space because the offset is a world vector, while the vertices
            // are stored in local space.
            const Vec3 local = Transform::Point(world - offset, WorldSpace, this);
            SetVertex(i, local.x, local.y, local.z);
        }
        hull->bounds.min = hull->bounds.min - offset;
        hull->bounds.max = hull->bounds.max - offset;
        hull->bounds.center = hull->bounds.center - offset;
        localaabb.min = localaabb.min - offset;
        localaabb.max = localaabb.max - offset;
        localaabb.center = localaabb.center - offset;
        // Only after the loop, whose transforms need the matrix from before the move.
        SetPosition(centre, true);
        hull->Build();
    }

    // Bakes the entity's matrix into the vertices, then resets the matrix, so the solid stays
    // where it is but its local space now matches world space. The reset comes last because each
    // vertex is still transformed by the old matrix.
    void Brush::ApplyTransform()
    {
        for (int i = 0; i < hull->CountVertices(); ++i)
        {
            const Vec3 v = Transform::Point(hull->vertices[size_t(i)], this, WorldSpace);
            hull->SetVertex(i, v.x, v.y, v.z, true);
        }
        // The vertices have moved under the faces, so each plane is computed again from its
        // winding.
        for (Face* face : hull->faces) face->BuildPlane();
        SetWorldMatrix(Identity);
    }

    void Brush::CopyBrushTo(Brush* target, int mode)
    {
        // Both modes get a hull of their own, so editing the vertices of an instance does not
        // alter its source.
        ConvexHull* copy = hull->Copy();
        // A target made by Create already owns an empty hull, which would leak if it were merely
        // overwritten.
        if (target->hull != nullptr) target->hull->Release();
        target->hull = copy;
        target->ClearBatches();
        // The entity's copy holds the material for the target and lets go of
        // the one it held: the brush takes nothing more.
        Entity::CopyTo(target, mode);
    }

    Entity* Brush::Duplicate(int mode, bool recursive, bool callstart)
    {
        if (dying) return nullptr;
        // Holds this brush while the scripts of the copy and its children run, since a script may
        // drop the last other reference to it.
        KeepAlive keep(this);
        Brush* copy = Create(nullptr);
        // A Start (or a script class's first load) may clear the world and
        // with it the copy's own reference.
        KeepAlive hold(copy);
        CopyBrushTo(copy, mode);
        if (recursive) CopyKids(copy, mode, callstart);
        if (mode == 0) copy->UpdateOctreeNode(false);
        // Start runs after the hull and the children are in place, so a script sees the finished
        // copy.
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return Handed(copy);
    }

    Entity* Brush::Copy(bool recursive, bool callstart) { return Duplicate(1, recursive, callstart); }

    Entity* Brush::Instance(bool recursive, bool callstart) { return Duplicate(0, recursive, callstart); }

    // ------------------------------------------------------------------
    // Entity overrides

    void Brush::UpdateAABB(int flags)
    {
        if ((flags & LocalAABB) != 0) localaabb = hull->bounds;
        // A hull without vertices keeps the world box it had. Otherwise the box is measured from
        // the transformed vertices themselves, which keeps it tight when the brush is turned;
        // transforming the corners of the local box would make it larger.
        if ((flags & GlobalAABB) != 0 && hull->CountVertices() > 0)
        {
            AABB box;
            for (int i = 0; i < hull->CountVertices(); ++i)
            {
                const Vec3 p = Transform::Point(hull->vertices[size_t(i)], this, WorldSpace);
                box.min = i == 0 ? p : Math::Min(box.min, p);
                box.max = i == 0 ? p : Math::Max(box.max, p);
            }
            box.Update();
            aabb = box;
        }
        // The brush handles the local and global flags itself; whatever else is set, such as
        // RecursiveAABB, goes on to the base class.
        const int rest = flags & ~(LocalAABB | GlobalAABB);
        if (rest != 0) Entity::UpdateAABB(rest);
    }

    bool Brush::BuildShape(bool, bool)
    {
        // The edge wire holds every hull vertex once; without a graphics
        // driver there is no wire, and the hull's own vertices are the same.
        Surface* wire = hull->surfaces[0];
        Shape* made = nullptr;
        if (wire != nullptr)
        {
            // A solid needs at least four points. With fewer the method returns before SetShape,
            // and the brush keeps the shape it had.
            if (wire->CountVertices() < 4) return false;
            made = Shape::ConvexHull(wire);
        }
        else
        {
            if (hull->CountVertices() < 4) return false;
            std::vector<float> points;
            for (const Vec3& v : hull->vertices) points.insert(points.end(), {v.x, v.y, v.z});
            made = Shape::ConvexHull(std::move(points));
        }
        if (made == nullptr) return false;
        SetShape(made, Identity);
        // Drops this method's own reference to the shape, now that the entity has been given it.
        made->Release();
        return true;
    }

    // Collects the brush's geometry, moved by placement, in one of two forms. With separate set,
    // the brush becomes a piece of its own that holds vertices only. Otherwise vertices and
    // triangles are appended to the last piece, so that several brushes can end up in one mesh; an
    // empty list gets its first piece.
    void Brush::AddShapeGeometry(std::vector<ShapeGeometry>& pieces, const Mat4& placement, bool separate)
    {
        if (separate)
        {
            pieces.emplace_back();
            for (const Vec3& corner : hull->vertices) pieces.back().AddVertex(placement, corner);
            return;
        }
        if (pieces.empty()) pieces.emplace_back();
        ShapeGeometry& piece = pieces.back();
        for (Face* face : hull->faces)
        {
            Surface* surface = face->surface;
            if (surface == nullptr)
            {
                AddWindingGeometry(piece, placement, face);
                continue;
            }
            // Triangle indices count from the surface's own first vertex, so they are shifted by
            // what the piece already holds: after 24 vertices the triangle 0, 1, 2 becomes 24, 25,
            // 26.
            const int first = piece.CountVertices();
            const int vertices = surface->CountVertices();
            for (int v = 0; v < vertices; ++v) piece.AddVertex(placement, surface->GetVertexPosition(v));
            for (int t = 0; t < surface->CountTriangles(); ++t)
                piece.AddTriangle(first + surface->GetTriangleVertex(t, 0), first + surface->GetTriangleVertex(t, 1),
                                  first + surface->GetTriangleVertex(t, 2));
        }
    }

    void Brush::AddWindingGeometry(ShapeGeometry& piece, const Mat4& placement, Face* face)
    {
        // The fan the face's surface would hold (from its first corner), for
        // a face built without one.
        const int first = piece.CountVertices();
        const int count = face->CountVertices();
        for (int index : face->indices) piece.AddVertex(placement, hull->vertices[size_t(index)]);
        // Four corners give the triangles 0, 1, 2 and 0, 2, 3, shifted by first; fewer than three
        // corners give none.
        for (int i = 2; i < count; ++i) piece.AddTriangle(first, first + i - 1, first + i);
    }

    void Brush::SetMaterial(Material* newmaterial, bool recursive)
    {
        for (Face* face : hull->faces) face->SetMaterial(newmaterial);
        Entity::SetMaterial(newmaterial, recursive);
    }

    // Tests the segment against the hull in local space and returns the hit in world space, then
    // lets the base class go on with the search. A collisiontype of -1 marks a shadow query, in
    // which only brushes with static shadows take part. A positive type needs a collision response
    // of 1, and with 0 the brush always takes part. A brush that takes no part still passes the
    // segment on.
    bool Brush::Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius, bool closest, bool recursive,
                     int collisiontype)
    {
        bool takespart = true;
        const bool shadow = collisiontype == -1;
        if (shadow) takespart = shadowmode == StaticShadow;
        if (collisiontype > 0)
            takespart = PhysicsAccess::Get()->GetCollisionResponse(GetCollisionType(), collisiontype) == 1;
        if (takespart)
        {
            // Both ends go into local space, where the hull's planes and vertices are; the results
            // are brought back below.
            const Vec3 a = Transform::Point(p0, WorldSpace, this);
            const Vec3 b = Transform::Point(p1, WorldSpace, this);
            if (hull->Pick(a, b, *info, radius, closest, shadow))
            {
                info->entity = this;
                info->mat = mat;
                info->position = Transform::Point(info->position, this, WorldSpace);
                info->normal = Transform::Normal(info->normal, this, WorldSpace);
                // The search goes on only as far as the hit just found, so a further hit has to be
                // nearer to replace it. Its return value does not matter, as this brush has
                // already been hit.
                if (closest) Entity::Pick(p0, info->position, info, radius, closest, recursive, collisiontype);
                return true;
            }
        }
        return Entity::Pick(p0, p1, info, radius, closest, recursive, collisiontype);
    }

    Vec4 Brush::DrawColor(Camera* camera)
    {
        Vec4 c(0.0f, 0.0f, 0.0f, 0.0f);
        if (selected && camera->texturemode == 0)
            c = Vec4(1.0f, 0.0f, 0.0f, 1.0f);
        else if (camera->colormode >= 0 && camera->colormode <= 2)
        {
            // Color mode 2 reads slot 2, modes 0 and 1 read slot 0, and any other mode leaves the
            // color at zero.
            const int slot = camera->colormode == 2 ? 2 : 0;
            c = color[slot];
            c.x *= intensity[slot];
            c.y *= intensity[slot];
            c.z *= intensity[slot];
        }
        // Selection travels in the alpha: 1 becomes -9, while an unselected brush keeps its value.
        if (camera->sortbias && selected) c.w -= 10.0f;
        return c;
    }

    void Brush::QueueEditorPoints(Camera* camera, bool sorted)
    {
        std::vector<Vec2>& points = camera->editorpoints[selected ? 1 : 0];
        for (const Vec3& vertex : hull->vertices)
        {
            const Vec3 p = camera->Project(Transform::Point(vertex, this, WorldSpace));
            points.push_back(Vec2(p.x, p.y));
        }
        // Only the first pass queues the brush, and only when it is selected; on its return in the
        // sorted pass it is not queued again.
        if (sorted || !selected) return;
        // The selected brush comes back after the scene to outline itself.
        SortedObject entry;
        entry.entity = this;
        // A null surface sets this entry apart from those Draw queues for a single material, which
        // name their surface.
        entry.surface = nullptr;
        entry.distance = (camera->GetPosition(true) - GetAABB(GlobalAABB).center).Length();
        camera->sortedobjects.push_back(entry);
    }

    void Brush::DrawWire(Camera* camera, const Vec4& c, bool sorted)
    {
        // Surface 0 is the edge wire. It is built here if it is still lacking, and if it stays
        // null, as without a graphics driver, nothing is drawn.
        if (hull->surfaces[0] == nullptr) hull->BuildSurfaces(Identity);
        Surface* wire = hull->surfaces[0];
        if (wire == nullptr) return;
        // Batch 1 serves shadow cameras and batch 0 all other views, as in Draw.
        Batch* batch = wire->batches[camera->shadowcamera ? 1 : 0];
        if (batch == nullptr) return;
        // The view's batches are drawn already when the sorted objects are.
        if (sorted)
            batch->DrawInstance(camera, mat, c, this);
        else
            batch->AddInstance(camera, mat, c, this, &prevmat);
    }

    // Runs in up to two passes. In the first, with sorted false, instances are added to the view's
    // batches, and a surface whose material needs sorting is queued on the camera instead. For the
    // queued entries Draw is called again with sorted true and draws at once, since the view's
    // batches are finished by then.
    void Brush::Draw(Entity* cameraentity, bool recursive, bool sorted)
    {
        if (world != nullptr) ++world->brushesdrawn;
        Debug::Assert(!IsDeleted());
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        if (camera == nullptr)
        {
            // Something other than a camera gets no drawing from the brush itself; the base class
            // is called, in the first pass only.
            if (!sorted) Entity::Draw(cameraentity, recursive, sorted);
            return;
        }
        const Vec4 c = DrawColor(camera);
        if (camera->projectionmode == Camera::Orthographic) QueueEditorPoints(camera, sorted);
        // In draw mode 2 the wire replaces the faces, so no face batches are built for it.
        if (camera->drawmode == 2)
        {
            DrawWire(camera, c, sorted);
            FinishDraw(camera, recursive, sorted);
            return;
        }
        // The same switch that tints selected models: on in every view but
        // the probes' captures, so a selection shows in a game's own views.
        if (!camera->shadowcamera && selected && camera->sortbias)
            DrawWire(camera, Vec4(1.0f, 1.0f, 0.0f, 1.0f), sorted);
        if (!batchesbuilt)
        {
            // Set before the loop, so a brush that yields no batch, with all faces hidden for
            // instance, does not go through its faces again on every draw.
            batchesbuilt = true;
            for (Face* face : hull->faces)
            {
                if (face->Hidden() || face->surface == nullptr) continue;
                Surface* batch = GetBatch(face->surface->material);
                // Appends the face to its material's batch: six box faces with one material end up
                // in a single surface, drawn as one instance. Identity keeps the vertices in local
                // space, as the brush's matrix is given with the instance.
                if (batch != nullptr) face->surface->Add(batch, Identity);
            }
        }
        const int batchindex = camera->shadowcamera ? 1 : 0;
        for (Surface* surface : drawbatches)
        {
            Material* m = surface->material;
            // Surfaces with a blend mode of 5 or more are left out here, in both passes.
            if (m != nullptr && m->GetBlendMode() >= 5) continue;
            Batch* batch = surface->batches[batchindex];
            if (m != nullptr && m->GetSortMode())
            {
                if (!sorted)
                {
                    // Only views that are not shadow cameras queue the surface; in a shadow view a
                    // sorted material is not drawn at all.
                    if (batchindex == 0)
                    {
                        SortedObject entry;
                        entry.entity = this;
                        entry.surface = surface;
                        // Gives the camera the distance by which it can order this entry among the
                        // others.
                        entry.distance = GetDistance(camera);
                        camera->sortedobjects.push_back(entry);
                    }
                    if (recursive) DrawChildren(camera, sorted);
                }
                else
                {
                    // Drawn at once with the matrix of this frame, whereas AddInstance also takes
                    // the previous matrix.
                    if (batch != nullptr) batch->DrawInstance(camera, mat, c, this);
                    Entity::Draw(camera, false, sorted);
                }
                return;
            }
            // What is not sorted went into the view's batches the first time.
            if (sorted) continue;
            if (batch != nullptr) batch->AddInstance(camera, mat, c, this, &prevmat);
        }
        FinishDraw(camera, recursive, sorted);
    }

    void Brush::FinishDraw(Camera* camera, bool recursive, bool sorted)
    {
        if (sorted)
        {
            // In the sorted pass only the children are visited here, because the base class's Draw
            // already ran for this brush in the first pass.
            if (recursive) DrawChildren(camera, sorted);
            return;
        }
        Entity::Draw(camera, recursive, sorted);
    }

    // ------------------------------------------------------------------
    // Slicing

    int Brush::FindOrAddVertex(const Vec3& position, float tolerance)
    {
        // Returns the first vertex closer than the tolerance and adds one only when there is none.
        // Faces cut along a common edge therefore share one index, without which the pieces would
        // have open seams.
        for (int i = 0; i < hull->CountVertices(); ++i)
            if (hull->vertices[size_t(i)].DistanceToPoint(position) < tolerance) return i;
        return AddVertex(position);
    }

    // Cuts this brush along a world-space plane and adds the parts to back, on the negative side,
    // and front, on the positive side. Either may be null if only one part is wanted, but not
    // both. This brush's own geometry stays as it is. Vertices and faces are added to whatever the
    // pieces hold, so they should come in empty. Returns false when the plane misses the hull.
    bool Brush::Slice(Plane& plane, Brush* back, Brush* front, float tolerance, Face* captemplate)
    {
        if (back == nullptr && front == nullptr) return false;
        // Overwrites the caller's plane with its form in this brush's local space, and it stays so
        // even when the plane turns out to miss.
        plane = Transform::Plane(plane, WorldSpace, this);
        if (!hull->IntersectsPlane(plane, tolerance)) return false;
        Brush* pieces[2] = {back, front};
        // With the same matrix as this brush, the pieces can take local vertices over without
        // transforming them.
        for (Brush* piece : pieces)
            if (piece != nullptr) piece->SetWorldMatrix(mat);
        const int n = hull->CountVertices();
        std::vector<int> side(size_t(n), 0);
        for (int i = 0; i < n; ++i)
        {
            const float d = plane.DistanceToPoint(hull->vertices[size_t(i)]);
            // Sorts each vertex to the back (-1), the front (1) or the plane itself (0). With a
            // tolerance of 0.01 a vertex 0.005 away counts as lying on the plane, which avoids
            // slivers beside the cut.
            side[size_t(i)] = d < -tolerance ? -1 : (d > tolerance ? 1 : 0);
        }
        // Index 0 is the back piece and 1 the front one, here and in the arrays below; -1 marks a
        // vertex the piece has not received yet.
        std::vector<int> pieceindex[2] = {std::vector<int>(size_t(n), -1), std::vector<int>(size_t(n), -1)};
        // Remembers the cut vertex of each edge by the edge's two vertex indices. Two faces share
        // an edge, and the second has to find the vertex the first one made. A cube cut across its
        // middle has four such edges, so four entries per piece.
        std::map<std::pair<int, int>, int> cutindex[2];
        std::vector<int> caps[2];
        // Gives the index of source vertex v in piece p and adds the vertex on first use, so a
        // piece receives only vertices it needs. A missing piece yields -1.
        auto vertexof = [&](int p, int v) {
            if (pieces[p] == nullptr) return -1;
            int& at = pieceindex[p][size_t(v)];
            if (at < 0) at = pieces[p]->FindOrAddVertex(hull->vertices[size_t(v)], 0.001f);
            return at;
        };
        auto addcap = [&](int p, int v) {
            if (pieces[p] != nullptr && v >= 0) caps[p].push_back(v);
        };
        // Walks each winding edge by edge, from the previous corner K to the current corner I, and
        // builds one corner list per side.
        for (Face* face : hull->faces)
        {
            std::vector<int> lists[2];
            const int count = face->CountVertices();
            for (int m = 0; m < count; ++m)
            {
                const int I = face->indices[size_t(m)];
                // The first corner's predecessor is the last one, which closes the winding.
                const int K = face->indices[size_t(m == 0 ? count - 1 : m - 1)];
                const int si = side[size_t(I)], sk = side[size_t(K)];
                // The whole edge lies in the plane, so its end belongs to both pieces and to both
                // caps.
                if (si == 0 && sk == 0)
                {
                    for (int p = 0; p < 2; ++p)
                    {
                        const int v = vertexof(p, I);
                        if (v < 0) continue;
                        lists[p].push_back(v);
                        addcap(p, v);
                    }
                }
                else if (si + sk > 0 || si + sk < 0)
                {
                    // The edge does not cross the plane: both ends lie on one side, or one of them
                    // lies on the plane. Sides 0 and 1 add up to 1 and go to the front, -1 and -1
                    // add up to -2 and go to the back.
                    const int p = si + sk > 0 ? 1 : 0;
                    // When K lies on the plane, the previous edge may have given it only to the
                    // other piece, so it is entered here as well. If this piece has it already,
                    // the repeat is dropped when the face is made.
                    if (sk == 0 && vertexof(p, K) >= 0) lists[p].push_back(vertexof(p, K));
                    if (vertexof(p, I) >= 0) lists[p].push_back(vertexof(p, I));
                }
                else
                {
                    // The ends lie on opposite sides. Neighbouring faces may walk the edge in
                    // opposite directions, so the smaller index goes first: 7 to 3 and 3 to 7 both
                    // give the key 3, 7.
                    const std::pair<int, int> key(std::min(I, K), std::max(I, K));
                    Vec3 hit;
                    if (!plane.IntersectsLine(hull->vertices[size_t(I)], hull->vertices[size_t(K)], hit, true))
                        Debug::Error("Brush slice error.");
                    int cut[2] = {-1, -1};
                    for (int p = 0; p < 2; ++p)
                    {
                        if (pieces[p] == nullptr) continue;
                        auto found = cutindex[p].find(key);
                        if (found == cutindex[p].end())
                        {
                            cut[p] = pieces[p]->FindOrAddVertex(hit, 0.001f);
                            cutindex[p][key] = cut[p];
                            // Only a newly recorded cut enters the cap, not the second face's
                            // visit to the same edge.
                            addcap(p, cut[p]);
                        }
                        else
                            cut[p] = found->second;
                    }
                    const int behind = si < 0 ? 0 : 1;
                    const int other = 1 - behind;
                    if (pieces[behind] != nullptr)
                    {
                        lists[behind].push_back(cut[behind]);
                        lists[behind].push_back(vertexof(behind, I));
                    }
                    if (pieces[other] != nullptr) lists[other].push_back(cut[other]);
                }
            }
            for (int p = 0; p < 2; ++p)
            {
                // Fewer than three corners enclose no area, so this side gets nothing of the face.
                if (pieces[p] == nullptr || lists[p].size() <= 2) continue;
                Face* made = pieces[p]->AddFace();
                TakeSettings(made, face, false);
                for (size_t k = 0; k < lists[p].size(); ++k)
                {
                    const int before = k == 0 ? lists[p].back() : lists[p][k - 1];
                    // Drops a corner equal to the one before it, the last counting as the first
                    // one's neighbour; the next test drops any repeat that is further apart.
                    if (lists[p][k] == before) continue;
                    if (made->GetIndex(lists[p][k]) >= 0) continue;
                    made->AddVertex(lists[p][k]);
                }
                if (made->CountVertices() < 3)
                {
                    ConvexHull* h = pieces[p]->hull;
                    // Without its repeats the list may have too few corners after all. The face
                    // was the last one appended, so taking the last entry removes exactly this
                    // face; its reference is then released.
                    h->faces.pop_back();
                    made->Release();
                }
            }
        }
        for (int p = 0; p < 2; ++p)
        {
            if (pieces[p] == nullptr) continue;
            // Cap points enter once each.
            std::vector<int> unique;
            // A vertex on the plane is reported by every face with an edge in the plane that ends
            // there, so repeats are normal.
            for (int v : caps[p])
                if (std::find(unique.begin(), unique.end(), v) == unique.end()) unique.push_back(v);
            AddCapFace(plane, unique, pieces[p], captemplate);
            // Built only once the cap is in, so that planes, surfaces and collision shape are made
            // from the closed solid.
            pieces[p]->Build();
        }
        return true;
    }

    // Closes a piece with a face in the cutting plane. The cut points arrive in the order the
    // faces were walked, so they are put in order by their angle around the middle before they
    // form a winding. The cap takes its settings from the template if there is one, otherwise it
    // keeps the piece's own material.
    bool Brush::AddCapFace(const Plane& plane, const std::vector<int>& indices, Brush* piece, Face* captemplate)
    {
        if (indices.size() <= 2) return false;
        Face* face = piece->AddFace();
        if (captemplate != nullptr) TakeSettings(face, captemplate, false);
        Mat4 m;
        // Lines axis 2 up with the plane's normal, so that x and y run within the plane and the
        // angles can be taken from them alone.
        m.AlignToVector(NormalOf(plane), 2);
        std::vector<Vec3> points;
        Vec3 lo, hi;
        for (size_t i = 0; i < indices.size(); ++i)
        {
            const Vec3 p = Transform::Point(piece->hull->vertices[size_t(indices[i])], Identity, m);
            points.push_back(p);
            lo = i == 0 ? p : Math::Min(lo, p);
            hi = i == 0 ? p : Math::Max(hi, p);
        }
        const float cx = (lo.x + hi.x) / 2.0f, cy = (lo.y + hi.y) / 2.0f;
        std::map<float, int> byangle;
        // The map sorts by angle. Points arriving as (1, 1), (-1, -1), (-1, 1), (1, -1) would form
        // a crossed outline; by angle they go around the square. Both pieces get the same turning
        // direction, and the OrientFaces call in Build comes after this.
        for (size_t i = 0; i < indices.size(); ++i)
            byangle[Math::ATan2(points[i].y - cy, points[i].x - cx)] = indices[i];
        if (byangle.size() <= 2) return false;
        for (const auto& entry : byangle) face->AddVertex(entry.second);
        return true;
    }

    // ------------------------------------------------------------------
    // Intersections

    bool Brush::IntersectsPoint(const Vec3& point, float radius)
    {
        return hull->IntersectsPoint(Transform::Point(point, WorldSpace, this), radius);
    }

    // Without a face, tests the two solids against each other. With one of the other brush's
    // faces, tests only that face, in three steps: a corner inside this hull, a side of the face
    // crossing this hull, or an edge of this hull passing through the face.
    bool Brush::IntersectsBrush(Brush* other, Face* face)
    {
        if (other == nullptr) return false;
        if (face == nullptr)
        {
            // A copy, because its vertices are about to be rewritten in this brush's space and the
            // other brush must not change.
            ConvexHull* copy = other->hull->Copy();
            for (int i = 0; i < copy->CountVertices(); ++i)
            {
                const Vec3 v = Transform::Point(copy->vertices[size_t(i)], other, this);
                copy->SetVertex(i, v.x, v.y, v.z, true);
            }
            // The planes still belong to the old positions, so the copy is rebuilt before the
            // test.
            copy->Build();
            const bool meets = copy->IntersectsHull(hull);
            copy->Release();
            return meets;
        }
        const int count = face->CountVertices();
        std::vector<Vec3> points;
        for (int i = 0; i < count; ++i)
            points.push_back(Transform::Point(other->hull->vertices[size_t(face->indices[size_t(i)])], other, this));
        for (const Vec3& p : points)
            if (hull->IntersectsPoint(p, 0.0f)) return true;
        // The modulo joins the last corner to the first, so the closing side is tested too.
        for (int i = 0; i < count; ++i)
            if (hull->IntersectsSegment(points[size_t(i)], points[size_t((i + 1) % count)])) return true;
        const int faceindex = face->GetFaceIndex();
        for (Edge* edge : hull->edges)
        {
            // The edge is taken into the other brush's space, where the face's plane and the
            // planes around it are stored.
            const Vec3 a = Transform::Point(hull->vertices[size_t(edge->v0)], this, other);
            const Vec3 b = Transform::Point(hull->vertices[size_t(edge->v1)], this, other);
            Vec3 hit;
            if (!face->plane.IntersectsLine(a, b, hit, true)) continue;
            bool inside = true;
            // The hit lies within the face if it is not in front of any other plane of the solid.
            // The face's own plane is left out, since the hit lies on it and rounding could put it
            // just outside.
            for (size_t g = 0; g < other->hull->faces.size() && inside; ++g)
                if (int(g) != faceindex && other->hull->faces[g]->plane.DistanceToPoint(hit) > 0.0001f) inside = false;
            if (inside) return true;
        }
        return false;
    }

    // Tests each surface of the model in three steps, all in this brush's space: a vertex inside
    // the hull, a triangle side crossing the hull, and a hull edge passing through a triangle. The
    // first success ends the search.
    bool Brush::IntersectsModel(Model* model)
    {
        if (model == nullptr) return false;
        for (Surface* surface : model->surfaces)
        {
            const int vertices = surface->CountVertices();
            for (int i = 0; i < vertices; ++i)
                if (hull->IntersectsPoint(Transform::Point(surface->GetVertexPosition(i), model, this), 0.0f))
                    return true;
            surface->drawmode = Surface::Triangles;
            for (int t = 0; t < surface->CountTriangles(); ++t)
            {
                Vec3 v[3];
                for (int k = 0; k < 3; ++k)
                    v[k] = Transform::Point(surface->GetVertexPosition(surface->GetTriangleVertex(t, k)), model, this);
                if (hull->IntersectsSegment(v[0], v[1]) || hull->IntersectsSegment(v[1], v[2]) ||
                    hull->IntersectsSegment(v[2], v[0]))
                    return true;
                const Triangle triangle(v[0], v[1], v[2]);
                // Finds a thin brush that pierces the middle of a large triangle, where no vertex
                // lies inside the hull and no triangle side touches it.
                for (Edge* edge : hull->edges)
                {
                    Vec3 hit;
                    if (triangle.IntersectsLine(hull->vertices[size_t(edge->v0)], hull->vertices[size_t(edge->v1)], hit,
                                                0.0f))
                        return true;
                }
            }
        }
        return false;
    }

    // ------------------------------------------------------------------
    // Texture lock

    void Brush::ApplyTextureRotation()
    {
        for (Face* face : hull->faces)
        {
            // The rotated planes become the new base. The rotation goes to zero with them, or it
            // would be applied a second time on top.
            face->basemappingplanes[0] = face->rotatedmappingplanes[0];
            face->basemappingplanes[1] = face->rotatedmappingplanes[1];
            face->texturerotation = Vec2(0.0f, 0.0f);
        }
    }

    void Brush::TransformTextureMapping(const Mat4& from, const Mat4& to)
    {
        for (Face* face : hull->faces)
            for (Plane& p : face->basemappingplanes) p = Transform::Plane(p, from, to);
    }

    // Adjusts the texture mapping to go with a move or turn of the brush; the vertices are not
    // touched here. Mode 0 takes x, y, z as a move and changes the texture offsets. Modes 1, 2 and
    // 3 turn the base mapping planes about the X, Y or Z axis by the matching angle and ignore the
    // other two. Any other mode does nothing.
    void Brush::LockTextures(float x, float y, float z, int mode, bool pivotgiven, float px, float py, float pz)
    {
        if (mode == 0)
        {
            const Vec3 step(x, y, z);
            for (Face* face : hull->faces)
            {
                const float offsets[2] = {face->textureoffset.x, face->textureoffset.y};
                float result[2];
                for (int j = 0; j < 2; ++j)
                {
                    Plane p = face->scaledmappingplanes[j];
                    // Normalized so that the dot product below measures how far the step goes
                    // along the mapping direction.
                    p.Normalize();
                    const float scale = j == 0 ? face->texturescale.x * face->texturesizefactor.x
                                               : face->texturescale.y * face->texturesizefactor.y;
                    // Dividing by the scale turns that distance into offset units: a step of 2 at
                    // a scale of 0.5 lowers the offset by 4. With a scale of zero the offset stays
                    // as it is.
                    result[j] = scale != 0.0f ? offsets[j] - NormalOf(p).Dot(step) / scale : offsets[j];
                }
                face->textureoffset = Vec2(result[0], result[1]);
            }
            return;
        }
        if (mode < 1 || mode > 3) return;
        Mat4 r;
        if (mode == 1) r.MakeRotationX(x);
        if (mode == 2) r.MakeRotationY(-y);
        if (mode == 3) r.MakeRotationZ(z);
        Mat4 base;
        if (pivotgiven)
        {
            // Both frames sit at the pivot and differ only by the turn, so the pivot itself stays
            // where it is.
            r.m[3] = Vec4(px, py, pz, 1.0f);
            base.m[3] = Vec4(px, py, pz, 1.0f);
        }
        else
        {
            base = mat;
            r = mat * r;
            // Puts the brush's own position back after the product, so the turn is about the
            // brush's origin.
            r.m[3] = mat.m[3];
        }
        // Each plane is expressed in the unturned frame, then those same coordinates are read in
        // the turned frame, which carries the plane along rigidly with the turn.
        for (Face* face : hull->faces)
            for (Plane& p : face->basemappingplanes)
                p = Transform::Plane(Transform::Plane(p, Identity, base), r, Identity);
    }
}
