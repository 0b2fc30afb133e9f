/*
 * Runs one entity's particle effect from a fixed pool that is reused rather than grown. Setters
 * that touch the schedule or the motion end in Reset, which gives each particle a start time at or
 * below zero. Update then steps the pool, keeps activeflags and livecount in agreement, and refits
 * the bounding box around the living particles. Draw builds the quads for the camera it is given
 * and either queues them, draws them, or leaves a sorted entry for a later call. Moving the
 * emitter passes its new placement on to the particles through FollowEmitter.
 */
#include "entities/emitter.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/keepalive.h"
#include "core/sortedobject.h"
#include "core/system.h"
#include "entities/camera.h"
#include "entities/model.h"
#include "graphics/batch.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "math/math.h"
#include "scene/physicsaccess.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        std::string TooManyParticles()
        {
            return "Error: Particle count must be at most " + std::to_string(Emitter::MaxParticles) + ".";
        }

        // Reads a curve of (age, value) points by linear interpolation. The points must be stored
        // in ascending age, because the scan stops at the first one later than the age asked for.
        // With (0, 0) and (1/6, 1), age 1/12 gives Lerp(0, 1, 0.5) = 0.5. An age before the first
        // point takes that point's value.
        float CurveAt(const std::vector<Vec2>& points, float age)
        {
            // No points means a constant factor of 1, so clearing a list switches its curve off
            // instead of hiding the particles.
            if (points.empty()) return 1.0f;
            const Vec2* previous = nullptr;
            for (const Vec2& point : points)
            {
                // With <=, the last of several points at the same time wins. It also leaves
                // point.x strictly above previous->x further down, so the division there never
                // meets a zero span.
                if (point.x <= age)
                {
                    previous = &point;
                    continue;
                }
                if (previous == nullptr) return point.y;
                return Math::Lerp(previous->y, point.y, (age - previous->x) / (point.x - previous->x));
            }
            // Reached when no point lies after the age: the list is not empty, so previous is set
            // and the last value holds.
            return previous->y;
        }

        // A control-point index from outside; false (with a message) when the
        // list has no such point.
        bool CheckPoint(const std::vector<Vec2>& points, int index)
        {
            if (index >= 0 && index < int(points.size())) return true;
            System::Print("Error: Control point index " + std::to_string(index) + " is out of range.");
            return false;
        }

        // Guards the two-element arrays (velocity, colorhsv, particlecolor) that are indexed
        // directly by mode.
        bool CheckMode(int mode)
        {
            if (mode == 0 || mode == 1) return true;
            System::Print("Error: Index " + std::to_string(mode) + " is out of range.");
            return false;
        }

        // (255r, 255g, 255b) as hue in degrees, saturation 0–1 and value 0–255.
        Vec3 RGBToHSV(float r, float g, float b)
        {
            const float red = 255.0f * r, green = 255.0f * g, blue = 255.0f * b;
            const float high = std::max(red, std::max(green, blue));
            const float low = std::min(red, std::min(green, blue));
            const float delta = high - low;
            // Greys, black among them, have no hue. Returning here keeps the divisions by delta
            // and by high away from zero.
            if (delta == 0.0f) return Vec3(0.0f, 0.0f, high);
            float hue;
            if (red > green && red > blue)
            {
                // Red is the strict maximum, so x lies between -1 and 1 and a negative value must
                // wrap round the circle. For (1, 0, 0.5), x is -0.5, the floor is -1, and hue
                // becomes 5.5, which is 330 degrees.
                const float x = (green - blue) / delta;
                hue = x - std::floor(x / 6.0f) * 6.0f;
            }
            else if (green > blue)
                hue = (blue - red) / delta + 2.0f;
            else
                hue = (red - green) / delta + 4.0f;
            // Hue is still in sixths of the circle here. For (1, 0.5, 0) it is 0.5, so the result
            // is 30 degrees, saturation 1, value 255.
            return Vec3(60.0f * hue, delta / high, high);
        }
    }

    // ------------------------------------------------------------------
    // Construction and destruction

    Emitter::Emitter()
    {
        classid = EmitterClass;
        collisiontype = 0;
        renderable = true;
        AddRenderableCount(1);
        shadowmode = 0;
        occlusionculling = true;
        // The emitter keeps its own list iterator so the destructor can take it out without a
        // search. A std::list iterator stays valid while other emitters come and go. Without a
        // world the emitter is in no list, and inemitterlist stays false.
        if (world != nullptr)
        {
            world->emitters.push_back(this);
            emitteriterator = std::prev(world->emitters.end());
            inemitterlist = true;
        }
    }

    Emitter::~Emitter()
    {
        if (inemitterlist && world != nullptr) world->emitters.erase(emitteriterator);
        inemitterlist = false;
        if (surface != nullptr) surface->Release();
        surface = nullptr;
    }

    // Clamps a bad count with a message, where SetParticleCount refuses it, so the caller gets a
    // working emitter either way. The surface must exist before SetMaterial, which hands the
    // material to it, and the interval must be set before Reset, which turns it into start times.
    Emitter* Emitter::Create(int count, Entity* parent)
    {
        if (count < 1)
        {
            System::Print("Error: Particle count must be at least 1.");
            count = 1;
        }
        if (count > MaxParticles)
        {
            System::Print(TooManyParticles());
            count = MaxParticles;
        }
        Emitter* emitter = new Emitter();
        if (parent != nullptr) emitter->SetParent(parent, true);
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        // Without a driver the emitter has no surface. It still schedules and steps its particles,
        // and the other methods test for null before using the surface.
        if (graphics != nullptr) emitter->surface = graphics->CreateSurface();
        emitter->particlecount = count;
        // The same rule as KeepIntervalRule for the default release quantity of 1: 3000 ms over 10
        // particles releases one every 300 ms.
        emitter->interval = float(emitter->duration) / float(count);
        Material* material = Material::Load("Materials/Effects/default.mat");
        if (material != nullptr)
        {
            emitter->SetMaterial(material, false);
            material->Release();
        }
        // A fade in and out, in ages from 0 to 1. With the default duration of 3000 ms, alpha
        // climbs to 1 by 500 ms, holds until 2000 ms and is back at 0 at 3000 ms.
        emitter->AddAlphaControlPoint(0.0f, 0.0f);
        emitter->AddAlphaControlPoint(1.0f / 6.0f, 1.0f);
        emitter->AddAlphaControlPoint(2.0f / 3.0f, 1.0f);
        emitter->AddAlphaControlPoint(1.0f, 0.0f);
        emitter->Reset();
        return emitter;
    }

    int Emitter::GetClass() { return EmitterClass; }

    std::string Emitter::GetClassName() { return "Emitter"; }

    // ------------------------------------------------------------------
    // Settings

    void Emitter::KeepIntervalRule()
    {
        interval = float(duration) * float(releasequantity) / float(particlecount);
    }

    void Emitter::SetEmissionShape(int shape)
    {
        emissionshape = shape;
        Reset();
    }

    int Emitter::GetEmissionShape() { return emissionshape; }

    void Emitter::SetEmissionVolume(const Vec3& volume)
    {
        emissionvolume = volume;
        Reset();
    }

    void Emitter::SetEmissionVolume(float x, float y, float z) { SetEmissionVolume(Vec3(x, y, z)); }

    Vec3 Emitter::GetEmissionVolume() { return emissionvolume; }

    void Emitter::SetVelocity(float x, float y, float z, int mode, bool global)
    {
        if (!CheckMode(mode)) return;
        velocity[mode] = Vec3(x, y, z);
        velocityglobal = global;
        Reset();
    }

    Vec3 Emitter::GetVelocity(int mode)
    {
        if (!CheckMode(mode)) return Vec3(0.0f, 0.0f, 0.0f);
        return velocity[mode];
    }

    void Emitter::SetAcceleration(float x, float y, float z)
    {
        acceleration = Vec3(x, y, z);
        Reset();
    }

    Vec3 Emitter::GetAcceleration() { return acceleration; }

    void Emitter::SetRotationSpeed(float speed) { rotationspeed = speed; }

    float Emitter::GetRotationSpeed() { return rotationspeed; }

    void Emitter::SetRotationByVelocityMode(bool mode) { rotationbyvelocity = mode; }

    bool Emitter::GetRotationByVelocityMode() { return rotationbyvelocity; }

    void Emitter::SetReleaseQuantity(int quantity)
    {
        // Particles are released in groups of this size: none per group
        // would schedule nothing and divide by zero.
        if (quantity < 1)
        {
            System::Print("Error: Release quantity must be at least 1.");
            return;
        }
        releasequantity = quantity;
        KeepIntervalRule();
        Reset();
    }

    int Emitter::GetReleaseQuantity() { return releasequantity; }

    // Sets the time between groups directly, in place of the even spread. The value lasts until
    // the next change of count, release quantity or duration, each of which computes it again.
    void Emitter::SetInterval(float ms)
    {
        interval = ms;
        Reset();
    }

    float Emitter::GetInterval() { return interval; }

    // Turning looping on restarts the emission, while turning it off leaves the particles in
    // flight alone. With whendone set and looping off, Update releases the emitter once nothing is
    // alive or waiting, so a caller that still needs it then must hold its own reference.
    void Emitter::SetLoopMode(bool mode, bool whendone)
    {
        releasewhendone = whendone;
        loop = mode;
        if (mode) Reset();
    }

    bool Emitter::GetLoopMode() { return loop; }

    void Emitter::SetParticleCount(int count)
    {
        if (count < 1)
        {
            System::Print("Error: Particle count must be at least 1.");
            return;
        }
        if (count > MaxParticles)
        {
            System::Print(TooManyParticles());
            return;
        }
        // The interval depends on the count, and Reset uses both to resize the pool and lay out
        // start times, so the order of these three steps matters.
        particlecount = count;
        KeepIntervalRule();
        Reset();
    }

    int Emitter::GetParticleCount() { return particlecount; }

    void Emitter::SetDuration(int ms)
    {
        duration = ms;
        KeepIntervalRule();
        Reset();
    }

    int Emitter::GetDuration() { return duration; }

    void Emitter::Pause() { paused = true; }

    void Emitter::Play() { paused = false; }

    bool Emitter::GetPaused() { return paused; }

    void Emitter::SetMaxScale(float x, float y) { maxscale = Vec2(x, y); }

    void Emitter::SetMaxScale(float s) { maxscale = Vec2(s, s); }

    Vec2 Emitter::GetMaxScale() { return maxscale; }

    float Emitter::GetAlphaControlPointTime(int index)
    {
        return CheckPoint(alphapoints, index) ? alphapoints[size_t(index)].x : 0.0f;
    }

    float Emitter::GetScaleControlPointTime(int index)
    {
        return CheckPoint(scalepoints, index) ? scalepoints[size_t(index)].x : 0.0f;
    }

    float Emitter::GetAlphaControlPointValue(int index)
    {
        return CheckPoint(alphapoints, index) ? alphapoints[size_t(index)].y : 0.0f;
    }

    float Emitter::GetScaleControlPointValue(int index)
    {
        return CheckPoint(scalepoints, index) ? scalepoints[size_t(index)].y : 0.0f;
    }

    int Emitter::CountAlphaControlPoints() { return int(alphapoints.size()); }

    int Emitter::CountScaleControlPoints() { return int(scalepoints.size()); }

    void Emitter::ClearAlphaControlPoints() { alphapoints.clear(); }

    void Emitter::ClearScaleControlPoints() { scalepoints.clear(); }

    // Points are appended, not sorted, so callers must add them in ascending time for CurveAt to
    // read them properly.
    void Emitter::AddAlphaControlPoint(float time, float alpha) { alphapoints.push_back(Vec2(time, alpha)); }

    void Emitter::AddScaleControlPoint(float time, float value) { scalepoints.push_back(Vec2(time, value)); }

    float Emitter::AlphaAt(float age) const { return CurveAt(alphapoints, age); }

    float Emitter::ScaleAt(float age) const { return CurveAt(scalepoints, age); }

    float Emitter::GetAlphaAtTime(float age) { return AlphaAt(age); }

    float Emitter::GetScaleAtTime(float age) { return ScaleAt(age); }

    void Emitter::SetFacingDirection(float x, float y, float z) { facingdirection = Vec3(x, y, z).Normalize(); }

    Vec3 Emitter::GetFacingDirection() { return facingdirection; }

    void Emitter::SetAnimationRows(int rows) { animationrows = rows; }

    int Emitter::GetAnimationRows() { return animationrows; }

    void Emitter::SetAnimationColumns(int columns) { animationcolumns = columns; }

    int Emitter::GetAnimationColumns() { return animationcolumns; }

    void Emitter::SetAnimationCycles(int cycles) { animationcycles = cycles; }

    int Emitter::GetAnimationCycles() { return animationcycles; }

    // Keeps the colour in two forms that must change together: as given, for GetParticleColor, and
    // as hue, saturation and value. Alpha goes into both unscaled, while value runs to 255.
    void Emitter::SetParticleColor(float r, float g, float b, float a, int mode)
    {
        if (!CheckMode(mode)) return;
        const Vec3 hsv = RGBToHSV(r, g, b);
        colorhsv[mode] = Vec4(hsv.x, hsv.y, hsv.z, a);
        particlecolor[mode] = Vec4(r, g, b, a);
    }

    Vec4 Emitter::GetParticleColor(int mode)
    {
        if (!CheckMode(mode)) return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        return particlecolor[mode];
    }

    void Emitter::SetViewMode(int mode) { viewmode = mode; }

    int Emitter::GetViewMode() { return viewmode; }

    // The surface holds a material of its own beside the entity's, so both are set here. Draw asks
    // the entity's one for its sort mode.
    void Emitter::SetMaterial(Material* newmaterial, bool recursive)
    {
        if (surface != nullptr) surface->SetMaterial(newmaterial);
        Entity::SetMaterial(newmaterial, recursive);
    }

    // ------------------------------------------------------------------
    // The schedule

    void Emitter::Reset()
    {
        const int count = particlecount;
        particles.resize(size_t(count));
        activeflags.assign(size_t(count), false);
        livecount = 0;

        std::vector<int> order(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) order[size_t(i)] = i;
        // A Fisher-Yates shuffle: slot i swaps with a random slot from 0 to i, itself included.
        // The order stays a permutation, so each index from 0 to count - 1 is handed out exactly
        // once below.
        for (int i = count - 1; i > 0; --i) std::swap(order[size_t(i)], order[size_t(std::rand() % (i + 1))]);

        // Each particle owns four vertices, so 10 particles need 40. Any other number means the
        // count has changed or the surface is new.
        const bool rebuild = surface != nullptr && surface->CountVertices() != 4 * count;
        if (rebuild) surface->Clear();
        for (int i = 0; i < count; ++i)
        {
            particles[size_t(order[size_t(i)])].index = i;
            Particle& particle = particles[size_t(i)];
            particle.emitter = this;
            // Integer division puts releasequantity particles in each group. With groups of 2 and
            // an interval of 600 ms, particles 0 and 1 start at 0, 2 and 3 at -600, and 4 and 5 at
            // -1200. A particle becomes alive when its time rises above zero.
            particle.time = -std::floor(float(i / releasequantity)) * interval;
            particle.Reset();
            if (!rebuild) continue;
            const Vec3 zero(0.0f, 0.0f, 0.0f);
            const Vec2 none(0.0f, 0.0f);
            const Vec4 colour(1.0f, 1.0f, 1.0f, 0.5f);
            // The four corners differ only in their texture coordinates. The positions are
            // placeholders until Draw builds the quads for a camera.
            surface->AddVertex(zero, zero, Vec2(1.0f, 0.0f), none, colour);
            surface->AddVertex(zero, zero, Vec2(1.0f, 1.0f), none, colour);
            surface->AddVertex(zero, zero, Vec2(0.0f, 1.0f), none, colour);
            surface->AddVertex(zero, zero, Vec2(0.0f, 0.0f), none, colour);
            // Two triangles sharing the diagonal from the first to the third corner. Particle 1
            // owns vertices 4 to 7 and gets 4, 5, 6 and 6, 7, 4.
            surface->AddTriangle(4 * i, 4 * i + 1, 4 * i + 2);
            surface->AddTriangle(4 * i + 2, 4 * i + 3, 4 * i);
        }
        if (rebuild) surface->Invalidate();
    }

    // ------------------------------------------------------------------
    // The per-frame step

    void Emitter::Update()
    {
        updated = true;
        // The box shrinks to the emitter's position first. GatherCollisionCandidates grows its
        // search box from that point, and an emitter with no living particle keeps the box as it
        // is set here.
        aabb.min = position;
        aabb.max = position;
        // Finished: no particle alive and none still to be released. A
        // paused emitter that has none alive starts over (and waits for Play),
        // so it counts as finished then.
        bool waiting = false;
        if (paused && livecount == 0)
        {
            Reset();
        }
        else if (!(paused && particles.empty()))
        {
            if (collisiontype != 0) GatherCollisionCandidates();
            const Particle::Step step(*this);
            // The bounds gather in plain floats and land in the box once.
            float low[3] = {0.0f, 0.0f, 0.0f}, high[3] = {0.0f, 0.0f, 0.0f};
            bool first = true;
            const size_t count = particles.size();
            for (size_t i = 0; i < count; ++i)
            {
                Particle& particle = particles[i];
                particle.Update(step);
                const float t = particle.time;
                // Alive means strictly between zero and the duration. A particle exactly at the
                // duration enters neither branch, so its flag and livecount stay as they were
                // until a later step.
                if (t > 0.0f && t < step.duration)
                {
                    // The flag makes each change of state count once, so livecount always equals
                    // the number of set flags.
                    if (!activeflags[i])
                    {
                        activeflags[i] = true;
                        ++livecount;
                    }
                    const float s = particle.size;
                    const float p[3] = {particle.position.x, particle.position.y, particle.position.z};
                    for (int axis = 0; axis < 3; ++axis)
                    {
                        // The particle's size extends both ways on each axis: position 2 with size
                        // 0.5 covers 1.5 to 2.5.
                        const float a = p[axis] - s, b = p[axis] + s;
                        // Math::Min and Math::Max: ties keep what was there.
                        if (first || a < low[axis]) low[axis] = a;
                        if (first || high[axis] < b) high[axis] = b;
                    }
                    first = false;
                }
                else if ((t <= 0.0f || t > step.duration) && activeflags[i])
                {
                    activeflags[i] = false;
                    --livecount;
                }
                // A particle that has yet to be released keeps the emitter from counting as
                // finished, even when none is alive.
                if (t <= 0.0f) waiting = true;
            }
            if (!first)
            {
                aabb.min = Vec3(low[0], low[1], low[2]);
                aabb.max = Vec3(high[0], high[1], high[2]);
            }
            // The list holds plain pointers to entities that may be gone by the next frame, so it
            // is emptied as soon as the particles have been stepped.
            collisioncandidates.clear();
            aabb.Update();
            InvalidateAABB();
            UpdateOctreeNode(false);
        }
        // This may destroy the emitter, so no member may be used after it.
        if (releasewhendone && !loop && livecount == 0 && !waiting) Release();
    }

    void Emitter::GatherCollisionCandidates()
    {
        collisioncandidates.clear();
        if (world == nullptr) return;
        // Grown by the speeds' magnitudes: a signed growth would turn the box
        // inside out on any axis whose velocities point down.
        const Vec3 reach = velocity[0] + velocity[1];
        const Vec3 grow(2.0f * std::fabs(reach.x), 2.0f * std::fabs(reach.y), 2.0f * std::fabs(reach.z));
        AABB box(aabb.min - grow, aabb.max + grow);
        struct Gather
        {
            // The world calls this for each entity in the box, with the emitter passed along as
            // extra. The emitter itself is left out, and of the others only those whose collision
            // response to its type is 1 are kept.
            static void Add(Entity* entity, Object* extra)
            {
                Emitter* emitter = static_cast<Emitter*>(static_cast<Entity*>(extra));
                if (entity == emitter) return;
                if (PhysicsAccess::Get()->GetCollisionResponse(entity->GetCollisionType(), emitter->collisiontype) == 1)
                    emitter->collisioncandidates.push_back(entity);
            }
        };
        world->ForEachEntityInAABBDo(box, &Gather::Add, this);
    }

    // ------------------------------------------------------------------
    // Placement

    void Emitter::FollowEmitter()
    {
        const Particle::Anchor anchor(*this);
        for (Particle& particle : particles) particle.Follow(anchor);
    }

    void Emitter::SetPosition(float x, float y, float z, bool global)
    {
        Entity::SetPosition(x, y, z, global);
        FollowEmitter();
    }

    void Emitter::UpdateMatrix()
    {
        Entity::UpdateMatrix();
        FollowEmitter();
    }

    void Emitter::UpdateAABB(int flags)
    {
        // After the first Update the global box is the one fitted to the particles, and the
        // entity's own calculation would overwrite it. Other flags still go through.
        if (flags == GlobalAABB && updated) return;
        Entity::UpdateAABB(flags);
    }

    // ------------------------------------------------------------------
    // Copies

    void Emitter::CopyEmitterTo(Emitter* target, int mode)
    {
        if (target == nullptr || target == this) return;
        target->particlecount = particlecount;
        target->particles = particles;
        // The copied records still point at the source emitter, so they are turned to their new
        // owner.
        for (Particle& particle : target->particles) particle.emitter = target;
        target->activeflags = activeflags;
        target->duration = duration;
        target->emissionshape = emissionshape;
        target->particlecolor[0] = particlecolor[0];
        target->particlecolor[1] = particlecolor[1];
        // The target's own surface goes: it would be lost otherwise.
        if (target->surface != nullptr) target->surface->Release();
        target->surface = surface != nullptr ? surface->Copy() : nullptr;
        target->velocity[0] = velocity[0];
        target->velocity[1] = velocity[1];
        target->acceleration = acceleration;
        target->rotationspeed = rotationspeed;
        target->rotationbyvelocity = rotationbyvelocity;
        target->releasequantity = releasequantity;
        target->interval = interval;
        target->loop = loop;
        target->paused = paused;
        target->maxscale = maxscale;
        target->alphapoints = alphapoints;
        target->scalepoints = scalepoints;
        target->colorhsv[0] = colorhsv[0];
        target->colorhsv[1] = colorhsv[1];
        target->viewmode = viewmode;
        target->emissionvolume = emissionvolume;
        target->animationrows = animationrows;
        target->animationcolumns = animationcolumns;
        target->animationcycles = animationcycles;
        target->Reset();
        Entity::CopyTo(target, mode);
        // Comes after Entity::CopyTo so that the surface gets the material the target holds once
        // the entity part has been copied.
        if (target->surface != nullptr) target->surface->SetMaterial(target->material);
    }

    Entity* Emitter::Duplicate(int mode, bool recursive, bool callstart)
    {
        if (dying) return nullptr;
        // Start runs outside code that may release this emitter, so it is kept alive until the
        // copy is done.
        KeepAlive keep(this);
        Emitter* copy = Emitter::Create(particlecount, nullptr);
        // A Start (or a script class's first load) may clear the world and
        // with it the copy's own reference.
        KeepAlive hold(copy);
        CopyEmitterTo(copy, mode);
        // Children are copied before Start is called, so a Start that looks for them finds them in
        // place.
        if (recursive) CopyKids(copy, mode, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return Handed(copy);
    }

    // Copy and Instance differ only in the mode, 1 or 0, which goes on to the entity part and to
    // the children.
    Entity* Emitter::Copy(bool recursive, bool callstart) { return Duplicate(1, recursive, callstart); }

    Entity* Emitter::Instance(bool recursive, bool callstart) { return Duplicate(0, recursive, callstart); }

    // ------------------------------------------------------------------
    // Drawing

    void Emitter::Draw(Entity* cameraentity, bool recursive, bool sorted)
    {
        Camera* camera = dynamic_cast<Camera*>(cameraentity);
        // Probes capture the static scene. A light draws the particles into
        // its shadow map through the shadow form of the batch, at once: its
        // pass has no sorted objects.
        const bool skip = camera == nullptr || camera->staticonly;
        const bool lightpass = camera != nullptr && camera->shadowcamera;
        if (!skip && surface != nullptr)
        {
            if (!sorted && !lightpass && material != nullptr && material->GetSortMode())
            {
                SortedObject entry;
                entry.entity = this;
                entry.surface = surface;
                entry.distance = camera->GetPosition(true).DistanceToPoint(GetPosition(true));
                camera->sortedobjects.push_back(entry);
                // The children are still visited now, because the sorted call does not reach them.
                Entity::Draw(cameraentity, recursive, sorted);
                return;
            }
            Particle::Quads quads(*this, camera);
            Mat4 align;
            // The quads depend on the camera, so they are built anew for each call that draws.
            for (Particle& particle : particles) particle.BuildVertices(quads, align);
            quads.Finish();
            // The quads are in world space: one instance with no transform. The
            // walk queues it with the camera's batches (drawn into the
            // G-buffer after the clear); the sorted pass draws it at once.
            Batch* batch = surface->batches[lightpass ? 1 : 0];
            if (batch != nullptr && sorted) batch->DrawInstance(camera, Mat4(), GetColor(0), this);
            else if (batch != nullptr) batch->AddInstance(camera, Mat4(), GetColor(0), this, &prevmat);
        }
        // In the sorted call the children have already been visited by the unsorted one, and a
        // second visit would draw them twice.
        if (!sorted) Entity::Draw(cameraentity, recursive, sorted);
    }
}
