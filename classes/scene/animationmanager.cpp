#include "scene/animationmanager.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/keepalive.h"
#include "core/system.h"
#include "core/time.h"
#include "math/math.h"
#include "scene/actor.h"
#include "scene/entity.h"

namespace Orvane
{
    namespace
    {
        // Game times and blend times are ints a script chooses: their sums and
        // differences are taken wide, and a moment is held to what an int holds.
        int BlendEnd(int start, int blendtime)
        {
            const int64_t end = int64_t(start) + int64_t(blendtime);
            return int(std::clamp<int64_t>(end, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        }

        float Span(int from, int to) { return float(int64_t(to) - int64_t(from)); }
    }

    AnimationManager::AnimationManager(Entity* owner) : entity(owner), phase(int(Math::Random(0.0f, 1000.0f))) {}

    void AnimationManager::Play(int sequence, float speed, int blendtime, int mode, int extra,
                                const std::string& callback)
    {
        // The same loop at the same speed already plays.
        if (mode == 0 && !stack.empty())
        {
            const Animation& top = stack.back();
            if (top.mode == 0 && top.sequence == sequence && top.speed == speed) return;
        }
        Animation animation;
        animation.start = int(Time::GetCurrent());
        animation.blendend = BlendEnd(animation.start, blendtime);
        animation.sequence = sequence;
        animation.length = entity->GetAnimationLength(sequence, true);
        animation.speed = speed;
        animation.mode = mode;
        animation.extra = extra;
        animation.callback = callback;
        stack.push_back(animation);
        if (int(stack.size()) > RunawayStack) System::Print("Warning: Runaway animation sequence stack.");
    }

    void AnimationManager::End(const Ending& ending)
    {
        if (!ending.callback.empty()) entity->CallFunction(ending.callback);
        if (entity->actor != nullptr) entity->actor->EndAnimation(ending.sequence);
        entity->CallFunction("EndAnimation", ending.sequence);
    }

    void AnimationManager::Stop(AnimationManager* manager)
    {
        if (manager == nullptr) return;
        if (manager->updating)
            manager->orphaned = true;
        else
            delete manager;
    }

    void AnimationManager::Update()
    {
        // A hook that draws the world again reaches the entity's draw once
        // more; a second walk would erase records under the first.
        if (updating) return;
        // A script called at the end of a sequence may stop the animation or
        // release the entity: both wait until the walk is over.
        KeepAlive keep(entity);
        updating = true;
        Step();
        updating = false;
        if (orphaned) delete this;
    }

    void AnimationManager::Step()
    {
        // The sequences that end this frame are posed first and their hooks
        // run after the walk: the walk raises the hierarchy's matrix lock with
        // its oldest record and lowers it with its newest, and a hook that
        // stopped the animation, played another or changed the limbs in
        // between would leave the lock raised and the entity frozen.
        std::vector<Ending> endings;
        int removebelow = Pose(endings);
        for (const Ending& ending : endings)
        {
            if (orphaned) return;
            End(ending);
        }
        if (orphaned || stack.empty()) return;
        for (int j = 0; j < removebelow && j < int(stack.size());)
        {
            const Animation& a = stack[size_t(j)];
            if (a.mode == 0 || a.ended)
            {
                stack.erase(stack.begin() + j);
                --removebelow;
            }
            else
                ++j;
        }
    }

    int AnimationManager::Pose(std::vector<Ending>& endings)
    {
        Entity* owner = entity;
        const int now = int(Time::GetCurrent());
        const int n = int(stack.size());
        int removebelow = -1;
        for (int i = 0; i < n; ++i)
        {
            Animation& a = stack[size_t(i)];
            int bracket = 0;
            if (n > 1 && i == 0) bracket = 1;
            if (n > 1 && i == n - 1) bracket = -1;
            float weight = a.blendend == a.start ? 1.0f : Span(a.start, now) / Span(a.start, a.blendend);
            weight = std::min(1.0f, weight);
            float frame;
            if (a.mode == 0)
                frame = float(now) * a.speed + float(phase);
            else
            {
                frame = Span(a.start, now) * a.speed;
                if (frame >= float(a.length - 1))
                {
                    frame = float(a.length - 1);
                    removebelow = std::max(removebelow, i + 1);
                    if (!a.ended)
                    {
                        weight = 1.0f;
                        a.ended = true;
                        a.extra = 0;
                        endings.push_back({a.sequence, a.callback});
                        a.callback.clear();
                    }
                }
            }
            owner->SetAnimationFrame(double(frame), weight, a.sequence, true, bracket);
            if (weight >= 1.0f) removebelow = std::max(removebelow, i);
        }
        return removebelow;
    }
}
