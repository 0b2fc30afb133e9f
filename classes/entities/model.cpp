/*
 * Holds counted references to surfaces in two lists: those that are drawn, and unseen ones that
 * serve bounds and picking. Instances share surfaces with their source while copies get their own,
 * so surfaces are released and never deleted outright. Drawing hands each surface to a batch,
 * except that sorting surfaces first queue the model with the camera and are drawn when the sorted
 * pass calls back. Code that changes surface geometry must refresh the local bounds and then the
 * octree node, since culling and picking rely on them.
 */
#include "entities/model.h"

#include <algorithm>

#include "core/asset.h"
#include "core/debug.h"
#include "core/keepalive.h"
#include "core/numbertostring.h"
#include "core/sortedobject.h"
#include "core/stream.h"
#include "core/system.h"
#include "entities/camera.h"
#include "entities/modelreader.h"
#include "filesystem/filesystem.h"
#include "graphics/batch.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "math/math.h"
#include "math/transform.h"
#include "scene/physicsaccess.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        // Stands for the world's space in the Transform calls of this class, which take an entity
        // or null on each side.
        Entity* const WorldSpace = nullptr;

        // The variable exists for its initialiser, which registers the class's factory at program
        // start so that a streamed model can be created by its class id. The comma expression
        // discards the call's result and yields true.
        const bool streamed = (Pivot::RegisterStreamedClass(Object::ModelClass, []() -> Entity* { return Model::Create(); }), true);

        // Changes only min and max. The caller has to call Update on the box once it has finished
        // growing it.
        void Grow(AABB& box, const AABB& other)
        {
            box.min = Math::Min(box.min, other.min);
            box.max = Math::Max(box.max, other.max);
        }

        // A serialised surface takes at least its array count and index flag.
        constexpr int SmallestSurfaceRecord = 8;
    }

    // ------------------------------------------------------------------
    // Construction and destruction

    Model::Model()
    {
        classid = ModelClass;
        renderable = true;
        AddRenderableCount(1);
        pickmode = PolygonPick;
        collisiontype = 1;
        shadowmode = StaticShadow;
        // The list position is remembered so that the destructor can erase this entry without a
        // search. A model made with no world joins no list, and inmodellist stays false.
        if (world != nullptr)
        {
            world->models.push_front(this);
            modeliterator = world->models.begin();
            inmodellist = true;
        }
    }

    Model::~Model()
    {
        // Drops this model's references only; a surface shared with an instance lives on until its
        // last holder lets go.
        for (Surface* surface : surfaces) surface->Release();
        surfaces.clear();
        for (Surface* surface : unseensurfaces) surface->Release();
        unseensurfaces.clear();
        if (inmodellist && world != nullptr) world->models.erase(modeliterator);
        inmodellist = false;
        if (factory != nullptr)
        {
            factory->Release();
            factory = nullptr;
        }
    }

    Model* Model::Create(Entity* parent)
    {
        Model* model = new Model();
        if (parent != nullptr) model->SetParent(parent, false);
        model->UpdateOctreeNode(false);
        return model;
    }

    Model* Model::Load(const std::string& path, int flags, uint64_t workshopid)
    {
        // A path that comes with a workshop id goes to the reader as given; with id 0 it is first
        // resolved by the file system.
        const std::string resolved = workshopid != 0 ? path : FileSystem::RealPath(path);
        Model* model = ModelReader::Get()->Load(resolved, flags, workshopid);
        if (model == nullptr) System::Print("Error: Failed to load model \"" + resolved + "\".");
        return model;
    }

    Model* Model::Load(Stream* stream, int flags)
    {
        // Loading makes surfaces, which need a graphics driver, so without one nothing is read
        // from the stream.
        if (stream == nullptr || GraphicsDriver::GetCurrent() == nullptr) return nullptr;
        return ModelReader::Get()->Load(stream, flags);
    }

    std::string Model::GetClassName() { return "Model"; }

    // ------------------------------------------------------------------
    // Surfaces

    Surface* Model::AddSurface()
    {
        if (GraphicsDriver::GetCurrent() == nullptr)
        {
            System::Print("Graphics driver does not exist.");
            return nullptr;
        }
        Surface* surface = Surface::Create();
        if (surface == nullptr) return nullptr;
        // Marks the surface as a model's own. Surface::Create knows nothing of its caller.
        surface->ownerclass = ModelClass;
        surfaces.push_back(surface);
        return surface;
    }

    int Model::CountSurfaces() { return int(surfaces.size()); }

    Surface* Model::GetSurface(int index)
    {
        if (index < 0 || index > CountSurfaces() - 1) Debug::Error("Surface index out of range.");
        return surfaces[size_t(index)];
    }

    // Returns the first surface with both this material and this first lightmap. Null matches
    // null, so a null texture finds only surfaces without a first lightmap.
    Surface* Model::FindSurface(Material* wanted, Texture* texture)
    {
        for (Surface* surface : surfaces)
            if (surface->material == wanted && surface->lightmaps[0] == texture) return surface;
        return nullptr;
    }

    void Model::FlipNormals()
    {
        for (Surface* surface : surfaces) surface->FlipNormals();
    }

    // Changes the surfaces and leaves the entity's matrix alone, so the local box has to be made
    // again before the octree node is updated. Instances made from this model share its surfaces
    // and change shape with it.
    void Model::TranslateSurfaces(float x, float y, float z)
    {
        for (Surface* surface : surfaces) surface->Translate(x, y, z);
        UpdateAABB(LocalAABB | GlobalAABB);
        UpdateOctreeNode(false);
    }

    void Model::RotateSurfaces(float pitch, float yaw, float roll)
    {
        for (Surface* surface : surfaces) surface->Rotate(pitch, yaw, roll);
        UpdateAABB(LocalAABB | GlobalAABB);
        UpdateOctreeNode(false);
    }

    void Model::ScaleSurfaces(float x, float y, float z)
    {
        for (Surface* surface : surfaces) surface->Scale(x, y, z);
        UpdateAABB(LocalAABB | GlobalAABB);
        UpdateOctreeNode(false);
    }

    void Model::SetMaterial(Material* newmaterial, bool recursive)
    {
        for (Surface* surface : surfaces) surface->SetMaterial(newmaterial);
        Entity::SetMaterial(newmaterial, recursive);
    }

    // ------------------------------------------------------------------
    // Copying

    void Model::CopyModelTo(Model* target, int mode)
    {
        if (mode != 0)
        {
            for (Surface* surface : surfaces)
            {
                Surface* copy = surface->Copy();
                // A surface that could not be copied is left out, so the lists never hold null.
                if (copy != nullptr) target->surfaces.push_back(copy);
            }
            for (Surface* surface : unseensurfaces)
            {
                Surface* copy = surface->Copy();
                if (copy != nullptr) target->unseensurfaces.push_back(copy);
            }
        }
        else
        {
            if (factory != nullptr && target->factory != factory)
            {
                // The new reference is taken before the old factory is released, and the outer
                // test skips the exchange when both are the same.
                factory->AddRef();
                if (target->factory != nullptr) target->factory->Release();
                target->factory = factory;
            }
            for (Surface* surface : surfaces)
            {
                surface->AddRef();
                target->surfaces.push_back(surface);
            }
            for (Surface* surface : unseensurfaces)
            {
                surface->AddRef();
                target->unseensurfaces.push_back(surface);
            }
        }
        Entity::CopyTo(target, mode);
    }

    // Shared by Copy (mode 1) and Instance (mode 0). A model that is being destroyed yields null.
    Entity* Model::Duplicate(int mode, bool recursive, bool callstart)
    {
        if (dying) return nullptr;
        // Scripts that run in the copy may release this model.
        KeepAlive keep(this);
        Model* copy = Model::Create(nullptr);
        // A Start (or a script class's first load) may clear the world and
        // with it the copy's own reference.
        KeepAlive hold(copy);
        CopyModelTo(copy, mode);
        // Children come before Start, so the script of the copy finds its hierarchy complete.
        if (recursive) CopyKids(copy, mode, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return Handed(copy);
    }

    Entity* Model::Copy(bool recursive, bool callstart) { return Duplicate(1, recursive, callstart); }

    Entity* Model::Instance(bool recursive, bool callstart) { return Duplicate(0, recursive, callstart); }

    // ------------------------------------------------------------------
    // Bounds and picking

    void Model::UpdateAABB(int flags)
    {
        // The local box comes first, because the global and recursive boxes are derived from it.
        if ((flags & LocalAABB) != 0)
        {
            // A brush whose faces are all unseen still answers picks inside
            // the model's bounds.
            if (surfaces.empty() && unseensurfaces.empty())
                Entity::UpdateAABB(LocalAABB);
            else
            {
                AABB box;
                bool first = true;
                for (const std::vector<Surface*>* list : {&surfaces, &unseensurfaces})
                    for (Surface* surface : *list)
                    {
                        // Surfaces without this flag keep the bounds they already have, which
                        // spares a pass over their vertices.
                        if (surface->ownerboundsflag) surface->UpdateAABB();
                        // The first surface replaces the default box instead of growing it, so
                        // that box's own values cannot leak in. Surfaces spanning x 2 to 3 and 5
                        // to 6 give 2 to 6.
                        if (first)
                            box = surface->aabb;
                        else
                            Grow(box, surface->aabb);
                        first = false;
                    }
                // Grow set only min and max; the values that depend on them, such as the centre,
                // are made here.
                box.Update();
                localaabb = box;
            }
        }
        // The local bit is masked off, or Entity would replace the box just built from the
        // surfaces. The comparison relies on LocalAABB being the smallest flag.
        if (flags > LocalAABB) Entity::UpdateAABB(flags & ~LocalAABB);
    }

    bool Model::Pick(const Vec3& p0, const Vec3& p1, PickInfo* info, float radius, bool closest, bool recursive,
                     int collisiontype)
    {
        // Shadow-ray picks (type -1) see only static casters; a typed pick sees
        // the model only when their types collide.
        const bool collides =
            collisiontype <= 0 || PhysicsAccess::Get()->GetCollisionResponse(GetCollisionType(), collisiontype) == 1;
        const bool takespart = (collisiontype != -1 || shadowmode == StaticShadow) && collides;
        // A model that takes no part itself still goes to Entity::Pick, so that a recursive pick
        // can go on to its children.
        if (pickmode != PolygonPick || !takespart)
            return Entity::Pick(p0, p1, info, radius, closest, recursive, collisiontype);

        // The ray is brought into the model's space once, which saves transforming the vertices of
        // each surface into the world's.
        const Vec3 a = Transform::Point(p0, WorldSpace, this);
        Vec3 b = Transform::Point(p1, WorldSpace, this);
        Vec3 localradius(0.0f, 0.0f, 0.0f);
        if (radius != 0.0f)
        {
            const Vec3 s = mat.GetScale();
            // Undoes the scale axis by axis: radius 1 on a model scaled (2, 1, 4) becomes (0.5, 1,
            // 0.25).
            localradius = Vec3(radius / s.x, radius / s.y, radius / s.z);
        }
        // The box test takes a single radius. The largest one may let a surface through needlessly
        // but never rejects one that could be hit; here that is 1.
        const float widest = std::max(localradius.x, std::max(localradius.y, localradius.z));
        bool hit = false;
        // A shadow ray meets what is drawn only.
        const std::vector<Surface*>* lists[] = {&surfaces, &unseensurfaces};
        // The unseen list comes second in the array, so a count of 1 leaves it out.
        const int searched = collisiontype == -1 ? 1 : 2;
        // A pick that wants any hit stops at the first, so the second list is searched only if the
        // first gave none.
        for (int l = 0; l < searched && (closest || !hit); ++l)
            for (Surface* surface : *lists[l])
            {
                Material* surfacematerial = surface->material;
                // A surface without a material is always pickable and, for shadow rays, always
                // casts.
                if (surfacematerial != nullptr && !surfacematerial->GetPickMode()) continue;
                if (collisiontype == -1 && surfacematerial != nullptr && !surfacematerial->GetShadowMode()) continue;
                if (!surface->aabb.IntersectsLine(a, b, widest)) continue;
                if (!surface->Pick(a, b, *info, localradius, closest)) continue;
                info->entity = this;
                info->surface = surface;
                info->mat = mat;
                hit = true;
                if (!closest) break;
                // Shortens the ray to the hit just found, still in the model's space, so a later
                // surface can only win by being nearer.
                b = info->position;
            }
        // The untouched world-space ray is passed on, since nothing in this model stopped it.
        if (!hit) return Entity::Pick(p0, p1, info, radius, closest, recursive, collisiontype);
        // Any hit is reported in the world's space, the first one met as the nearest.
        info->mat = mat;
        // The surfaces answered in the model's space. The position must be converted before the
        // call below, which uses it as the end of a world-space ray.
        info->position = Transform::Point(info->position, this, WorldSpace);
        info->normal = Transform::Normal(info->normal, this, WorldSpace);
        if (!closest) return true;
        // The ray now ends at the model's own hit, so only something nearer can replace it. The
        // result is true either way, because the model itself was hit.
        Entity::Pick(p0, info->position, info, radius, closest, recursive, 0);
        return true;
    }

    // ------------------------------------------------------------------
    // Drawing

    void Model::CountCollapsedDraw()
    {
        if (collapsedfrombrushes && world != nullptr) ++world->modelsdrawn;
    }

    Vec4 Model::SurfaceColor(Camera* camera, Surface* surface)
    {
        const bool ownshader = surface->material != nullptr && surface->material->alwaysuseshader;
        // Colour mode 2 uses the third colour slot, except for a material that insists on its own
        // shader, which keeps slot 0.
        const int slot = camera->colormode == 2 && !ownshader ? 2 : 0;
        Vec4 c = color[slot];
        // Intensity scales red, green and blue and leaves alpha alone. Nothing is clamped: (1,
        // 0.5, 0, 1) at intensity 2 gives (2, 1, 0, 1).
        c.x *= intensity[slot];
        c.y *= intensity[slot];
        c.z *= intensity[slot];
        return c;
    }

    // Runs once in the camera's walk, and again from the sorted pass if DrawSurfaces queued the
    // model. The second run skips Entity::Draw, whose work was done in the first, and goes on to
    // the children only if asked.
    void Model::Draw(Entity* camera, bool recursive, bool sorted)
    {
        CountCollapsedDraw();
        DrawSurfaces(camera, recursive, sorted);
        if (!sorted)
        {
            Entity::Draw(camera, recursive, sorted);
            return;
        }
        if (recursive) DrawChildren(camera, sorted);
    }

    // In the first pass, adds plain surfaces to their batches and queues the model once if it has
    // surfaces that sort. In the sorted pass it draws just those sorting surfaces, directly. The
    // two passes must split the surfaces by the same test, or one would be drawn twice or not at
    // all.
    void Model::DrawSurfaces(Entity* cameraentity, bool recursive, bool sorted)
    {
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        if (camera == nullptr) return;
        // Lights drawing their shadow maps and probes collect their own batches.
        const int batchindex = camera->shadowcamera ? 1 : 0;
        bool queuedsorted = false;
        for (Surface* surface : surfaces)
        {
            Vec4 c = SurfaceColor(camera, surface);
            Material* surfacematerial = surface->material;
            const bool sorts = surfacematerial != nullptr && surfacematerial->GetSortMode();
            if (surfacematerial != nullptr)
            {
                if (surfacematerial->GetBlendMode() >= Blend::Invisible && !camera->highblend) continue;
                // Shadow cameras, which use batch index 1, never queue: their sorting surfaces are
                // batched along with the rest.
                if (!sorted && sorts && batchindex == 0)
                {
                    // One entry per model and call: the sorted pass draws every
                    // sorting surface of the model when it comes back.
                    if (!queuedsorted)
                    {
                        SortedObject entry;
                        entry.entity = this;
                        entry.surface = surface;
                        // Measured to the centre of the model's global box, so all its sorting
                        // surfaces share one place in the order.
                        entry.distance = camera->GetPosition(true).DistanceToPoint(aabb.center);
                        camera->sortedobjects.push_back(entry);
                        queuedsorted = true;
                    }
                    continue;
                }
            }
            if (camera->sortbias && selected) c.w -= 10.0f;
            Batch* batch = surface->batches[batchindex];
            if (sorted)
            {
                // Surfaces that do not sort were batched in the first pass.
                if (!sorts) continue;
                // Shifts a selected surface towards red: white (1, 1, 1) becomes (1, 0.5, 0.5),
                // and black becomes (0.5, 0, 0).
                if (selected) c = Vec4((c.x + 1.0f) / 2.0f, c.y / 2.0f, c.z / 2.0f, c.w);
                // Drawn at once and not collected, because gathering instances into a batch would
                // lose the order the sorted pass works in.
                if (batch != nullptr) batch->DrawInstance(camera, mat, c, this);
                continue;
            }
            if (batch != nullptr) batch->AddInstance(camera, mat, c, this, &prevmat);
        }
    }

    // Draws each surface directly in opaque black, without the blend, sorting and colour rules of
    // DrawSurfaces. The camera is needed only for the surfaces; Entity::DrawEach runs with or
    // without one.
    void Model::DrawEach(Entity* cameraentity, bool passflag)
    {
        CountCollapsedDraw();
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        if (camera != nullptr)
        {
            const int batchindex = camera->shadowcamera ? 1 : 0;
            for (Surface* surface : surfaces)
            {
                Batch* batch = surface->batches[batchindex];
                if (batch != nullptr) batch->DrawInstance(camera, mat, Vec4(0.0f, 0.0f, 0.0f, 1.0f), this);
            }
        }
        Entity::DrawEach(cameraentity, passflag);
    }

    // ------------------------------------------------------------------
    // Hierarchy operations

    void Model::Collapse(Entity* target)
    {
        Model* into = dynamic_cast<Model*>(target);
        if (into == nullptr && target != nullptr)
        {
            // Only a model can take surfaces; the children may still be models.
            Entity::Collapse(target);
            return;
        }
        // With a null target this model becomes the target further down, and its own surfaces stay
        // where they are. The same holds when it is its own target, which would otherwise add each
        // surface to itself.
        if (into != nullptr && into != this)
        {
            // This model's space into the target's (the right operand of a
            // product applies first).
            const Mat4 m = into->mat.Inverse() * mat;
            for (Surface* surface : surfaces)
            {
                // Surfaces with the same material are merged into one of the target's, provided
                // that one has no first lightmap.
                Surface* t = into->FindSurface(surface->material, nullptr);
                if (t == nullptr)
                {
                    t = into->AddSurface();
                    // AddSurface fails when there is no graphics driver, and the remaining
                    // surfaces would fare no better.
                    if (t == nullptr) break;
                    t->SetMaterial(surface->material);
                }
                surface->Add(t, m);
            }
        }
        if (into == nullptr) into = this;
        // Entity::Collapse receives the model chosen above, so with a null target the hierarchy is
        // gathered into this one.
        Entity::Collapse(into);
        into->UpdateAABB(LocalAABB | GlobalAABB);
    }

    void Model::ScaleHierarchy()
    {
        // Read before Entity::ScaleHierarchy runs, so the vertices get the scale the entity has
        // now. With (2, 1, 1) a vertex at (1, 1, 1) moves to (2, 1, 1).
        const Vec3 s = GetScale(false);
        for (Surface* surface : surfaces)
        {
            const int count = surface->CountVertices();
            for (int i = 0; i < count; ++i)
            {
                const Vec3 p = surface->GetVertexPosition(i);
                surface->SetVertexPosition(i, p.x * s.x, p.y * s.y, p.z * s.z);
            }
        }
        Entity::ScaleHierarchy();
    }

    // ------------------------------------------------------------------
    // Serialisation

    void Model::Serialize(Stream* stream)
    {
        // Deserialize reads in this same order: entity, surface count, surfaces, children. A
        // change to one needs the matching change to the other.
        Entity::Serialize(stream);
        stream->WriteInt(CountSurfaces());
        for (Surface* surface : surfaces) surface->Serialize(stream);
        SerializeKids(stream);
    }

    void Model::Deserialize(Stream* stream)
    {
        Entity::Deserialize(stream);
        const int count = stream->ReadInt();
        // Bounds the count by the bytes left, so a damaged record cannot ask for a huge number of
        // surfaces: 80 bytes allow at most 10. A negative remainder switches this limit off, but a
        // negative count is still refused.
        const int remaining = stream->GetSize() - stream->GetPos();
        if (count < 0 || (remaining >= 0 && count > remaining / SmallestSurfaceRecord))
        {
            System::Print("Error: Invalid surface count " + NumberToString(count) + ".");
            // Tells the callers that the stream's position can no longer be relied on, so they
            // should read no further.
            stream->recordrefused = true;
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            Surface* surface = AddSurface();
            // Without a device the records cannot be read, and what follows
            // them cannot be found.
            if (surface == nullptr)
            {
                stream->recordrefused = true;
                return;
            }
            surface->Deserialize(stream);
            // The surface stays in the list with what it has read; the model's destructor releases
            // it.
            if (stream->recordrefused) return;
            // The record holds the vertices only; their bounds follow from them.
            surface->UpdateAABB();
        }
        DeserializeKids(stream);
        // A refusal among the children ends the read as well, before any bounds are made.
        if (stream->recordrefused) return;
        // Has to wait for the surfaces, since the local box is built from theirs.
        UpdateAABB(LocalAABB | GlobalAABB);
    }
}
