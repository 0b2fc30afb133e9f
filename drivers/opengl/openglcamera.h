#pragma once

#include <vector>

#include "entities/camera.h"
#include "math/vec2.h"
#include "math/vec3.h"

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
        // Per-eye offsets from the head and the headset's hidden-area
        // triangles in pixels; zero and empty without a headset.
        Vec3 eyeoffsets[2];
        std::vector<Vec2> hiddenareameshes[2];

        // ---- auxiliary passes' own state ----

        // ---- lighting's own state ----

    private:
        void ReleaseLightShaders();

        // ---- frame render's helpers ----
        void LoadBFNTexture();
        void BuildLightVolumes();
        void BuildSkybox();
        void PlaceEye();
        // The buffer the frame goes to, null when the frame is skipped.
        Buffer* ChooseDestination(Buffer* current);
        bool UpdateWaterVisibility();
        void ClearTarget();
        bool DrawsVegetation();
        bool SortedObjectsSampleScene();

        // ---- auxiliary passes' helpers ----
        // Builds both grid meshes with the current line count and colours.
        void BuildGridMeshes();
        void DrawOrthographicGrid(float worldsize, float width, float height, const Vec3& offset);
        void DrawPerspectiveGrid();
        // One world-border or axis line, given in camera space and kept
        // inside the world box.
        void DrawGridLine(Shader* shader, const Vec3& a, const Vec3& b, const Vec4& color, float worldsize);
        void DeleteGridMeshes();
        // Draws one decal volume; flags say what it projects onto.
        void DrawDecal(Entity* decal, int flags, bool& drawn);
        void PrepareSecondPassBuffer();

        // ---- lighting's helpers ----
        // What every light pass of one DrawLighting call shares.
        struct LightPass
        {
            int level = 0;       // multisample cache level
            int quality = 1;     // the world's light quality, 0-2
            int kernel = 3;
            int stages = 3;
            int vr = 0;          // position-buffer variant
            float x = 0.0f;      // left edge of the eye's half
            Vec2 texcoordoffset;
            Texture* colour0 = nullptr;
            Mat4 projection;            // the driver's, on entry
            Mat4 projectioncamera;
        };
        // The cache level of a sample count: 0 for none, else log2 + 1.
        int LightShaderLevel() const;
        // The cached shader of a variant, loaded (with the variant's defines)
        // on a miss; null while the file does not load (the next call tries
        // again).
        Shader* LightShader(Shader*& slot, const char* path, bool stagesdefine, bool shadow, bool decal,
                            const LightPass& pass);
        std::string LightShaderPrefix(bool stagesdefine, bool shadow, bool decal, const LightPass& pass) const;
        // Shadow variant of a light for this camera.
        bool UsesShadowVariant(Entity* light) const;
        void RenderLightShadows();
        void RestoreLightPassMatrices(const LightPass& pass);
        // True when at least one directional light was drawn.
        bool DrawDirectionalLights(const LightPass& pass);
        void DrawAmbientLight(const LightPass& pass);
        // Draws the volume (a cone for spot lights, else a sphere) of each
        // visible light of the list: lit, or with shafts the light shafts of
        // the volumetric ones. True when a light of the list is volumetric.
        bool DrawLightVolumes(std::list<Entity*>& lights, Surface* volume, bool spot, bool shafts,
                              const LightPass& pass);
        Shader*& LightVolumeShader(bool spot, bool shafts, bool shadow, bool decal, const LightPass& pass);
        void DrawProbes(Texture* colour0, Texture* colour1, Texture* colour2, Texture* depth, Buffer* destination,
                        const LightPass& pass);
        void DrawVolumetricLights(Texture* depth, const LightPass& pass);
    };
}
