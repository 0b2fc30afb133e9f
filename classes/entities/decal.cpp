#include "entities/decal.h"

#include "core/keepalive.h"
#include "entities/camera.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "scene/world.h"

namespace Orvane
{
    Decal::Decal()
    {
        classid = DecalClass;
        collisiontype = 0;
        renderable = true;
        AddRenderableCount(1);
        if (world != nullptr)
        {
            world->decals.push_back(this);
            decaliterator = std::prev(world->decals.end());
            indecallist = true;
        }
    }

    Decal::~Decal()
    {
        if (indecallist && world != nullptr) world->decals.erase(decaliterator);
        indecallist = false;
    }

    Decal* Decal::Create(Material* material, Entity* parent)
    {
        // Without a driver nothing draws a decal: a server's script gets
        // none, as from a spot light's creator.
        if (GraphicsDriver::GetCurrent() == nullptr) return nullptr;
        Decal* decal = new Decal();
        decal->UpdateAABB(LocalAABB | GlobalAABB | RecursiveAABB);
        decal->UpdateOctreeNode(false);
        decal->SetMaterial(material);
        if (parent != nullptr) decal->SetParent(parent, true);
        return decal;
    }

    int Decal::GetClass() { return DecalClass; }

    std::string Decal::GetClassName() { return "Decal"; }

    void Decal::SetRenderMode(int id, bool mode) { rendermodes[id] = mode; }

    bool Decal::GetRenderMode(int id) { return rendermodes[id]; }

    int Decal::GetReceiverMask()
    {
        int mask = 0;
        if (GetRenderMode(BrushClass)) mask |= BrushReceiver;
        if (GetRenderMode(ModelClass)) mask |= ModelReceiver;
        if (GetRenderMode(TerrainClass)) mask |= TerrainReceiver;
        return mask;
    }

    void Decal::UpdateAABB(int flags)
    {
        const Vec3 half = scale * 0.5f;
        // Both boxes are the scale's: a new matrix asks for the global one
        // only, and the local one follows the scale with it.
        if ((flags & (LocalAABB | GlobalAABB)) != 0)
        {
            localaabb.min = -half;
            localaabb.max = half;
            localaabb.Update();
            flags &= ~LocalAABB;
        }
        if ((flags & GlobalAABB) != 0)
        {
            const Vec3 p = mat.GetTranslation();
            aabb.min = p - half;
            aabb.max = p + half;
            aabb.Update();
            flags &= ~GlobalAABB;
        }
        if (flags != 0) Entity::UpdateAABB(flags);
    }

    void Decal::CopyDecalTo(Decal* target, int mode)
    {
        if (target == nullptr || target == this) return;
        target->rendermodes = rendermodes;
        Entity::CopyTo(target, mode);
        // Made from the copy's own scale, not carried over.
        target->UpdateAABB(LocalAABB | GlobalAABB);
    }

    Entity* Decal::Duplicate(int mode, bool recursive, bool callstart)
    {
        if (dying) return nullptr;
        KeepAlive keep(this);
        Decal* copy = Decal::Create(material, nullptr);
        if (copy == nullptr) return nullptr;
        // A Start (or a script class's first load) may clear the world and
        // with it the copy's own reference.
        KeepAlive hold(copy);
        CopyDecalTo(copy, mode);
        if (recursive) CopyKids(copy, mode, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return Handed(copy);
    }

    Entity* Decal::Copy(bool recursive, bool callstart) { return Duplicate(1, recursive, callstart); }

    Entity* Decal::Instance(bool recursive, bool callstart) { return Duplicate(0, recursive, callstart); }

    void Decal::Draw(Entity* cameraentity, bool recursive, bool sorted)
    {
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        // Shadow passes, probe captures and water mirrors take no decals.
        if (camera != nullptr && !camera->shadowcamera && !camera->staticonly && !camera->reflection)
            camera->visibledecals.push_back(this);
        Entity::Draw(cameraentity, recursive, sorted);
    }
}
