#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Orvane
{
    class Entity;

    // One playing sequence on an entity's stack.
    struct Animation
    {
        int start = 0;       // game time of Play, ms
        int blendend = 0;    // when the sequence reaches full weight
        int sequence = 0;
        int length = 0;      // frames at Play time
        float speed = 1.0f;  // frames per millisecond
        int mode = 0;        // 0 loops; anything else plays once and holds the last frame
        bool ended = false;
        int extra = 0;
        std::string callback;   // script function called once at the end; emptied then
    };

    // Timed playback of an entity's key tracks: a stack of sequences, oldest
    // first, each turned into a frame and a weight once per drawn frame so
    // that newer ones fade in over older ones. The entity owns it.
    class AnimationManager
    {
    public:
        // More records than this after a Play is reported (and allowed).
        static constexpr int RunawayStack = 20;

        explicit AnimationManager(Entity* entity);
        AnimationManager(const AnimationManager&) = delete;
        AnimationManager& operator=(const AnimationManager&) = delete;

        void Play(int sequence, float speed, int blendtime, int mode, int extra, const std::string& callback);
        void Update();

        // Stops an animation: deletes the manager, or, while its Update runs
        // (an end script may stop it), lets that Update delete it.
        static void Stop(AnimationManager* manager);

        Entity* entity;   // not reference counted
        int phase;        // per-entity frame offset of looping sequences
        std::vector<Animation> stack;

    private:
        // A sequence played once that reached its end in this Update.
        struct Ending
        {
            int sequence;
            std::string callback;
        };

        // Fires the once-only end of a sequence: the callback, the actor,
        // "EndAnimation"; a hook that stops the animation ends the rest.
        void End(const Ending& ending);
        void Step();
        // Applies every record to the entity (no script runs here), lists the
        // records that ended and gives the index below which records may go.
        int Pose(std::vector<Ending>& endings);

        bool updating = false;
        bool orphaned = false;
    };
}
