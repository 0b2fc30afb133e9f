#include <algorithm>

#include "core/keepalive.h"
#include "core/string.h"
#include "core/system.h"
#include "entities/brush.h"
#include "entities/model.h"
#include "filesystem/filesystem.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "map/luahookcontainer.h"
#include "map/map.h"
#include "physics/collision.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"
#include "scene/convexhull.h"
#include "scene/entity.h"
#include "scene/face.h"
#include "scene/octreenode.h"
#include "scene/world.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    namespace
    {
        bool IsCaulk(Material* material)
        {
            if (material == nullptr) return false;
            if (material->caulk) return true;
            return String::Lower(FileSystem::StripDir(material->GetPath())) == "caulk.mat";
        }

        // The values a brush must share with a collapsed model (or the first
        // brush of one) to join it.
        bool SameKey(Entity* model, Entity* brush)
        {
            const Vec4& a = model->color[0];
            const Vec4& b = brush->color[0];
            return model->collisiontype == brush->collisiontype &&
                   model->navigationmode == brush->navigationmode && model->shadowmode == brush->shadowmode &&
                   a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w &&
                   model->intensity[0] == brush->intensity[0] && model->hidden == brush->hidden;
        }

        // A brush built without a graphics driver (a server has no display)
        // has no surfaces to merge into a model: it stays an entity, with its
        // own hull shape, so that the level still holds what stands on it.
        bool HasSurfaces(Brush* brush) { return brush->hull->surfaces[0] != nullptr; }

        // A face drawn with normals blended across its smoothing group.
        bool Smoothed(Brush* brush)
        {
            for (Face* face : brush->hull->faces)
                if (face->smoothinggroup != 0 && face->surface != nullptr) return true;
            return false;
        }

        // The model's surface of the material, made when missing.
        Surface* DrawnSurface(Model* model, Material* material)
        {
            Surface* surface = model->FindSurface(material, nullptr);
            if (surface != nullptr) return surface;
            surface = model->AddSurface();
            if (surface == nullptr) return nullptr;
            surface->ownerclass = Object::BrushClass;
            surface->SetMaterial(material);
            return surface;
        }

        // Its undrawn surface of the material likewise.
        Surface* UnseenSurface(Model* model, Material* material)
        {
            for (Surface* surface : model->unseensurfaces)
                if (surface->material == material) return surface;
            Surface* surface = Surface::Create();
            if (surface == nullptr) return nullptr;
            surface->ownerclass = Object::BrushClass;
            surface->SetMaterial(material);
            model->unseensurfaces.push_back(surface);
            return surface;
        }

        // The brush's corners in its own space, as a server's brush builds
        // its hull from them; none when they hold no solid.
        std::vector<float> OwnCorners(Brush* brush)
        {
            std::vector<float> points;
            if (brush->hull->CountVertices() < 4) return points;
            points.reserve(brush->hull->vertices.size() * 3);
            for (const Vec3& corner : brush->hull->vertices) points.insert(points.end(), {corner.x, corner.y, corner.z});
            return points;
        }
    }

    void Map::OrderAsMerged(std::vector<Entity*>& brushes)
    {
        // Grouped as GetCollapsedModel groups a client's brushes into models,
        // each group where its first brush stands, its brushes in their
        // order: a client's merged model gives the physics its brushes' hulls
        // one after another, and the order static bodies are made in shapes
        // the library's pair search.
        struct Group
        {
            OctreeNode* node;
            std::vector<Entity*> members;
        };
        std::vector<Group> groups;
        for (Entity* brush : brushes)
        {
            World* world = brush->world;
            OctreeNode* node = world != nullptr && world->octree != nullptr
                                   ? world->octree->FindNode(brush->GetPosition(true))
                                   : nullptr;
            auto found = std::find_if(groups.begin(), groups.end(), [&](const Group& group) {
                return group.node == node && SameKey(group.members.front(), brush);
            });
            if (found == groups.end())
                groups.push_back({node, {brush}});
            else
                found->members.push_back(brush);
        }
        brushes.clear();
        for (const Group& group : groups) brushes.insert(brushes.end(), group.members.begin(), group.members.end());
    }

    bool Map::IsStaticBrush(Entity* e)
    {
        if (e == nullptr || e->GetClass() != Object::BrushClass || e->component != nullptr) return false;
        const int type = e->GetCollisionType();
        return e->GetMass() == 0.0f && type != Collision::Trigger && type != Collision::Fluid;
    }

    void Map::SmoothBrushes()
    {
        // A brush is smoothed as it is read, against the brushes read before
        // it: now each blends the faces of all that touch it, whatever the
        // order of the file.
        for (Entity* e : entities)
        {
            if (e == nullptr || e->GetClass() != Object::BrushClass || e->GetRefCount() <= e->GetPinCount()) continue;
            Brush* brush = static_cast<Brush*>(e);
            if (Smoothed(brush)) brush->UpdateNormals();
        }
    }

    void Map::PostLoad(LoadHook hook, Object* hookdata)
    {
        SmoothBrushes();
        // A static brush leaves the physics world at its place in the list,
        // and comes back, a server's with its own hull and a client's in its
        // merged model, after every other entity has its body: bodies made in
        // another order meet and are solved in another order, and a pile on
        // a server would part from the same pile on its clients.
        std::vector<Entity*> serverbrushes;
        for (size_t i = 0; i < entities.size(); ++i)
        {
            Entity* e = entities[i];
            // An entity a script or the hook let go of is on its way out:
            // only this load's hold keeps it.
            if (e == nullptr || e->GetRefCount() <= e->GetPinCount()) continue;
            if (e->sceneflag)
            {
                // Its geometry went into the parent's shape: the entity goes,
                // its children stay with the parent.
                Entity* parent = e->GetParent();
                const int count = e->CountChildren();
                for (int c = 0; c < count; ++c) e->GetChild(0)->SetParent(parent, true);
                entities[i] = nullptr;
                Discard(e);
                continue;
            }
            // A brush a script property names stays an entity of its own, and
            // like every brush that stays it gets its shape and the hook.
            if (IsStaticBrush(e) && keptbrushes.count(e) == 0 && !HasSurfaces(static_cast<Brush*>(e)))
            {
                // Its hook in its turn, with the shape the load gave it.
                // Held across the hook: a script that gives the brush another
                // shape frees this one, whose address the new one may take.
                Shape* loaded = e->GetShape();
                const KeepAlive holdshape(loaded);
                if (hook != nullptr) hook(e, hookdata);
                if (e->GetRefCount() <= e->GetPinCount() || !IsStaticBrush(e) || e->GetShape() != loaded) continue;
                e->SetShape(nullptr);
                serverbrushes.push_back(e);
                continue;
            }
            if (!IsStaticBrush(e) || keptbrushes.count(e) != 0)
            {
                if (e->GetClass() == Object::BrushClass) e->BuildShape(false, false);
                if (hook != nullptr) hook(e, hookdata);
                continue;
            }
            e->SetShape(nullptr);
            CollapseBrush(static_cast<Brush*>(e));
            entities[i] = nullptr;
        }
        OrderAsMerged(serverbrushes);
        for (Entity* e : serverbrushes)
        {
            // A later hook may have let it go or given it a shape of its own.
            if (e->GetRefCount() <= e->GetPinCount() || e->GetShape() != nullptr) continue;
            e->BuildShape(false, false);
        }
        // In the order they were made (the brushes' order, as a server makes
        // its brushes' bodies), not the tree nodes' addresses: the order the
        // bodies come into the world is the order their contacts are solved.
        for (Model* model : collapsedmade) FinishCollapsedModel(model);
        collapsedmade.clear();
        collapsedmodels.clear();
        collapsedmodelsbynode.clear();
        collapsedhulls.clear();
    }

    void Map::CollapseBrush(Brush* brush)
    {
        // The model collides as the brush's own solid, as a brush that stays
        // (a server's) does: its faces hidden, caulked or met by another
        // brush's at a seam bound it all the same. The same corners where the
        // brush stands, not the corners taken into world space: the contacts
        // are worked out from the numbers the hull holds, and a server's
        // brush holds its own.
        const Mat4 matrix = brush->GetMatrix(true);
        std::vector<float> corners = OwnCorners(brush);
        if (!corners.empty()) collapsedhulls[GetCollapsedModel(brush)].push_back({std::move(corners), matrix});
        for (int f = 0; f < brush->CountFaces(); ++f)
        {
            Face* face = brush->GetFace(f);
            Surface* source = face->surface;
            if (source == nullptr) continue;
            Material* material = source->GetMaterial();
            Model* model = GetCollapsedModel(brush);
            // A hidden or caulked face stays out of view in the merged model
            // too, but picks still meet it, as they meet a brush's.
            const bool unseen = face->Hidden() || IsCaulk(material);
            Surface* target = unseen ? UnseenSurface(model, material) : DrawnSurface(model, material);
            if (target != nullptr) source->Add(target, matrix);
        }
        // The children keep their place in the world, now at the top level.
        while (brush->CountChildren() > 0) brush->GetChild(0)->SetParent(nullptr, true);
        Discard(brush);
    }

    void Map::Discard(Entity* e)
    {
        // Inside a deferred-deletion section (a whole scene load, a world
        // update) the release only queues the entity: until then it would
        // still be drawn, counted and copied with its parent.
        e->SetParent(nullptr, true);
        e->Release();
    }

    Model* Map::GetCollapsedModel(Brush* brush)
    {
        std::vector<Model*>* list = &collapsedmodels;
        World* world = brush->world;
        if (world != nullptr)
        {
            OctreeNode* node = world->octree != nullptr ? world->octree->FindNode(brush->GetPosition(true)) : nullptr;
            list = &collapsedmodelsbynode[node];
        }
        for (Model* model : *list)
            if (SameKey(model, brush)) return model;
        Model* model = Model::Create(nullptr);
        // Finished after every hook call, any of which may clear the world.
        held.emplace_back(model);
        model->collapsedfrombrushes = true;
        model->SetCollisionType(brush->collisiontype);
        model->SetNavigationMode(brush->navigationmode, false);
        model->shadowmode = brush->shadowmode;
        model->color[0] = brush->color[0];
        model->intensity[0] = brush->intensity[0];
        if (brush->hidden) model->Hide();
        list->push_back(model);
        collapsedmade.push_back(model);
        return model;
    }

    void Map::FinishCollapsedModel(Model* model)
    {
        for (int s = 0; s < model->CountSurfaces(); ++s)
        {
            Surface* surface = model->GetSurface(s);
            surface->UpdateAABB();
            surface->Update(false);
        }
        for (Surface* surface : model->unseensurfaces) surface->UpdateAABB();
        BuildCollapsedShape(model);
        model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB | Entity::RecursiveAABB);
        model->UpdateOctreeNode(false);
    }

    void Map::BuildCollapsedShape(Model* model)
    {
        auto found = collapsedhulls.find(model);
        if (found == collapsedhulls.end()) return;
        PhysicsDriver* driver = PhysicsDriver::GetCurrent();
        Shape* compound = driver != nullptr ? driver->CreateCompound() : nullptr;
        if (compound == nullptr) return;
        // Each hull stands where its brush stood, in the brush's own corners,
        // as a server's brush does: the physics driver then gives each to the
        // library as the server's brush body is given.
        for (const CollapsedHull& hull : found->second) driver->AddCompoundHull(compound, hull.corners, hull.placement);
        driver->FinishCompound(compound);
        model->SetShape(compound);
        compound->Release();
    }

    void Map::CallLoadHook(Entity* entity, Object* container)
    {
        LuaHookContainer* hook = static_cast<LuaHookContainer*>(container);
        Object* extra = static_cast<Object*>(hook->GetUserData());
        const int size = Interpreter::GetStackSize();
        Interpreter::GetGlobal("LuaErrorHandler");
        const int handler = Interpreter::GetStackSize();
        Interpreter::GetGlobal(hook->name);
        if (Interpreter::IsFunction(-1))
        {
            Interpreter::PushObject(entity);
            if (extra != nullptr)
                Interpreter::PushObject(extra);
            else
                Interpreter::PushNull();
            // Counted from the top: a game without the handler still gets its
            // call, run without one.
            Interpreter::Invoke(2, 0, handler - Interpreter::GetStackSize() - 1);
        }
        else
            System::Print("Error: Map load script hook \"" + hook->name + "\" not found.");
        Interpreter::SetStackSize(size);
    }
}
