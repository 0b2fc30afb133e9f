#pragma once

#include <list>
#include <string>
#include <vector>

#include "entities/particle.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "scene/entity.h"

namespace Orvane
{
    class Material;
    class Surface;

    // An entity that owns a fixed pool of particles, releases them on a
    // schedule laid down by Reset, moves and colours them over their life
    // (Update, once per frame from the world) and draws them as camera-facing
    // quads of one surface built on the CPU in world space. Times are game
    // milliseconds; a particle's age is its time over the duration.
    class Emitter : public Entity
    {
    public:
        // The most particles one emitter holds: every particle costs a record
        // and a quad of four vertices, so far larger pools cannot be built.
        // Scene files are held to the same limit.
        static constexpr int MaxParticles = 1 << 18;

        int particlecount = 0;
        std::vector<Particle> particles;
        std::vector<bool> activeflags;
        int livecount = 0;
        int duration = 3000;
        int emissionshape = 0;
        Surface* surface = nullptr;   // owned
        Vec3 velocity[2] = {Vec3(0.0f, 0.3f, 0.0f), Vec3(0.0f, 0.0f, 0.0f)};   // base, random spread
        Vec3 acceleration = Vec3(0.0f, 0.0f, 0.0f);
        bool updated = false;
        float rotationspeed = 0.0f;
        bool rotationbyvelocity = false;
        int releasequantity = 1;
        float interval = 0.0f;
        bool loop = true;
        bool paused = false;
        bool releasewhendone = false;
        std::vector<Vec2> alphapoints;
        std::vector<Vec2> scalepoints;
        Vec2 maxscale = Vec2(1.0f, 1.0f);
        Vec4 colorhsv[2] = {Vec4(0.0f, 0.0f, 255.0f, 1.0f), Vec4(0.0f, 0.0f, 255.0f, 1.0f)};
        Vec4 particlecolor[2] = {Vec4(1.0f, 1.0f, 1.0f, 1.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f)};
        bool velocityglobal = false;
        int viewmode = 0;
        Vec3 facingdirection = Vec3(0.0f, -1.0f, 0.0f);
        int animationrows = 1;
        int animationcolumns = 1;
        int animationcycles = 1;
        Vec3 emissionvolume = Vec3(1.0f, 1.0f, 1.0f);
        // Entities particles may hit, gathered once per update while the
        // emitter has a collision type.
        std::vector<Entity*> collisioncandidates;

        // count particles (10 by default); a count below 1 makes an emitter
        // of one particle, a count above MaxParticles one of MaxParticles. The new emitter uses "Materials/Effects/default.mat"
        // when it loads.
        static Emitter* Create(int count = 10, Entity* parent = nullptr);

        Emitter(const Emitter&) = delete;
        Emitter& operator=(const Emitter&) = delete;
        ~Emitter() override;

        // ---- settings ----
        virtual void SetEmissionShape(int shape);
        virtual int GetEmissionShape();
        virtual void SetEmissionVolume(const Vec3& volume);
        virtual void SetEmissionVolume(float x, float y, float z);
        virtual Vec3 GetEmissionVolume();
        // mode 0 the base velocity, 1 the random spread; other modes are
        // refused with a message.
        virtual void SetVelocity(float x, float y, float z, int mode = 0, bool global = false);
        virtual Vec3 GetVelocity(int mode = 0);
        virtual void SetAcceleration(float x, float y, float z);
        virtual Vec3 GetAcceleration();
        virtual void SetRotationSpeed(float speed);
        virtual float GetRotationSpeed();
        virtual void SetRotationByVelocityMode(bool mode);
        virtual bool GetRotationByVelocityMode();
        // Quantities and counts below 1 are refused with a message, and so
        // are particle counts above MaxParticles.
        virtual void SetReleaseQuantity(int quantity);
        virtual int GetReleaseQuantity();
        virtual void SetInterval(float interval);
        virtual float GetInterval();
        virtual void SetLoopMode(bool loop, bool releasewhendone = false);
        virtual bool GetLoopMode();
        virtual void SetParticleCount(int count);
        virtual int GetParticleCount();
        virtual void SetDuration(int duration);
        virtual int GetDuration();
        virtual void Pause();
        virtual void Play();
        virtual bool GetPaused();
        virtual void SetMaxScale(float x, float y);
        virtual void SetMaxScale(float scale);
        virtual Vec2 GetMaxScale();
        // Indexes outside the list are fatal ("Index out of range.").
        virtual float GetAlphaControlPointTime(int index);
        virtual float GetScaleControlPointTime(int index);
        virtual float GetAlphaControlPointValue(int index);
        virtual float GetScaleControlPointValue(int index);
        virtual int CountAlphaControlPoints();
        virtual int CountScaleControlPoints();
        virtual void ClearAlphaControlPoints();
        virtual void ClearScaleControlPoints();
        virtual void AddAlphaControlPoint(float time, float alpha);
        virtual float GetAlphaAtTime(float age);
        virtual void AddScaleControlPoint(float time, float scale);
        virtual float GetScaleAtTime(float age);
        virtual void SetFacingDirection(float x, float y, float z);
        virtual Vec3 GetFacingDirection();
        virtual void SetAnimationRows(int rows);
        virtual int GetAnimationRows();
        virtual void SetAnimationColumns(int columns);
        virtual int GetAnimationColumns();
        virtual void SetAnimationCycles(int cycles);
        virtual int GetAnimationCycles();
        // Restarts the emission: every particle waits for its release time.
        virtual void Reset();
        // The per-frame step (the world calls it for every emitter).
        virtual void Update();
        // mode 0 the start colour, 1 the end colour; other modes are refused.
        virtual void SetParticleColor(float r, float g, float b, float a, int mode);
        virtual Vec4 GetParticleColor(int mode);
        virtual void SetViewMode(int mode);
        virtual int GetViewMode();
        virtual void CopyEmitterTo(Emitter* target, int mode);

        // ---- Entity ----
        int GetClass() override;
        std::string GetClassName() override;
        using Entity::SetPosition;
        void SetPosition(float x, float y, float z, bool global = false) override;
        void UpdateAABB(int flags) override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void UpdateMatrix() override;
        using Entity::SetMaterial;
        void SetMaterial(Material* material, bool recursive = false) override;
        void Draw(Entity* camera, bool recursive, bool sorted) override;

        // Per-particle curve values without the virtual call.
        float AlphaAt(float age) const;
        float ScaleAt(float age) const;

    protected:
        Emitter();

    private:
        std::list<Entity*>::iterator emitteriterator;
        bool inemitterlist = false;
        bool building = false;   // inside Reset's surface rebuild

        void KeepIntervalRule();
        void GatherCollisionCandidates();
        void FollowEmitter();
        Entity* Duplicate(int mode, bool recursive, bool callstart);
    };
}
