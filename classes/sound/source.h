#pragma once

#include <list>

#include "core/object.h"
#include "math/vec2.h"
#include "math/vec3.h"

namespace Orvane
{
    class Channel;
    class Entity;
    class Sound;
    class SoundDriver;

    // One playing instance of a sound: its settings and a playback state. A
    // source is a virtual voice: it holds a channel of its driver's pool only
    // while audible, and the driver's Update gives a waiting one a channel
    // when one frees up or the listener comes within range.
    class Source : public Object
    {
    public:
        static constexpr int Stopped = 0;
        static constexpr int Playing = 1;
        static constexpr int Paused = 2;

        // A new source of the current driver; null without one.
        static Source* Create();

        Source(const Source&) = delete;
        Source& operator=(const Source&) = delete;
        ~Source() override;

        std::string GetClassName() override;

        virtual void SetTime(float seconds) = 0;
        virtual float GetTime() = 0;
        virtual void Play() = 0;
        // Playing without starting: the driver's next Update starts it.
        virtual void Cue() = 0;
        virtual void Pause() = 0;
        virtual void Resume() = 0;
        virtual void Stop() = 0;
        virtual void SetDirection(const Vec3& direction) = 0;
        virtual void SetConeAngles(float inner, float outer) = 0;
        virtual void SetSound(Sound* sound) = 0;
        virtual int GetState() = 0;
        virtual void SetVolume(float volume) = 0;
        virtual void SetPitch(float pitch) = 0;
        virtual void SetVelocity(float velocity) = 0;
        virtual void SetRange(float range) = 0;
        virtual void SetLoopMode(bool mode) = 0;
        virtual void SetPosition(const Vec3& position) = 0;
        virtual float GetPitch() = 0;
        virtual float GetVolume() = 0;

        // Beyond range of the driver's listener: positional, not looping and
        // farther away than its range. Looping sources never wait for range.
        bool OutOfRange() const;
        // True when the source can be heard through its driver: it has a
        // sound, and the sound belongs to the same device.
        bool Playable() const;
        // The driver is going away: the source keeps its settings and state
        // but no longer reaches a device.
        void Detach();

        SoundDriver* driver = nullptr;
        float volume = 1.0f;
        float pitch = 1.0f;
        float range = 0.0f;
        bool loopmode = false;
        Vec3 position;
        Sound* sound = nullptr;
        int state = Stopped;
        std::list<Source*>::iterator listposition;
        Channel* channel = nullptr;
        float time = 0.0f;
        Vec2 coneangles = Vec2(45.0f, 90.0f);
        // Released by the driver's Update once finished (Sound::Play).
        bool autorelease = false;
        // The entity that emitted the source and holds it in its list.
        Entity* entity = nullptr;

    protected:
        // Joins the list of the driver that makes it, at the front.
        explicit Source(SoundDriver* driver);
        // Leaves the driver's list; the backend's destructor has stopped it.
        void LeaveDriver();
    };
}
