#pragma once

#include "entities/camera.h"

namespace Orvane
{
    class Buffer;
    class Material;
    class Shader;
    class Surface;
    class Texture;

    // The OpenGL driver's camera: draws one frame of its view into the
    // current buffer (or its render target) through a G-buffer, lights it with
    // deferred light passes, then composes transparent objects, water and
    // post effects on top.
    class OpenGLCamera : public Camera
    {
    public:
        // Light-shader cache sizes: multisample level, shadow variant, light
        // quality, light-decal variant, position-buffer variant.
        static constexpr int SampleLevels = 8;
        static constexpr int ShadowVariants = 2;
        static constexpr int Qualities = 3;
        static constexpr int DecalVariants = 2;
        static constexpr int PositionVariants = 2;

        OpenGLCamera();
        ~OpenGLCamera() override;

        // ---- Camera ----
        void UpdateBuffers(int width, int height) override;
        void SetGrid(float spacing, int lines) override;
        void DrawDebugPrimitives() override;
        void DrawEditorGrid() override;
        void DrawOcclusionQueries() override;
        void DrawAABB(const AABB& box, bool wireframe) override;
        void SetMotionBlurMode(bool mode) override;
        void Render() override;

        // ---- the frame's own passes ----
        // The decal pass; true when the lighting must read the second-pass
        // buffer instead of the G-buffer.
        virtual bool DrawSecondPass();
        virtual void DrawSkybox();
        // Lights the G-buffer (or second-pass) textures into destination.
        virtual void DrawLighting(Texture* colour0, Texture* colour1, Texture* colour2, Texture* colour3,
                                  Texture* depth, Buffer* destination);
        virtual void RenderWaterReflection();
        // Sets the water material up for this view and draws the water plane;
        // scene is the lit picture the water refracts (null at water quality 0).
        virtual void SetBackgroundUniforms(Buffer* scene);
        // Builds the projection for drawing into target and hands it, and the
        // projection-camera matrix, to the graphics driver; the viewport
        // starts at viewportx and spans widthfactor of the target's width.
        virtual void SetupProjection(Buffer* target, float viewportx = 0.0f, float widthfactor = 1.0f);
        virtual void UpdateTerrainCache();

        // ---- owned by the camera ----
        Texture* bfntexture = nullptr;          // best-fit normals, unit 15
        Surface* skyboxsurface = nullptr;
        Material* skyboxmaterial = nullptr;
        Surface* spherevolume = nullptr;        // point lights
        Surface* boxvolume = nullptr;           // probes, decals
        Surface* conevolume = nullptr;          // spot lights
        Surface* gridmeshes[2] = {nullptr, nullptr};
        // True when a transparent object of this frame samples the lit scene.
        bool samplesscene = false;

        // Light shaders by variant; null until first used (and again after a
        // failed load, so the next use retries).
        Shader* ambientshaders[7] = {};
        Shader* directionalshaders[SampleLevels][ShadowVariants][Qualities][PositionVariants] = {};
        Shader* pointshaders[SampleLevels][ShadowVariants][Qualities][PositionVariants] = {};
        Shader* spotshaders[SampleLevels][ShadowVariants][Qualities][DecalVariants][PositionVariants] = {};
        Shader* probeshaders[SampleLevels][ShadowVariants][Qualities][PositionVariants] = {};
        Shader* pointvolumeshaders[SampleLevels][ShadowVariants][Qualities][PositionVariants] = {};
        Shader* spotvolumeshaders[SampleLevels][ShadowVariants][Qualities][PositionVariants] = {};

        // ---- frame render's own state ----

        // ---- auxiliary passes' own state ----

        // ---- lighting's own state ----

    private:
        void ReleaseLightShaders();

        // ---- frame render's helpers ----

        // ---- auxiliary passes' helpers ----

        // ---- lighting's helpers ----
    };
}
