/*
 * Simulates an emitter's particles on the CPU and writes each as a quad into the emitter's
 * surface. Values common to the pool are gathered once, in Anchor for following the emitter, Step
 * for a simulation step and Quads for a draw. A particle's time drives its state: at zero or below
 * it waits at the emitter, up to the duration it moves and is drawn, and past it Reset makes it
 * wait again if the emitter loops. A draw builds Quads, calls BuildVertices per particle and ends
 * with Finish.
 */
#include "entities/particle.h"

#include <cmath>
#include <cstring>

#include "core/time.h"
#include "entities/camera.h"
#include "entities/emitter.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "graphics/surfacearrays.h"
#include "graphics/vertexarray.h"
#include "math/mat4.h"
#include "math/math.h"
#include "math/transform.h"
#include "scene/pickinfo.h"

namespace Orvane
{
    namespace
    {
        Entity* const WorldSpace = nullptr;

        // One 60 Hz step in game milliseconds.
        constexpr double FrameTime = 1000.0 / 60.0;

        float Spread(float s) { return Math::Random(-s / 2.0f, s / 2.0f); }

        // The direction a camera looks along, in world space; level for view
        // mode 1, whose quads turn about the vertical only.
        Vec3 ViewAxis(Camera* view, int viewmode)
        {
            const Vec4 z = view->GetMatrix(true)[2];
            return Vec3(z.x, viewmode == 1 ? 0.0f : z.y, z.z).Normalize();
        }

        Vec3 ShapePoint(int shape, const Vec3& v)
        {
            if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) return Vec3(0.0f, 0.0f, 0.0f);
            switch (shape)
            {
            case 0:
                return Vec3(Math::Random(-v.x, v.x), Math::Random(-v.y, v.y), Math::Random(-v.z, v.z));
            case 1:
            {
                // A point on the shell of an ellipsoid with half-axes v, as the squares of the
                // three factors add up to 1.
                const float a = Math::Random(0.0f, 360.0f), b = Math::Random(0.0f, 360.0f);
                return Vec3(v.x * Math::Cos(a) * Math::Cos(b), v.y * Math::Cos(a) * Math::Sin(b), v.z * Math::Sin(a));
            }
            case 2:
            {
                // The cosine of a scales the radius, so points fill the inside of the cylinder and
                // not just its wall.
                const float a = Math::Random(0.0f, 360.0f), b = Math::Random(0.0f, 360.0f);
                return Vec3(v.x * Math::Cos(a) * Math::Cos(b), Math::Random(-v.y, v.y), v.z * Math::Cos(a) * Math::Sin(b));
            }
            case 3:
            {
                const float b = Math::Random(0.0f, 360.0f);
                return Vec3(v.x * Math::Sin(b), Math::Random(-v.y, v.y), v.z * Math::Cos(b));
            }
            case 4:
            {
                // A torus around the y axis: with v (2, 0.5, 0.5) points lie 1.5 to 2.5 from the
                // axis and up to 0.5 above or below.
                const float a = Math::Random(0.0f, 360.0f), b = Math::Random(0.0f, 360.0f);
                const float ring = v.x + v.z * Math::Cos(b);
                return Vec3(ring * Math::Cos(a), v.y * Math::Sin(b), ring * Math::Sin(a));
            }
            case 5:
            {
                // The wall of a cone with its tip at the origin (t = 0), widening downwards to the
                // rim at t = -1.
                const float b = Math::Random(0.0f, 360.0f), t = Math::Random(-1.0f, 0.0f);
                return Vec3(v.x * t * Math::Sin(b), v.y * t, v.z * t * Math::Cos(b));
            }
            default:
                return Vec3(0.0f, 0.0f, 0.0f);
            }
        }

        // Vertices 0-3 of a quad: (u0 + du, v0), (u0 + du, v0 + dv), (u0, v0 + dv), (u0, v0).
        void WriteQuadCoords(unsigned char* array, int first, float u0, float v0, float du, float dv)
        {
            // The order must match the corner offsets in BuildVertices, where corner 0 is at plus
            // half width and plus half height.
            const float uv[8] = {u0 + du, v0, u0 + du, v0 + dv, u0, v0 + dv, u0, v0};
            std::memcpy(array + size_t(first) * 8u, uv, sizeof(uv));
        }

        // The byte the surface's colour setter stores: whole part, wrapped
        // into 0-255; the common in-range case without the library's fmod.
        unsigned char WrappedByte(double value)
        {
            if (value >= 0.0 && value < 256.0) return static_cast<unsigned char>(int(value));
            if (!std::isfinite(value)) return 0;
            // 300 becomes 44; -1 keeps its sign through fmod, and the 256 added below makes it
            // 255.
            double whole = std::fmod(std::trunc(value), 256.0);
            if (whole < 0.0) whole += 256.0;
            return static_cast<unsigned char>(int(whole));
        }
    }

    Vec3 HSVToRGB(float hue, float saturation, float value)
    {
        const float chroma = value * saturation;
        const float h = hue / 60.0f;
        // Hue 90 with saturation 1 and value 255: h is 1.5, chroma 255 and x 127.5, so the second
        // sector gives (0.5, 1, 0) after the division by 255.
        const float x = chroma * (1.0f - std::fabs(h - 2.0f * std::floor(h / 2.0f) - 1.0f));
        float r = 0.0f, g = 0.0f, b = 0.0f;
        if (h >= 0.0f && h < 1.0f) { r = chroma; g = x; }
        else if (h >= 1.0f && h < 2.0f) { r = x; g = chroma; }
        else if (h >= 2.0f && h < 3.0f) { g = chroma; b = x; }
        else if (h >= 3.0f && h < 4.0f) { g = x; b = chroma; }
        else if (h >= 4.0f && h < 5.0f) { r = x; b = chroma; }
        else if (h >= 5.0f && h < 6.0f) { r = chroma; b = x; }
        const float m = value - chroma;
        return Vec3((r + m) / 255.0f, (g + m) / 255.0f, (b + m) / 255.0f);
    }

    Particle::Particle() : initialrotation(Math::Random(360.0f)) {}

    bool Particle::Alive() const { return time > 0.0f && time < float(emitter->duration); }

    // Starts a new life from the emitter's current settings. A particle whose time is at or below
    // zero keeps that time, and with it its turn in the release order.
    void Particle::Reset()
    {
        Emitter& e = *emitter;
        const Vec3& spread = e.velocity[1];
        velocity = e.velocity[0] + Vec3(Spread(spread.x), Spread(spread.y), Spread(spread.z));
        color = e.colorhsv[0];
        Spawn();
        position = spawnposition;
        previousposition = position;
        if (time > 0.0f)
        {
            // The wait is the time the whole pool takes to be released, less one life, plus any
            // time run while paused. With duration 1000, 10 particles, interval 200 and one per
            // release, time becomes 1000 - 2000 = -1000. An interval of 50 would give 500, in
            // mid-life, so the next line starts it at 0.
            time = float(e.duration) - float(e.particlecount) * e.interval / float(e.releasequantity) - pausedtime;
            if (time > 0.0f) time = 0.0f;
            pausedtime = 0.0f;
        }
        const float age = time / float(e.duration);
        color.w = e.AlphaAt(age);
        size = e.ScaleAt(age) / 10.0f;
        if (!e.rotationbyvelocity) rotation = Math::Random(0.0f, 360.0f);
        // Base velocity and spread are summed in the emitter's space and turned to world space
        // here, since Update adds velocity to a world position.
        if (!e.velocityglobal) velocity = Transform::Vector(velocity, &e, WorldSpace);
    }

    void Particle::Spawn()
    {
        const Vec3 p = ShapePoint(emitter->emissionshape, emitter->emissionvolume);
        // Kept in the emitter's space so that Follow can place the particle again as the emitter
        // moves.
        localoffset = p;
        spawnposition = Transform::Vector(p, emitter, WorldSpace) + emitter->GetPosition(true);
        position = spawnposition;
        previousposition = position;
    }

    // A copy of the emitter's matrix, so it must be built anew after the emitter moves.
    Particle::Anchor::Anchor(const Emitter& e)
    {
        const Vec4* rows = e.mat.m;
        // Transform::Vector passes a direction through an identity space
        // untouched; anything else turns it by rows 0-2.
        turn = false;
        for (int r = 0; r < 4; ++r)
        {
            const float expect[4] = {r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f, r == 2 ? 1.0f : 0.0f,
                                     r == 3 ? 1.0f : 0.0f};
            if (rows[r].x != expect[0] || rows[r].y != expect[1] || rows[r].z != expect[2] || rows[r].w != expect[3])
                turn = true;
        }
        for (int r = 0; r < 3; ++r)
        {
            axes[r][0] = rows[r].x;
            axes[r][1] = rows[r].y;
            axes[r][2] = rows[r].z;
        }
        origin[0] = rows[3].x;
        origin[1] = rows[3].y;
        origin[2] = rows[3].z;
    }

    void Particle::Follow() { Follow(Anchor(*emitter)); }

    void Particle::Follow(const Anchor& a)
    {
        // Once released, a particle flies on from where it was let go; only waiting ones move with
        // the emitter.
        if (time > 0.0f) return;
        const float x = localoffset.x, y = localoffset.y, z = localoffset.z;
        float p[3] = {x, y, z};
        if (a.turn)
            for (int k = 0; k < 3; ++k) p[k] = x * a.axes[0][k] + y * a.axes[1][k] + z * a.axes[2][k];
        spawnposition.x = p[0] + a.origin[0];
        spawnposition.y = p[1] + a.origin[1];
        spawnposition.z = p[2] + a.origin[2];
        position.x = spawnposition.x;
        position.y = spawnposition.y;
        position.z = spawnposition.z;
    }

    // Read once for a whole pass. advance is in milliseconds: at speed 1 a step adds about 16.67
    // to time.
    Particle::Step::Step(const Emitter& e)
        : speed(Time::GetSpeed()), duration(float(e.duration)), advance(float(double(speed) * FrameTime)),
          rotationspeed(e.rotationspeed), loop(e.loop), paused(e.paused), collide(e.collisiontype != 0),
          rotationbyvelocity(e.rotationbyvelocity)
    {
        // Divided then scaled, as a Vec3 would do it, so that every particle
        // moves by the same bits as before.
        acceleration[0] = e.acceleration.x / 60.0f * speed;
        acceleration[1] = e.acceleration.y / 60.0f * speed;
        acceleration[2] = e.acceleration.z / 60.0f * speed;
        // Hue takes the shorter way round the circle. From 350 to 10 delta is -340, so hueto
        // becomes 370 and the midpoint 360, not 180; from 10 to 350 huefrom becomes 370 instead.
        const float h0 = e.colorhsv[0].x, h1 = e.colorhsv[1].x;
        const float delta = h1 - h0;
        huefrom = h0;
        hueto = h1;
        if (delta <= -180.0f) hueto = h1 + 360.0f;
        else if (!(std::fabs(delta) < 180.0f)) huefrom = h0 + 360.0f;
        saturation[0] = e.colorhsv[0].y;
        saturation[1] = e.colorhsv[1].y;
        value[0] = e.colorhsv[0].z;
        value[1] = e.colorhsv[1].z;
    }

    void Particle::Update() { Update(Step(*emitter)); }

    void Particle::Update(const Step& s)
    {
        // Component by component: each Vec3 temporary is an object with a
        // header to build and tear down, which would cost more than the sums.
        previousposition.x = position.x;
        previousposition.y = position.y;
        previousposition.z = position.z;
        // Reset leaves time at or below zero, so the block below is skipped and a restarted
        // particle does not move in this step.
        if (time > s.duration && s.loop) Reset();
        if (time > 0.0f && time < s.duration)
        {
            // Velocity changes first and the move uses the new value; at speed 1 a velocity of 60
            // moves one unit per step.
            velocity.x += s.acceleration[0];
            velocity.y += s.acceleration[1];
            velocity.z += s.acceleration[2];
            const float dx = velocity.x / 60.0f * s.speed;
            const float dy = velocity.y / 60.0f * s.speed;
            const float dz = velocity.z / 60.0f * s.speed;
            if (!s.collide)
            {
                position.x += dx;
                position.y += dy;
                position.z += dz;
            }
            else
                Collide(Vec3(dx, dy, dz));

            const float age = time / s.duration;
            float hue = Math::Lerp(s.huefrom, s.hueto, age);
            if (hue > 360.0f) hue = float(Math::Mod(hue, 360.0));
            color.x = hue;
            color.y = Math::Lerp(s.saturation[0], s.saturation[1], age);
            color.z = Math::Lerp(s.value[0], s.value[1], age);
            color.w = emitter->AlphaAt(age);
            if (!s.rotationbyvelocity) rotation = initialrotation + s.rotationspeed * time / 1000.0f;
        }
        // Pausing holds back only particles still waiting. Live ones run on, and the next line
        // counts how long they did so while paused, which Reset adds to their wait.
        if (!(s.paused && time <= 0.0f)) time += s.advance;
        if (s.paused && time > 0.0f) pausedtime += s.advance;
    }

    void Particle::Collide(const Vec3& step)
    {
        Emitter& e = *emitter;
        if (step.Length() <= 0.0001f) return;
        // The emitter's pick mode is 0 during the picks and put back after the loop, so nothing
        // may return in between.
        const int savedpick = e.pickmode;
        e.pickmode = 0;
        Vec3 end = position + step;
        Vec3 normal;
        bool hit = false;
        // Each hit pulls end back to its point, so later candidates are tested only up to the
        // nearest hit so far, and normal ends as that hit's.
        for (Entity* candidate : e.collisioncandidates)
        {
            PickInfo info;
            if (!candidate->Pick(position, end, &info, size, true, true, e.collisiontype)) continue;
            hit = true;
            end = info.position;
            normal = info.normal;
        }
        e.pickmode = savedpick;
        // A hit bounces the particle back at half speed; it stays put this step.
        if (hit)
            velocity = velocity.Reflect(normal) * 0.5f;
        else
            position += step;
    }

    Particle::Quads::Quads(Emitter& e, Camera* view)
        : surface(e.surface), camera(view->GetPosition(true)),
          parallel(view->shadowcamera && view->GetProjectionMode() == Camera::Orthographic),
          along(ViewAxis(view, e.viewmode)), duration(float(e.duration)),
          scale{e.scale.x, e.scale.y}, maxscale{e.maxscale.x, e.maxscale.y}, viewmode(e.viewmode),
          facingdirection(e.facingdirection.Normalize()), rotationbyvelocity(e.rotationbyvelocity),
          columns(e.animationcolumns), rows(e.animationrows), cycles(e.animationcycles), blend(false),
          positions(nullptr), colors(nullptr), texcoords{nullptr, nullptr}
    {
        // A surface that does not hold the pool's quads (changed behind the
        // emitter's back) gets none written.
        if (surface == nullptr || surface->positions == nullptr) return;
        // Each particle owns four vertices from 4 * index, so a pool of 100 needs 400. Both early
        // returns leave positions null, which BuildVertices and Finish take as nothing to do.
        if (surface->CountVertices() < 4 * int(e.particles.size())) return;
        Material* material = surface->GetMaterial();
        blend = material != nullptr && material->GetShader(0) != nullptr;
        positions = surface->positions->bank->GetBuffer();
    }

    // Called at the first live particle of a draw, so a pool with nothing alive creates no colour
    // or texture arrays. The buffer pointers are null before this.
    void Particle::Quads::MakeLiveArrays()
    {
        live = true;
        if (surface->colors == nullptr)
        {
            // As the colour setter makes it: vertices without a colour opaque.
            surface->colors = SurfaceArrays::Make(*surface, SurfaceArrays::Color);
            const int count = surface->CountVertices();
            for (int v = 0; v < count; ++v) SurfaceArrays::Bytes(surface->colors, v)[3] = 255;
        }
        colors = surface->colors->bank->GetBuffer();
        for (int set = 0; set < 2; ++set)
        {
            VertexArray*& array = surface->texcoords[set];
            if (array == nullptr) array = SurfaceArrays::Make(*surface, SurfaceArrays::TexCoords(set));
            texcoords[set] = array->bank->GetBuffer();
        }
    }

    // The normal's x carries the blend weight between the two texture sets. A zero weight does not
    // create the array, but once it exists zeros are written too, or an old weight would remain.
    void Particle::Quads::WriteBlend(int first, float value)
    {
        if (surface->normals == nullptr && value == 0.0f) return;
        if (surface->normals == nullptr) surface->normals = SurfaceArrays::Make(*surface, SurfaceArrays::Normal);
        normalswritten = true;
        const float n[3] = {value, 0.0f, 0.0f};
        for (int k = 0; k < 4; ++k) SurfaceArrays::WriteFloats(surface->normals, first + k, 3, n);
    }

    void Particle::Quads::Finish()
    {
        if (positions == nullptr) return;
        // What the per-vertex setters would have left behind.
        surface->positions->Invalidate();
        surface->ownerboundsflag = true;
        surface->boundsstale = true;
        surface->tangentsstale = true;
        if (surface->shape != nullptr) surface->shape->Release();
        surface->shape = nullptr;
        if (live)
        {
            surface->colors->Invalidate();
            surface->texcoords[0]->Invalidate();
            surface->texcoords[1]->Invalidate();
        }
        if (normalswritten) surface->normals->Invalidate();
    }

    void Particle::BuildVertices(Camera* camera)
    {
        Quads quads(*emitter, camera);
        Mat4 align;
        BuildVertices(quads, align);
        quads.Finish();
    }

    void Particle::BuildVertices(Quads& q, Mat4& m)
    {
        if (q.positions == nullptr) return;
        const int first = 4 * index;
        unsigned char* const corners = q.positions + size_t(first) * 12u;
        const float duration = q.duration;
        // A particle that is not live keeps its slot but gets four equal corners, a quad without
        // area that covers no pixels.
        if (!(time > 0.0f && time < duration))
        {
            std::memset(corners, 0, 4 * 12);
            return;
        }

        const float s = emitter->ScaleAt(time / duration) / 10.0f;
        const float halfwidth = s * q.scale[0] * q.maxscale[0];
        const float halfheight = s * q.scale[1] * q.maxscale[1];

        Vec3 facing(0.0f, 0.0f, 0.0f);
        // An orthographic shadow camera looks along parallel lines, so all quads share its axis;
        // otherwise each faces along the line from the camera to itself.
        if ((q.viewmode == 0 || q.viewmode == 1) && q.parallel)
        {
            facing = q.along;
        }
        else if (q.viewmode == 0 || q.viewmode == 1)
        {
            const float x = position.x - q.camera.x, z = position.z - q.camera.z;
            const float y = q.viewmode == 0 ? position.y - q.camera.y : position.y - position.y;
            facing = Vec3(x, y, z).Normalize();
        }
        else if (q.viewmode == 2)
        {
            facing.x = q.facingdirection.x;
            facing.y = q.facingdirection.y;
            facing.z = q.facingdirection.z;
        }

        // Rows 0-2 come whole from the alignment, row 3 is the position: the
        // one matrix serves every particle of the draw.
        m.AlignToVector(facing, 2);
        m.m[3].x = position.x;
        m.m[3].y = position.y;
        m.m[3].z = position.z;
        m.m[3].w = 1.0f;
        if (q.rotationbyvelocity)
        {
            // The centre moves half a width along the motion. Taking 90 degrees off makes the
            // quad's y axis point that way: motion along the quad's x gives 0 - 90 = -90, which
            // turns (0, 1) into (1, 0).
            const Vec3 u = velocity.Normalize();
            m[3] = Vec4(m[3].x + halfwidth * u.x, m[3].y + halfwidth * u.y, m[3].z + halfwidth * u.z, 1.0f);
            const Vec3 g = Transform::Vector(u, Mat4(), m).Normalize();
            rotation = Math::ATan2(g.y, g.x) - 90.0f;
        }

        const float cr = Math::Cos(rotation), sr = Math::Sin(rotation);
        const float offsets[4][2] = {{halfwidth, halfheight}, {halfwidth, -halfheight}, {-halfwidth, -halfheight},
                                     {-halfwidth, halfheight}};
        const Vec4* r = m.m;
        float xyz[12];
        for (int k = 0; k < 4; ++k)
        {
            const float x = offsets[k][0], y = offsets[k][1];
            const float px = x * cr - y * sr, py = x * sr + y * cr, pz = 0.0f;
            // Mat4's point transform; the identity it was then carried into
            // changes no bit.
            xyz[3 * k] = px * r[0].x + py * r[1].x + pz * r[2].x + r[3].x;
            xyz[3 * k + 1] = px * r[0].y + py * r[1].y + pz * r[2].y + r[3].y;
            xyz[3 * k + 2] = px * r[0].z + py * r[1].z + pz * r[2].z + r[3].z;
        }
        std::memcpy(corners, xyz, sizeof(xyz));

        if (!q.live) q.MakeLiveArrays();
        const Vec3 rgb = HSVToRGB(color.x, color.y, color.z);
        const unsigned char rgba[4] = {WrappedByte(255.0 - 255.0 * double(rgb.x)),
                                       WrappedByte(255.0 - 255.0 * double(rgb.y)),
                                       WrappedByte(255.0 - 255.0 * double(rgb.z)), WrappedByte(255.0 * double(color.w))};
        for (int k = 0; k < 4; ++k) std::memcpy(q.colors + size_t(first + k) * 4u, rgba, 4);

        const int columns = q.columns, rows = q.rows, cycles = q.cycles;
        if (columns == 1 && rows == 1)
        {
            WriteQuadCoords(q.texcoords[0], first, 0.0f, 0.0f, 1.0f, 1.0f);
            WriteQuadCoords(q.texcoords[1], first, 0.0f, 0.0f, 1.0f, 1.0f);
            return;
        }
        // Frames run along the columns, then down the rows. With 4 columns, 2 rows, 1 cycle,
        // duration 800 and time 350, phase is 0.4375, column the whole part of 3.5 and row the
        // whole part of 0.875: frame (3, 0).
        const float C = float(columns), R = float(rows), N = float(cycles);
        const float phase = N * time / duration;
        float column = std::trunc(float(Math::Mod(phase * C * R, C)));
        float row = std::trunc(phase * R);
        // How long one frame shows: 800 / 8 = 100 ms in that example, so time 350 is halfway
        // through its frame and the weight is 0.5.
        const float frametime = duration / (R * C * N);
        WriteQuadCoords(q.texcoords[0], first, column / C, row / R, 1.0f / C, 1.0f / R);
        if (q.blend) q.WriteBlend(first, float(Math::Mod(time, frametime)) / frametime);
        // The second set holds the next frame: column 3 + 1 wraps to 0, and the row, taken at time
        // 450, is the whole part of 1.125. In a single cycle the last frame keeps its own
        // coordinates, so it does not blend into the first.
        if (!(column == C - 1.0f && row == R - 1.0f && cycles <= 1))
        {
            column = std::trunc(float(Math::Mod(column + 1.0f, C)));
            row = std::trunc(((time + frametime) * N / duration) * R);
        }
        WriteQuadCoords(q.texcoords[1], first, column / C, row / R, 1.0f / C, 1.0f / R);
    }
}
