/*
 * Keeps each bone's place in the bone list of its skeleton's owner as the bone is registered,
 * moved to another root or destroyed. The list holds plain pointers and is reached through the
 * owner, so a bone has to leave the old list before its owner changes. During static
 * initialization the code also hands Surface and Entity one function each, through which they get
 * at a bone's matrices and at its Entity base.
 */
#include "entities/bone.h"

#include "core/keepalive.h"
#include "entities/model.h"
#include "graphics/surface.h"
#include "math/math.h"
#include "math/transform.h"

namespace Orvane
{
    namespace
    {
        // What the skinning reads of a bone: where it is now and where it was
        // when the skin was bound.
        bool BoneMatricesOf(Bone* bone, const Mat4*& global, const Mat4*& bindinverse)
        {
            // Stands in for the bind matrix of a bone without extras; static because the caller
            // receives only a pointer to it.
            static const Mat4 unbound;
            global = &bone->mat;
            bindinverse = bone->extras != nullptr ? &bone->extras->bindmatrix : &unbound;
            return true;
        }

        // The comma expression makes the call during static initialization; the constant exists
        // only to give it a place to run.
        const bool bonesinstalled = (Surface::SetBoneMatrices(BoneMatricesOf), true);

        Entity* EntityOf(Bone* bone) { return bone; }

        const bool boneentityinstalled = (Entity::SetBoneEntity(EntityOf), true);
    }

    Bone::Bone()
    {
        classid = BoneClass;
        collisiontype = 0;
        shadowmode = DynamicShadow;
        pickmode = 0;
    }

    Bone::~Bone()
    {
        // Must come before owner is cleared, since the list is found through it.
        LeaveSkeleton();
        owner = nullptr;
        boneid = -1;
    }

    void Bone::LeaveSkeleton()
    {
        if (owner == nullptr || boneid < 0 || owner->extras == nullptr) return;
        std::vector<Bone*>& bones = owner->extras->bones;
        // Clears the place only while it still holds this bone, as RegisterBones may have given it
        // to another with the same id. The entry is nulled, not erased, so the other bones keep
        // their indices.
        if (size_t(boneid) < bones.size() && bones[size_t(boneid)] == this) bones[size_t(boneid)] = nullptr;
    }

    void Bone::JoinSkeleton()
    {
        if (owner == nullptr || boneid < 0) return;
        std::vector<Bone*>& bones = owner->GetExtras().bones;
        // Id 4 in a list of two grows it to five, with nulls in between.
        if (bones.size() < size_t(boneid) + 1u) bones.resize(size_t(boneid) + 1u, nullptr);
        if (bones[size_t(boneid)] == nullptr) bones[size_t(boneid)] = this;
    }

    Bone* Bone::Create(Entity* parent)
    {
        Bone* bone = new Bone();
        if (parent != nullptr) bone->SetParent(parent, false);
        return bone;
    }

    std::string Bone::GetClassName() { return "Bone"; }

    void Bone::RegisterBones(Entity* skeletonowner)
    {
        owner = skeletonowner;
        if (boneid >= 0 && owner != nullptr)
        {
            std::vector<Bone*>& bones = owner->GetExtras().bones;
            if (bones.size() < size_t(boneid) + 1u) bones.resize(size_t(boneid) + 1u, nullptr);
            // Takes the place even when another bone holds it, unlike JoinSkeleton.
            bones[size_t(boneid)] = this;
        }
        Entity::RegisterBones(skeletonowner);
    }

    void Bone::FixSkeletonRoots()
    {
        Entity* root = FindSkeletonRoot();
        if (root != owner)
        {
            // Leaves by the old owner, joins by the new one; with the order changed the old list
            // would keep the pointer.
            LeaveSkeleton();
            owner = root;
            JoinSkeleton();
        }
        Entity::FixSkeletonRoots();
    }

    Entity* Bone::Duplicate(int mode, bool recursive, bool callstart)
    {
        if (dying) return nullptr;
        KeepAlive keep(this);
        Bone* copy = Bone::Create(nullptr);
        // A Start (or a script class's first load) may clear the world and
        // with it the copy's own reference.
        KeepAlive hold(copy);
        copy->boneid = boneid;
        CopyTo(copy, mode);
        copy->inskeleton = inskeleton;
        if (recursive) CopyKids(copy, mode, callstart);
        // Start runs last, so the script finds the children already copied.
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return Handed(copy);
    }

    Entity* Bone::Copy(bool recursive, bool callstart) { return Duplicate(1, recursive, callstart); }

    Entity* Bone::Instance(bool recursive, bool callstart) { return Duplicate(0, recursive, callstart); }

    void Bone::UpdateMatrix()
    {
        // A bone that was never registered finds its owner when it first moves.
        if (owner == nullptr) owner = FindSkeletonRoot();
        if (owner != nullptr) owner->QueueShadowCaster();
        Entity::UpdateMatrix();
    }

    void Bone::BuildAABB(bool recursive)
    {
        AABB box;
        bool any = false;
        Model* model = owner != nullptr && owner->GetClass() == ModelClass ? dynamic_cast<Model*>(owner) : nullptr;
        if (model != nullptr)
        {
            for (Surface* surface : model->surfaces)
            {
                if (surface->boneindices == nullptr || surface->boneweights == nullptr) continue;
                const int count = surface->CountVertices();
                for (int v = 0; v < count; ++v)
                    for (int k = 0; k < Surface::BoneSlots; ++k)
                    {
                        if (surface->GetVertexBoneIndice(v, k) != boneid) continue;
                        // A vertex weighted 0.7 and 0.3 counts for the first bone only; one
                        // weighted 0.5 and 0.5 counts for both.
                        if (surface->GetVertexBoneWeight(v, k) < 0.5f) continue;
                        const Vec3 p = Transform::Point(surface->GetVertexPosition(v), owner, this);
                        // The first point seeds both corners, so the box's initial values never
                        // widen it.
                        box.min = any ? Math::Min(box.min, p) : p;
                        box.max = any ? Math::Max(box.max, p) : p;
                        any = true;
                    }
            }
        }
        box.Update();
        SetPickBox(box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z);
        localaabb = box;
        Entity::BuildAABB(recursive);
    }
}
