#pragma once

#include <cstdint>
#include <list>

#include "math/mat4.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"

namespace Orvane
{
    class OcclusionQuery;

    // The camera whose 3D drawing is under way, as the drawing code below the
    // scene sees it: the shader built-ins read its matrices, material binding
    // its draw mode, texture binding its world's frame. The renderer names it
    // around a camera's (or a light's) drawing; null outside a camera frame.
    class RenderCamera
    {
    public:
        // Occlusion-query groups, chosen by an entity's occlusion group.
        static constexpr int EntityQueries = 0;
        static constexpr int LightQueries = 1;

        // What the shader built-ins take from the camera. The inverse and
        // normal matrices are left to the shader, which derives them from
        // the entity matrix only when it declares them: inverting here would
        // cost every draw of every shader.
        struct ShaderValues
        {
            Mat4 projectioncamera;
            Mat4 prevprojectioncamera;
            Mat4 camera;            // global entity matrix
            Mat4 prevrender;        // previous frame's render matrix
            Vec3 position;          // global position
            Vec3 velocity;
            Vec3 omega;
            Vec2 range;
            Vec4 ambient;           // the ambient light of the camera's world
            float zoom = 1.0f;
            float theta = 1.0f;     // frustum scale, tan 45 degrees / zoom
            int drawmode = 4;
            int projectionmode = 1;
            int motionblur = 0;
        };

        virtual ~RenderCamera() = default;

        // Not owned.
        static RenderCamera* GetCurrent();
        static void SetCurrent(RenderCamera* camera);

        virtual int GetDrawMode() = 0;
        virtual int GetProjectionMode() = 0;
        virtual void GetShaderValues(ShaderValues& values) = 0;
        // The render counter of the camera's world, false without a world.
        virtual bool GetWorldFrame(uint64_t& frame) = 0;

        // The occlusion queries the scene's entities and octree nodes keep for
        // the camera: every one made for it, and per group those it issues
        // this frame. Null for a camera that keeps none.
        virtual std::list<OcclusionQuery*>* GetOcclusionQueries() { return nullptr; }
        virtual std::list<OcclusionQuery*>* GetPendingQueries(int group) { return nullptr; }
    };
}
