#pragma once

#include <vector>

#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"

namespace Orvane
{
    class Camera;
    class Emitter;
    class Mat4;
    class Surface;

    // One particle of an emitter's pool. Particles live by value in the
    // emitter's vector and are only ever touched by their emitter, so they
    // carry no object header of their own.
    class Particle
    {
    public:
        // What one update of a pool reads from its emitter and the clock,
        // gathered once per update: per particle it would cost more than the
        // particle's own arithmetic.
        struct Step
        {
            explicit Step(const Emitter& emitter);

            float speed;
            float duration;
            float advance;            // ms a particle ages this update
            float acceleration[3];    // velocity gained this update
            float huefrom, hueto;     // the hue lerp's ends, the short way round
            float saturation[2];
            float value[2];
            float rotationspeed;
            bool loop;
            bool paused;
            bool collide;
            bool rotationbyvelocity;
        };

        int index = 0;                 // quad slot: vertices 4·index … 4·index+3
        Emitter* emitter = nullptr;    // not counted
        float time = 0.0f;             // ms since release; negative while waiting
        Vec3 position;
        Vec3 spawnposition;
        Vec3 localoffset;              // release point in the emitter's space
        Vec3 velocity;                 // world units per second
        Vec3 previousposition;
        float size = 0.1f;
        Vec4 color = Vec4(0.0f, 0.0f, 0.0f, 0.0f);   // hue, saturation, value (0–255), alpha
        float rotation = 0.0f;
        float pausedtime = 0.0f;
        float initialrotation;

        Particle();

        // The emitter's space as waiting particles follow it, read once for
        // the whole pool: its axes (when they are not the identity's) and its
        // global position.
        struct Anchor
        {
            explicit Anchor(const Emitter& emitter);

            bool turn;
            float axes[3][3];
            float origin[3];
        };

        // What drawing one emitter's quads reads, gathered once per draw, and
        // the surface's vertex data they are written into in place: going
        // through the surface's per-vertex setters cost several times the
        // quads' own arithmetic.
        struct Quads
        {
            // Null arrays that the quads need are made here.
            Quads(Emitter& emitter, Camera* camera);
            // Flags what was written for upload and the surface's derived
            // data (bounds, tangents, collision shape) as stale.
            void Finish();

            Surface* surface;
            Vec3 camera;
            // A light's orthographic pass has no eye, only a direction: the
            // quads face along it (its place is a stage centre that may lie
            // past the particles, which would turn their backs to the light).
            bool parallel;
            Vec3 along;                  // the light's view axis (level for view mode 1), unit length
            float duration;
            float scale[2];
            float maxscale[2];
            int viewmode;
            Vec3 facingdirection;
            bool rotationbyvelocity;
            int columns, rows, cycles;
            bool blend;                  // the material's shader blends sheet frames
            unsigned char* positions;
            unsigned char* colors;
            unsigned char* texcoords[2];
            bool live = false;           // a live quad was written
            bool normalswritten = false;

            // Colours and both coordinate sets, made on the first live quad
            // as the setters would make them.
            void MakeLiveArrays();
            // The sheet's frame blend into the quad's normals, made when a
            // blend first differs from 0.
            void WriteBlend(int first, float value);
        };

        // A fresh release: velocity, start colour, release point, and for a
        // particle that lived the time it waits before its next life.
        void Reset();
        // Writes the particle's quad into the emitter's surface for the camera.
        void BuildVertices(Camera* camera);
        void BuildVertices(Quads& quads, Mat4& align);
        // One 60 Hz step.
        void Update();
        void Update(const Step& step);
        // A waiting particle keeps its release point relative to the emitter.
        void Follow();
        void Follow(const Anchor& anchor);
        // Picks a release point in the emitter's shape.
        void Spawn();

        bool Alive() const;

    private:
        // Moves by step unless a collision candidate of the emitter is hit.
        void Collide(const Vec3& step);
    };

    // Hue (degrees), saturation (0–1), value (0–255) to RGB in 0–1.
    Vec3 HSVToRGB(float hue, float saturation, float value);
}
