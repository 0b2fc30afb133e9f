#pragma once

#include <string>

#include "scene/entity.h"

namespace Orvane
{
    // A joint of a skinned model's skeleton. It enters itself in the bone list
    // of the model that owns the skeleton, bounds itself by the vertices it
    // mainly moves and tells the owner when it moves so that its dynamic
    // shadow is redrawn. The skin palette comes from the owner's bone list and
    // each bone's bind matrix (the surfaces compute it).
    class Bone : public Entity
    {
    public:
        // Index in the skeleton; -1 for none.
        int boneid = -1;
        // The model that owns the skeleton; not reference counted.
        Entity* owner = nullptr;

        static Bone* Create(Entity* parent = nullptr);

        Bone(const Bone&) = delete;
        Bone& operator=(const Bone&) = delete;
        ~Bone() override;

        std::string GetClassName() override;
        void RegisterBones(Entity* owner) override;
        void FixSkeletonRoots() override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void UpdateMatrix() override;
        void BuildAABB(bool recursive) override;

    protected:
        Bone();

    private:
        Entity* Duplicate(int mode, bool recursive, bool callstart);
        // The owner's bone list entry at this bone's index: out when it leaves
        // the skeleton, back in (where the place is free) when it returns.
        void LeaveSkeleton();
        void JoinSkeleton();
    };
}
