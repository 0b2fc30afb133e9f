// The hierarchy: parents and children, the counts every ancestor keeps of
// what lies below it, and copying an entity with its children.

#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/debug.h"
#include "core/keepalive.h"
#include "core/string.h"
#include "core/system.h"
#include "scene/entity.h"
#include "scene/octreenode.h"
#include "scene/physicsaccess.h"
#include "scene/world.h"
#include "scripting/component.h"
#include "scripting/componentbase.h"

namespace Orvane
{
    namespace
    {
        // One copy of a hierarchy: each entity of the source tree with its
        // copy (null for a class that makes none), and the copies in the
        // order of their "Start", children before their parent.
        struct TreeCopy
        {
            int mode = 0;
            std::map<Entity*, Entity*> copies;
            std::vector<Entity*> started;
            // A script run by the copying (a class's first load, a Start) may
            // clear the world the copies are in.
            std::list<KeepAlive> held;
        };

        // The whole tree is copied here, one entity at a time, so that its
        // entity properties can be pointed at the copies before any of their
        // scripts starts.
        void CopyBranch(Entity* source, Entity* target, TreeCopy& tree)
        {
            std::vector<Entity*> children(source->kids.begin(), source->kids.end());
            std::list<KeepAlive> held;
            for (Entity* child : children) held.emplace_back(child);
            for (Entity* child : children)
            {
                Entity* copy = tree.mode == 1 ? child->Copy(false, false) : child->Instance(false, false);
                tree.copies[child] = copy;
                // Listeners, joints, terrains, their patches and vegetation
                // layers make no copy: the copy goes without them.
                if (copy == nullptr) continue;
                tree.held.emplace_back(copy);
                CopyBranch(child, copy, tree);
                copy->SetParent(target, true);
                tree.started.push_back(copy);
            }
        }

        // A copy's "entity" property that names an entity of the copied tree
        // names that entity's copy (none when it made none): a prefab's
        // script drives its own instance's parts, never the template's.
        void PointAtCopies(Entity* copy, const std::map<Entity*, Entity*>& copies)
        {
            if (copy->component == nullptr || copy->component->GetScriptClass() == nullptr) return;
            for (const auto& property : copy->component->GetScriptClass()->properties)
            {
                if (property.second != "entity") continue;
                auto found = copies.find(dynamic_cast<Entity*>(copy->GetObject(property.first)));
                if (found == copies.end()) continue;
                copy->component->SetObject(property.first, found->second, false);
            }
        }
    }

    void Entity::SetParent(Entity* newparent, bool global)
    {
        if (newparent == this) Debug::Error("Cannot parent an entity to itself.");
        // Its destructor would release the new child a reference it never
        // took.
        if (newparent != nullptr && newparent->dying)
        {
            System::Print("Error: An entity that is being deleted cannot become a parent.");
            return;
        }
        if (newparent != nullptr)
        {
            for (Entity* e = newparent->parent; e != nullptr; e = e->parent)
                if (e == this) Debug::Error("Cannot parent an entity to its own subhierarchy.");
        }
        if (newparent == parent)
        {
            FixSkeletonRoots();
            return;
        }

        if (parent != nullptr)
        {
            Entity* old = parent;
            if (lightcount > 0) old->AddLightCount(-lightcount);
            old->AddRenderableCount(-renderablecount);
            old->InvalidateAABB();
            old->kids.erase(kiditerator);
            parent = nullptr;
            if (global)
                UpdateLocalTransform();
            else
                UpdateGlobalMatrix(false);
        }
        parent = newparent;
        if (newparent != nullptr)
        {
            RemoveFromOctree();
            if (lightcount > 0) newparent->AddLightCount(lightcount);
            newparent->AddRenderableCount(renderablecount);
            newparent->InvalidateAABB();
            newparent->kids.push_front(this);
            kiditerator = newparent->kids.begin();
            if (global)
                UpdateLocalTransform();
            else
                UpdateGlobalMatrix(false);
        }
        UpdateChildMatrices();
        // A box that changed while under the old parent must not stay stale in
        // the new one; a new root must be placed by its own box.
        recursiveaabbdirty = false;
        InvalidateAABB();
        // Kept local values moved the entity with its new parent: its own box
        // and what it carries go with it (its children followed above).
        if (!global)
        {
            UpdateAABB(GlobalAABB);
            UpdateFollowers();
        }
        UpdateOctreeNode(false);
        // Bones that left their skeleton must leave its bone list too: the
        // skin would otherwise read them after they are gone.
        FixSkeletonRoots();
    }

    Entity* Entity::GetParent() { return parent; }

    int Entity::CountChildren() { return int(kids.size()); }

    Entity* Entity::GetChild(int index)
    {
        if (index < 0 || index >= CountChildren()) Debug::Error("Child index out of range.");
        auto it = kids.begin();
        std::advance(it, index);
        return *it;
    }

    Entity* Entity::FindChild(const std::string& name)
    {
        for (Entity* child : kids)
        {
            if (child->GetKeyValue("name", "") == name) return child;
            Entity* found = child->FindChild(name);
            if (found != nullptr) return found;
        }
        return nullptr;
    }

    void Entity::CopyTo(Entity* target, int mode)
    {
        target->isprefab = isprefab;
        target->navigationmode = navigationmode;
        target->HoldMaterial(material);
        target->SetShadowMode(shadowmode, false);
        if (extras != nullptr || target->extras != nullptr)
        {
            const Extras none;
            const Extras& source = extras != nullptr ? *extras : none;
            Extras& copy = target->GetExtras();
            copy.animations = source.animations;
            copy.animationsequencenames = source.animationsequencenames;
            copy.animationlengths = source.animationlengths;
            copy.bindmatrix = source.bindmatrix;
            copy.pickbox = source.pickbox;
        }
        target->SetViewRange(viewrange, false);
        target->SetCollisionType(GetCollisionType());
        target->position = position;
        target->rotation = rotation;
        target->scale = scale;
        target->quaternion = quaternion;
        target->mat = mat;
        // The local values are relative to this entity's parent; a target in
        // another space (a copy has none) takes its own from the matrix, or
        // its first move would put it where they say in its space.
        if (target->parent != parent) target->UpdateLocalTransform();
        for (int i = 0; i < 3; ++i)
        {
            target->color[i] = color[i];
            target->intensity[i] = intensity[i];
        }
        target->keyvalues = keyvalues;
        target->hidden = hidden;
        target->localaabb = localaabb;
        target->recursiveaabb = recursiveaabb;
        if (target->octreenode != nullptr) target->octreenode->InvalidatePickIndex();
        target->aabb = aabb;
        target->hasskeleton = hasskeleton;
        target->inskeleton = inskeleton;
        target->pickmode = pickmode;
        target->pickradius = pickradius;
        if (shape != nullptr || target->shape != nullptr) target->SetShape(shape);
        if (target->body != nullptr) PhysicsAccess::Get()->MatrixChanged(target);
        if (masscenterset)
        {
            const Extras none;
            const Extras& source = extras != nullptr ? *extras : none;
            target->SetMass(mass, source.masscenter[0], source.masscenter[1], source.masscenter[2],
                            source.inertia[0], source.inertia[1], source.inertia[2]);
        }
        else
            target->SetMass(mass);
        target->SetPhysicsMode(physicsmode);
        target->charactercontrollerangle = charactercontrollerangle;
        if (component != nullptr) CopyScriptTo(target);
    }

    void Entity::CopyKids(Entity* target, int mode, bool callstart)
    {
        TreeCopy tree;
        tree.mode = mode;
        tree.copies[this] = target;
        CopyBranch(this, target, tree);
        // Properties naming a part of the copied tree name that part's copy
        // before any copy's script starts.
        for (const auto& pair : tree.copies)
            if (pair.second != nullptr) PointAtCopies(pair.second, tree.copies);
        if (!callstart) return;
        // Each copy is held until the tree copy ends: an earlier Start may
        // have cleared the world, and a copy that lost its references then
        // still gets its Start whole.
        for (Entity* copy : tree.started) copy->CallFunction("Start", static_cast<Object*>(nullptr));
    }

    Entity* Entity::Handed(Entity* copy)
    {
        if (copy == nullptr || copy->GetRefCount() <= copy->GetPinCount()) return nullptr;
        return copy;
    }

    void Entity::Collapse(Entity* target)
    {
        for (Entity* child : kids)
        {
            if (String::Lower(String::Left(child->GetKeyValue("name", ""), 9)) == "collision") continue;
            child->Collapse(target);
        }
    }

    void Entity::AddRenderableCount(int count)
    {
        if (count == 0) return;
        renderablecount += count;
        if (parent != nullptr) parent->AddRenderableCount(count);
        if (renderablecount < 0) Debug::Error("Renderable entity count error.");
    }

    void Entity::AddLightCount(int count)
    {
        lightcount += count;
        if (parent != nullptr) parent->AddLightCount(count);
    }
}
