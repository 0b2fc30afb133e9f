#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/debug.h"
#include "core/numbertostring.h"
#include "core/string.h"
#include "math/math.h"
#include "scene/animationmanager.h"
#include "scene/entity.h"

namespace Orvane
{
    namespace
    {
        Entity::AnimationSource animationsource = nullptr;
        Entity::BoneEntity boneentity = nullptr;

        const std::vector<std::vector<float>> notracks;
        const std::vector<std::string> nonames;
        const std::vector<int> nolengths;

        // A name that is a sequence number written as text.
        bool NumericName(const std::string& name, int& index)
        {
            index = String::Int(name);
            return NumberToString(index) == name;
        }

        Quat FrameQuat(const std::vector<float>& track, int frame)
        {
            const size_t k = size_t(frame) * 7u;
            return Quat(track[k + 3], track[k + 4], track[k + 5], track[k + 6]);
        }

        Vec3 FramePosition(const std::vector<float>& track, int frame)
        {
            const size_t k = size_t(frame) * 7u;
            return Vec3(track[k], track[k + 1], track[k + 2]);
        }

        // Written in place: a pose sets the values only (an assignment would
        // also copy a temporary's object state over the entity's own).
        // The arcsine of a zero is that zero, sign and all: a joint that turns
        // about one or two axes (a knee, an elbow) leaves a term zero every
        // frame, and the library call would return the same bits.
        float NegatedASin(float s) { return s == 0.0f ? -s : -Math::ASin(s); }

        // Likewise the angle of (x, ±0) for a positive x is that zero.
        float NegatedATan2(float y, float x) { return y == 0.0f && x > 0.0f ? -y : -Math::ATan2(y, x); }

        void SetEuler(Vec3& r, const Quat& q)
        {
            r.x = NegatedASin(Math::Clamp(2.0f * q.z * q.y + 2.0f * q.x * q.w, -1.0f, 1.0f));
            r.y = NegatedATan2(2.0f * q.y * q.w - 2.0f * q.z * q.x, 1.0f - 2.0f * q.y * q.y - 2.0f * q.x * q.x);
            r.z = NegatedATan2(2.0f * q.z * q.w - 2.0f * q.y * q.x, 1.0f - 2.0f * q.z * q.z - 2.0f * q.x * q.x);
        }

        // The two keys a time falls between on a track of n keys, and how far
        // it is from the first to the second.
        struct KeyPair
        {
            int n = 0;
            int f0 = 0;
            int f1 = 0;
            float m = 0.0f;
        };

        KeyPair KeysAt(double time, int n)
        {
            KeyPair keys;
            keys.n = n;
            const double t = Math::Mod(time, double(n));
            keys.f0 = Math::SaturatedInt(std::floor(t));
            keys.f1 = Math::SaturatedInt(std::ceil(t));
            keys.m = float(t - double(keys.f0));
            // Rounding of a negative time may land on n itself.
            if (keys.f0 < 0 || keys.f0 > n - 1) keys.f0 = 0;
            if (keys.f1 > n - 1 || keys.f1 < 0) keys.f1 = 0;
            return keys;
        }

        // One pose of a hierarchy: every entity takes the same time, and the
        // bones of a skeleton mostly share their track length, so the keys a
        // length falls between are worked out once and reused.
        struct PoseWalk
        {
            double time;
            float blend;
            int sequence;
            int lock;
            KeyPair keys;
            // The bone list of the skeleton being walked, and how many of its
            // bones the walk has begun (the next is most likely that entry):
            // files list their bones in the order the walk meets them.
            const std::vector<Bone*>* bones = nullptr;
            size_t posed = 0;

            const KeyPair& KeysFor(int n)
            {
                if (keys.n != n) keys = KeysAt(time, n);
                return keys;
            }
        };

        // Every bone of every posed skeleton comes here each frame: the keys are
        // blended as plain numbers, in the order and precision of the vector
        // operations they stand for, so that the pose is the same to the bit
        // without a temporary per step.
        void PoseFromTrack(Entity& entity, PoseWalk& walk)
        {
            const std::vector<std::vector<float>>& tracks = entity.extras->animations;
            const int sequence = walk.sequence;
            const float blend = walk.blend;
            if (sequence < 0 || size_t(sequence) >= tracks.size()) return;
            const std::vector<float>& track = tracks[size_t(sequence)];
            if (track.size() < 7u) return;
            const KeyPair& keys = walk.KeysFor(int(track.size() / 7u));
            const int f0 = keys.f0, f1 = keys.f1;
            const float m = keys.m;
            const float* k0 = track.data() + size_t(f0) * 7u;
            const float* k1 = track.data() + size_t(f1) * 7u;
            const Quat q0(k0[3], k0[4], k0[5], k0[6]);
            const Quat q1(k1[3], k1[4], k1[5], k1[6]);
            const float w0 = 1.0f - m;
            const float px = k0[0] * w0 + k1[0] * m, py = k0[1] * w0 + k1[1] * m, pz = k0[2] * w0 + k1[2] * m;
            Vec3& position = entity.position;
            Quat& quaternion = entity.quaternion;
            if (blend < 1.0f)
            {
                Quat q;
                q0.Slerp(q1, m, q);
                const float keep = 1.0f - blend;
                position.x = position.x * keep + px * blend;
                position.y = position.y * keep + py * blend;
                position.z = position.z * keep + pz * blend;
                Quat mixed;
                quaternion.Slerp(q, blend, mixed);
                quaternion.x = mixed.x, quaternion.y = mixed.y, quaternion.z = mixed.z, quaternion.w = mixed.w;
            }
            else
            {
                position.x = px, position.y = py, position.z = pz;
                // Slerp writes the components alone.
                q0.Slerp(q1, m, quaternion);
            }
            SetEuler(entity.rotation, quaternion);
        }

        // ---- reading ahead ----
        // A skeleton's bones, their extras, track lists and tracks are blocks
        // of their own on the heap, and a pose reads and writes some twenty
        // lines of them per bone. Walked cold (a hundred skinned models do not
        // stay in the cache from one frame to the next), each bone would wait
        // for its blocks one after the other. While a bone is posed, the
        // blocks of the bones after it are asked for in three steps, each
        // reading only what an earlier step asked for: by its turn a bone's
        // blocks are there. Nothing here writes or decides anything.

        void Fetch(const void* from, const void* to)
        {
            constexpr uintptr_t line = 64;
            const uintptr_t end = reinterpret_cast<uintptr_t>(to);
            for (uintptr_t a = reinterpret_cast<uintptr_t>(from) & ~(line - 1); a < end; a += line)
                __builtin_prefetch(reinterpret_cast<const void*>(a), 1);
        }

        // What a pose reads and writes of an entity: its fields up to its
        // local box.
        void FetchEntity(const Entity* entity) { Fetch(entity, &entity->localaabb + 1); }

        // The two keys the entity's pose will read.
        void FetchKeys(const Entity& entity, PoseWalk& walk)
        {
            if (entity.extras == nullptr) return;
            const std::vector<std::vector<float>>& tracks = entity.extras->animations;
            if (walk.sequence < 0 || size_t(walk.sequence) >= tracks.size()) return;
            const std::vector<float>& track = tracks[size_t(walk.sequence)];
            if (track.size() < 7u) return;
            const KeyPair& keys = walk.KeysFor(int(track.size() / 7u));
            const float* k0 = track.data() + size_t(keys.f0) * 7u;
            const float* k1 = track.data() + size_t(keys.f1) * 7u;
            Fetch(k0, k0 + 7);
            Fetch(k1, k1 + 7);
        }

        // Along a bone list, each step a bone further ahead than the one it
        // builds on: the entity of the bone three after the next, the extras
        // and child-list entry of the one two after it, the track list of the
        // one after it and the keys of the next. Each step reads lines asked
        // for a pose or more before.
        const Entity* ListedBone(const PoseWalk& walk, size_t ahead)
        {
            const size_t i = walk.posed + ahead;
            if (boneentity == nullptr || i >= walk.bones->size()) return nullptr;
            Bone* bone = (*walk.bones)[i];
            return bone != nullptr ? boneentity(bone) : nullptr;
        }

        void FetchAlongBones(PoseWalk& walk)
        {
            if (const Entity* bone = ListedBone(walk, 3)) FetchEntity(bone);
            if (const Entity* bone = ListedBone(walk, 2))
            {
                if (bone->extras != nullptr) Fetch(bone->extras.get(), &bone->extras->animations + 1);
                if (!bone->kids.empty()) __builtin_prefetch(&bone->kids.front(), 0);
            }
            const Entity* next = ListedBone(walk, 1);
            if (next != nullptr && next->extras != nullptr)
            {
                const std::vector<std::vector<float>>& tracks = next->extras->animations;
                if (walk.sequence >= 0 && size_t(walk.sequence) < tracks.size())
                    __builtin_prefetch(&tracks[size_t(walk.sequence)], 0);
            }
            if (const Entity* bone = ListedBone(walk, 0)) FetchKeys(*bone, walk);
        }

        // The bone list a skeleton's owner holds, for the walk below it.
        const std::vector<Bone*>* BonesOf(const Entity& entity)
        {
            if (entity.extras == nullptr || entity.extras->bones.empty()) return nullptr;
            return &entity.extras->bones;
        }

        void PoseOne(Entity& entity, PoseWalk& walk, bool recursive);

        // SetAnimationFrame's walk: the children are posed here directly, not
        // through the virtual entry each, so that the walk carries its keys.
        // Below a skeleton's owner the walk reads ahead along its bone list.
        void Pose(Entity& entity, PoseWalk& walk, bool recursive)
        {
            const std::vector<Bone*>* bones = recursive ? BonesOf(entity) : nullptr;
            if (bones == nullptr)
            {
                PoseOne(entity, walk, recursive);
                return;
            }
            const std::vector<Bone*>* outer = walk.bones;
            const size_t outerposed = walk.posed;
            walk.bones = bones;
            walk.posed = 0;
            // The first bones have had no pose before them to ask for theirs.
            for (size_t i = 0; i < 3 && i < bones->size(); ++i)
                if (const Entity* bone = ListedBone(walk, i)) FetchEntity(bone);
            PoseOne(entity, walk, recursive);
            walk.bones = outer;
            walk.posed = outerposed;
        }

        void PoseOne(Entity& entity, PoseWalk& walk, bool recursive)
        {
            if (walk.bones != nullptr) FetchAlongBones(walk);
            entity.matrixlockcount += walk.lock;
            if (entity.shadowmode != 0) entity.QueueShadowCaster();
            if (entity.extras != nullptr && walk.blend > 0.0f) PoseFromTrack(entity, walk);
            if (entity.matrixlockcount == 0)
            {
                entity.UpdateGlobalMatrix(false);
                entity.UpdateAABB(Entity::GlobalAABB);
            }
            if (!recursive) return;
            for (Entity* child : entity.kids)
                if (child->animationmanager == nullptr)
                {
                    ++walk.posed;
                    Pose(*child, walk, true);
                }
        }
    }

    void Entity::SetAnimationSource(AnimationSource source) { animationsource = source; }

    void Entity::SetBoneEntity(BoneEntity function) { boneentity = function; }

    int Entity::CountAnimations() { return extras != nullptr ? int(extras->animations.size()) : 0; }

    int Entity::GetAnimationLength(int sequence, bool recursive)
    {
        if (extras == nullptr || sequence < 0) return 0;
        if (recursive)
            return size_t(sequence) < extras->animationlengths.size() ? extras->animationlengths[size_t(sequence)] : 0;
        if (size_t(sequence) >= extras->animations.size()) return 0;
        return int(extras->animations[size_t(sequence)].size() / 7u);
    }

    int Entity::GetAnimationLength(const std::string& name, bool recursive)
    {
        int index = 0;
        if (NumericName(name, index)) return GetAnimationLength(index, recursive);
        index = FindAnimationSequence(name);
        return index >= 0 ? GetAnimationLength(index, recursive) : 0;
    }

    int Entity::FindAnimationSequence(const std::string& name)
    {
        const std::vector<std::string>& names = extras != nullptr ? extras->animationsequencenames : nonames;
        const std::string wanted = String::Lower(name);
        for (size_t i = 0; i < names.size(); ++i)
            if (String::Lower(names[i]) == wanted) return int(i);
        return -1;
    }

    std::string Entity::GetAnimationSequenceName(int index)
    {
        if (extras == nullptr || index < 0 || size_t(index) >= extras->animationsequencenames.size()) return "";
        return extras->animationsequencenames[size_t(index)];
    }

    void Entity::SetAnimationSequenceName(int index, const std::string& name)
    {
        if (index < 0) return;
        std::vector<std::string>& names = GetExtras().animationsequencenames;
        if (names.size() < size_t(index) + 1u) names.resize(size_t(index) + 1u);
        names[size_t(index)] = name;
    }

    Mat4 Entity::GetAnimationFrame(int frame, int sequence)
    {
        // Unlike the file-driven paths, a script may ask for anything here.
        Mat4 m;
        if (extras == nullptr || sequence < 0 || size_t(sequence) >= extras->animations.size()) return m;
        const std::vector<float>& track = extras->animations[size_t(sequence)];
        if (frame < 0 || size_t(frame) >= track.size() / 7u) return m;
        m.SetTransform(FramePosition(track, frame), FrameQuat(track, frame), Vec3(1.0f, 1.0f, 1.0f));
        return m;
    }

    void Entity::SetAnimationFrame(double time, float blend, int sequence, bool recursive, int lock)
    {
        PoseWalk walk{time, blend, sequence, lock, KeyPair()};
        Pose(*this, walk, recursive);
    }

    void Entity::SetAnimationFrame(double time, float blend, const std::string& name, bool recursive, int lock)
    {
        int index = FindAnimationSequence(name);
        if (index < 0 && !NumericName(name, index)) return;
        SetAnimationFrame(time, blend, index, recursive, lock);
    }

    void Entity::PlayAnimation(int sequence, float speed, int blendtime, int mode, const std::string& endhook)
    {
        if (animationmanager == nullptr) animationmanager = new AnimationManager(this);
        animationmanager->Play(sequence, speed, blendtime, mode, 0, endhook);
    }

    void Entity::PlayAnimation(const std::string& name, float speed, int blendtime, int mode,
                               const std::string& endhook)
    {
        int index = 0;
        if (!NumericName(name, index)) index = FindAnimationSequence(name);
        if (index < 0) return;
        PlayAnimation(index, speed, blendtime, mode, endhook);
    }

    void Entity::StopAnimation()
    {
        AnimationManager* manager = animationmanager;
        animationmanager = nullptr;
        AnimationManager::Stop(manager);
    }

    void Entity::CopyAnimations(Entity* source)
    {
        if (source == nullptr || source == this) return;
        const int c = source->CountAnimations();
        if (c > 0 || source->extras != nullptr)
        {
            Extras& mine = GetExtras();
            const Extras& theirs = source->GetExtras();
            const size_t b = mine.animations.size();
            // Names and lengths line up with the tracks from here on.
            mine.animationsequencenames.resize(b);
            mine.animationlengths.resize(b);
            for (int i = 0; i < c; ++i)
            {
                mine.animations.push_back(theirs.animations[size_t(i)]);
                mine.animationsequencenames.push_back(size_t(i) < theirs.animationsequencenames.size()
                                                          ? theirs.animationsequencenames[size_t(i)]
                                                          : std::string());
                mine.animationlengths.push_back(
                    size_t(i) < theirs.animationlengths.size() ? theirs.animationlengths[size_t(i)] : 0);
            }
        }
        const int children = std::min(CountChildren(), source->CountChildren());
        for (int i = 0; i < children; ++i) GetChild(i)->CopyAnimations(source->GetChild(i));
    }

    int Entity::LoadAnimation(const std::string& path)
    {
        if (animationsource == nullptr) return -1;
        Entity* model = animationsource(path);
        if (model == nullptr) return -1;
        // Sequences that existed before stay whole: the loaded ones are
        // appended and nothing is emptied.
        CopyAnimations(model);
        model->Release();
        return CountAnimations() - 1;
    }

    int Entity::ExtractAnimationSequence(int sequence, int first, int count, bool replace)
    {
        if (sequence < 0 || sequence >= CountAnimations()) return -1;
        Extras& mine = GetExtras();
        const std::vector<float>& track = mine.animations[size_t(sequence)];
        const int frames = int(track.size() / 7u);
        std::vector<float> part;
        if (first >= 0)
            for (int f = first; f < first + count && f < frames; ++f)
                part.insert(part.end(), track.begin() + ptrdiff_t(f) * 7, track.begin() + ptrdiff_t(f) * 7 + 7);
        if (mine.animationlengths.size() < mine.animations.size()) mine.animationlengths.resize(mine.animations.size());
        int result = sequence;
        if (replace)
        {
            mine.animations[size_t(sequence)] = part;
            mine.animationlengths[size_t(sequence)] = count;
        }
        else
        {
            mine.animations.push_back(part);
            mine.animationlengths.resize(mine.animations.size() - 1u);
            mine.animationlengths.push_back(count);
            result = int(mine.animations.size()) - 1;
        }
        for (int i = 0; i < CountChildren(); ++i) GetChild(i)->ExtractAnimationSequence(sequence, first, count, replace);
        return result;
    }

    void Entity::RemoveAnimationSequence(int index)
    {
        Debug::Assert(index >= 0);
        if (index < 0) return;
        if (extras != nullptr)
        {
            if (size_t(index) < extras->animations.size())
            {
                extras->animations.erase(extras->animations.begin() + index);
                if (size_t(index) < extras->animationlengths.size())
                    extras->animationlengths.erase(extras->animationlengths.begin() + index);
            }
            if (size_t(index) < extras->animationsequencenames.size())
                extras->animationsequencenames.erase(extras->animationsequencenames.begin() + index);
        }
        for (int i = 0; i < CountChildren(); ++i) GetChild(i)->RemoveAnimationSequence(index);
    }

    Bone* Entity::GetBone(int index)
    {
        if (extras == nullptr || index < 0 || size_t(index) >= extras->bones.size()) return nullptr;
        return extras->bones[size_t(index)];
    }

    void Entity::RegisterBones(Entity* owner)
    {
        if (hasskeleton) return;
        for (Entity* child : kids) child->RegisterBones(owner);
    }

    Entity* Entity::FindSkeletonRoot()
    {
        for (Entity* e = this; e != nullptr; e = e->parent)
        {
            if (e->hasskeleton) return e;
            if (!e->inskeleton) return nullptr;
        }
        return nullptr;
    }

    void Entity::FixSkeletonRoots()
    {
        for (Entity* child : kids) child->FixSkeletonRoots();
    }
}
