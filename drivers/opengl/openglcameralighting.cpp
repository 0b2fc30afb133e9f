/*
 * Turns the G-buffer's textures into a lit picture in a destination buffer by layering deferred
 * light passes. DrawLighting drives it: it refreshes shadow maps, lays down full-screen
 * directional light (or plain ambient when none was drawn), then adds point and spot volumes,
 * probes and light shafts. A LightPass carries the settings shared by these steps, and shaders are
 * loaded on first use into caches indexed by variant. The steps communicate largely through OpenGL
 * state such as blending, depth and texture units, so their order matters. The visible-light lists
 * are consumed here and emptied at the end, except after the left eye.
 */
#include "drivers/opengl/openglcamera.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "drivers/opengl/opengldirectionallight.h"
#include "drivers/opengl/openglerror.h"
#include "drivers/opengl/openglpassmarker.h"
#include "entities/directionallight.h"
#include "entities/light.h"
#include "entities/probe.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/rendercamera.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "math/mat3.h"
#include "math/math.h"
#include "math/transform.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        const char* const AmbientShaderPath = "Shaders/Lighting/ambientlight.shader";
        const char* const DirectionalShaderPath = "Shaders/Lighting/directionallight.shader";
        const char* const PointShaderPath = "Shaders/Lighting/pointlight.shader";
        const char* const SpotShaderPath = "Shaders/Lighting/spotlight.shader";
        const char* const ProbeShaderPath = "Shaders/Lighting/probe.shader";
        const char* const PointVolumeShaderPath = "Shaders/Lighting/pointlightvolume.shader";
        const char* const SpotVolumeShaderPath = "Shaders/Lighting/spotlightvolume.shader";

        // Must equal the length of ambientshaders, which has one entry fewer than SampleLevels.
        // Level 7 (64 samples or more) is therefore valid for the other light caches but has no
        // ambient slot.
        constexpr int AmbientLevels = 7;

        // Scales red, green and blue by the intensity of the same slot and leaves w as stored. A
        // colour of (1, 0.5, 0, 1) at intensity 2 becomes (2, 1, 0, 1), so results may exceed 1.
        Vec4 LightColor(Entity* light, int slot)
        {
            Vec4 c = light->color[slot];
            c.x *= light->intensity[slot];
            c.y *= light->intensity[slot];
            c.z *= light->intensity[slot];
            return c;
        }

        // The first shadow buffer holds the map the light shaders sample.
        Buffer* FirstShadowBuffer(Light* light) { return light != nullptr ? light->dynamicshadowmaps[0] : nullptr; }

        // Unit 5 is shared with the probes' cubemap. Without a map the unit keeps its previous
        // texture, so each shadowed light has to call this for itself before drawing.
        void BindShadowMap(Light* light)
        {
            Buffer* buffer = FirstShadowBuffer(light);
            Texture* map = buffer != nullptr ? buffer->GetDepthTexture() : nullptr;
            if (map != nullptr) map->Bind(5);
        }

        // A null texture leaves the unit as it was; it does not unbind what an earlier pass put
        // there.
        void Bind(Texture* texture, int unit)
        {
            if (texture != nullptr) texture->Bind(unit);
        }

        // Normalizing first strips the entity's scale, so the 3x3 part holds directions only and a
        // scaled camera or light does not stretch them.
        Mat3 Rotation(const Mat4& matrix) { return Mat3(matrix.Normalize()); }

        // A map counts as stale only when the light's shadowmode includes that kind and its flag
        // is set. A flag raised for a kind the light does not use is ignored here.
        bool StaleFor(Light* light, int bit)
        {
            if ((light->shadowmode & bit) == 0) return false;
            bool* flag = light->NeedsUpdateFlag(bit);
            return flag != nullptr && *flag;
        }

        // Raises the flag whatever the shadowmode is, so a kind that is switched on later still
        // finds its map marked for drawing.
        void MarkStale(Light* light, int bit)
        {
            bool* flag = light->NeedsUpdateFlag(bit);
            if (flag != nullptr) *flag = true;
        }

        bool NeedsShadowRender(Light* light)
        {
            return StaleFor(light, Light::Dynamic) || StaleFor(light, Light::Static);
        }

        // Draws through the current context when there is one and falls back to the graphics
        // driver; with neither, nothing is drawn.
        void DrawRectangle(float x, float y, float width, float height)
        {
            if (Context* context = Context::GetCurrent())
            {
                context->DrawRect(x, y, width, height);
                return;
            }
            if (GraphicsDriver* graphics = GraphicsDriver::GetCurrent()) graphics->DrawRect(x, y, width, height, 0);
        }

        void ClearDriverShader()
        {
            if (GraphicsDriver* graphics = GraphicsDriver::GetCurrent()) graphics->SetShader(nullptr);
        }

        // The height of the map a point or spot light samples; false without one.
        bool ShadowMapHeight(Light* light, float& height)
        {
            Buffer* buffer = light->dynamicshadowmaps[0] != nullptr ? light->dynamicshadowmaps[0] : light->staticshadowmaps[0];
            if (buffer == nullptr) return false;
            height = float(buffer->GetHeight());
            return true;
        }

        // Uniforms of every light volume (point, spot, their volumetric forms).
        void SetVolumeUniforms(Shader* shader, Light* light, Camera* camera, const Vec2& texcoordoffset)
        {
            shader->SetVec4("lightcolor", LightColor(light, Entity::Diffuse));
            shader->SetVec4("lightspecular", LightColor(light, Entity::Specular));
            shader->SetVec2("lightrange", light->range);
            float height = 0.0f;
            if (ShadowMapHeight(light, height)) shader->SetFloat("shadowmapsize", height);
            const Vec3 position = light->GetPosition(true);
            shader->SetVec3("lightglobalposition", position);
            shader->SetVec3("lightposition", Transform::Point(position, static_cast<Entity*>(nullptr), camera));
            shader->SetVec2("lightshadowmapoffset", light->shadowoffsets[0]);
            shader->SetVec2("texcoordoffset", texcoordoffset);
        }

        // On top of the volume uniforms; cameramatrix is the camera's global matrix.
        void SetSpotUniforms(Shader* shader, Light* light, Camera* camera, const Mat4& cameramatrix)
        {
            // Two matrices come from the light's global one: the first takes camera-space
            // directions into cone units, the second places the cone mesh in the world. The angles
            // go unconverted into Math::Tan and Math::Cos, while lightconeangles is sent through
            // Math::Radians; keep the two forms apart.
            const Mat4 matrix = light->GetMatrix(true);
            const Vec2 angles = light->coneangles;
            const float far = light->range.y;
            const float spread = Math::Tan(angles.x);
            shader->SetVec3("lightdirection", Transform::Normal(0.0f, 0.0f, 1.0f, light, camera));

            // Scaling the X and Y axes before inverting divides light-space x and y by -spread. A
            // point on the cone's edge at depth z has a sideways distance of z * spread, so it
            // comes out with a magnitude of z: the edge lies where sideways distance equals depth.
            Mat4 cone = matrix;
            cone[0] = cone[0] * -spread;
            cone[1] = cone[1] * -spread;
            shader->SetMat3("lightnormalmatrix", Mat3(cone.Inverse() * cameramatrix));

            shader->SetVec2("lightconeanglescos", Vec2(Math::Cos(angles.x), Math::Cos(angles.y)));
            shader->SetVec2("lightconeangles", Vec2(Math::Radians(angles.x), Math::Radians(angles.y)));
            shader->SetFloat("shadowsoftness", light->shadowsoftness);

            // The unit cone reaches 1 along +Z with a base 1 across: stretch it
            // to the light's cone out to the far range.
            Mat4 volume = matrix.Normalize();
            // The factor 2 turns a radius into a full width. With a tangent of 1 and a far range
            // of 10, the base becomes 20 across at a depth of 10. Normalizing above keeps the
            // entity's own scale out of this, and the position is copied back from the original
            // matrix afterwards.
            const float width = spread * far * 2.0f;
            volume[0] = volume[0] * width;
            volume[1] = volume[1] * width;
            volume[2] = volume[2] * far;
            volume[3] = matrix[3];
            shader->SetMat4("entitymatrix", volume);
            shader->SetMat4("lightprojectioncamerainversematrix",
                            light->projectioncameramatrix.Inverse() * camera->projectioncameramatrix);
        }

        void SetVolumetricUniforms(Shader* shader, Light* light)
        {
            shader->SetFloat("volumetricintensity", light->volumetricstrength);
            shader->SetInt("downsampling", 1);
        }
    }

    // Examples: 0 samples gives level 0, 1 gives 1, 4 gives 3, 8 gives 4 and 64 gives 7, the last
    // level the caches hold. 128 would give 8, which DrawLighting refuses before a cache is
    // indexed.
    int OpenGLCamera::LightShaderLevel() const
    {
        if (multisamplemode <= 0) return 0;
        return int(std::floor(Math::Log2(float(multisamplemode)))) + 1;
    }

    // The slot is returned as soon as it is filled, without comparing path or defines. The caller
    // must therefore pick the slot with the same shadow, decal, quality and position-buffer values
    // it passes here, or a shader built for another variant is returned. Taking the slot by
    // reference is what stores the loaded shader in the cache.
    Shader* OpenGLCamera::LightShader(Shader*& slot, const char* path, bool stagesdefine, bool shadow, bool decal,
                                      const LightPass& pass)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (slot == nullptr && graphics != nullptr) slot = graphics->LoadEngineShader(path, LightShaderPrefix(stagesdefine, shadow, decal, pass));
        return slot;
    }

    // KERNEL and SHADOWSTAGES need no cache index of their own, because DrawLighting derives both
    // from pass.quality, which is an index already. A new define that varies independently needs
    // another cache dimension, otherwise two variants would share one slot.
    std::string OpenGLCamera::LightShaderPrefix(bool stagesdefine, bool shadow, bool decal, const LightPass& pass) const
    {
        std::string prefix = "#define SAMPLES " + std::to_string(multisamplemode) + "\n";
        prefix += "#define KERNEL " + std::to_string(pass.kernel) + "\n";
        if (stagesdefine) prefix += "#define SHADOWSTAGES " + std::to_string(pass.stages) + "\n";
        if (shadow) prefix += "#define USESHADOW\n";
        if (decal) prefix += "#define USELIGHTDECAL\n";
        if (pass.vr != 0) prefix += "#define USEPOSITIONBUFFER\n";
        return prefix;
    }

    // A reflection camera gets the unshadowed variant for every light, in keeping with
    // DrawLighting, which renders no shadows for reflections. Otherwise either the static or the
    // dynamic bit is enough.
    bool OpenGLCamera::UsesShadowVariant(Entity* light) const
    {
        if (reflection || light == nullptr) return false;
        return (light->shadowmode & (Light::Static | Light::Dynamic)) != 0;
    }

    // Spreads the cost of shadow maps over frames. Stale spot and point lights whose volume holds
    // the viewer are rendered at once; of the remaining stale ones a single light is rendered per
    // call, the one with the oldest lastshadowtime. Directional lights are rendered on each call
    // because their shadows are built for this camera.
    void OpenGLCamera::RenderLightShadows()
    {
        OpenGLPassMarker marker("shadows");
        const Vec3 viewposition = GetPosition(true);
        // This flag is shared by all lights and has to stay set for the whole function. An early
        // return added below would leave it on for later drawing.
        Light::drawingthroughlight = true;
        Light* waiting = nullptr;
        for (std::list<Entity*>* list : {&visiblespotlights, &visiblepointlights})
        {
            for (Entity* entity : *list)
            {
                Light* light = dynamic_cast<Light*>(entity);
                if (light == nullptr) continue;
                // The matrix comparison filters out lights that were flagged as moved but ended up
                // where their last shadow was drawn. In that case moved stays set and the
                // comparison is repeated on the next call.
                if (light->moved && light->GetMatrix(true) != light->lastshadowmatrix)
                {
                    light->moved = false;
                    MarkStale(light, Light::Static);
                    MarkStale(light, Light::Dynamic);
                }
                if (!NeedsShadowRender(light)) continue;
                // Standing inside a light's volume, its shadows are in plain
                // view: never let them wait.
                if (light->IntersectsPoint(viewposition, 1.0f))
                {
                    light->Render();
                    if (world != nullptr) ++world->shadowsrendered;
                    continue;
                }
                // With waiting times of 5, 3 and 9, the light at 3 is chosen and the other two
                // keep their stale flags for a later frame. On a tie the first one found stays,
                // and spot lights are walked before point lights.
                if (waiting == nullptr || light->lastshadowtime < waiting->lastshadowtime) waiting = light;
            }
        }
        if (waiting != nullptr)
        {
            waiting->Render();
            if (world != nullptr) ++world->shadowsrendered;
        }
        if (world != nullptr)
        {
            for (Entity* entity : world->directionallights)
            {
                OpenGLDirectionalLight* light = dynamic_cast<OpenGLDirectionalLight*>(entity);
                if (light == nullptr || light->shadowmode == 0) continue;
                light->RenderShadows(this);
                ++world->shadowsrendered;
            }
        }
        Light::drawingthroughlight = false;
    }

    // Writes both the driver's matrices and the camera's own copies, since the passes read from
    // both: SetSpotUniforms, for one, takes projectioncameramatrix from the camera. Restoring one
    // side alone would let them drift apart.
    void OpenGLCamera::RestoreLightPassMatrices(const LightPass& pass)
    {
        if (GraphicsDriver* graphics = GraphicsDriver::GetCurrent())
        {
            graphics->projectionmatrix = pass.projection;
            graphics->projectioncameramatrix = pass.projectioncamera;
        }
        projectionmatrix = pass.projection;
        projectioncameramatrix = pass.projectioncamera;
    }

    // Draws one full-screen rectangle per light. The first drawn light also carries the world's
    // ambient colour, which is why DrawLighting runs the ambient pass only when this returns
    // false. A light whose shader did not load leaves the result unchanged.
    bool OpenGLCamera::DrawDirectionalLights(const LightPass& pass)
    {
        if (world == nullptr) return false;
        static const Vec2 atlas[4] = {Vec2(0.0f, 0.0f), Vec2(0.5f, 0.0f), Vec2(0.0f, 0.5f), Vec2(0.5f, 0.5f)};
        const int stages = pass.stages;
        // Shadow stages share one map as tiles. Two stages sit side by side, each half as wide and
        // of full height; three or four each take a quarter. At light quality 1 there are 3
        // stages, so the scale is (0.5, 0.5) and the stages start at (0, 0), (0.5, 0) and (0,
        // 0.5).
        const Vec2 stagescale = stages == 1 ? Vec2(1.0f, 1.0f) : (stages == 2 ? Vec2(0.5f, 1.0f) : Vec2(0.5f, 0.5f));
        float positions[8] = {};
        for (int i = 0; i < 4; ++i)
        {
            const bool used = stages > 2 || (stages == 2 && i < 2) || i == 0;
            positions[i * 2] = used ? atlas[i].x : 0.0f;
            positions[i * 2 + 1] = used ? atlas[i].y : 0.0f;
        }
        const Mat3 camerarotation = Rotation(GetMatrix(true));
        const float width = pass.colour0 != nullptr ? float(pass.colour0->GetWidth(0)) : 0.0f;
        const float height = pass.colour0 != nullptr ? float(pass.colour0->GetHeight(0)) : 0.0f;

        int visited = 0;
        bool drawn = false;
        for (Entity* entity : world->directionallights)
        {
            DirectionalLight* light = dynamic_cast<DirectionalLight*>(entity);
            if (light == nullptr || light->Hidden()) continue;
            // Only the first light replaces what the buffer held; a hidden
            // light does not count, a light without a shader does.
            const bool blend = visited++ > 0;
            const bool shadow = UsesShadowVariant(light);
            Shader*& slot = directionalshaders[pass.level][shadow ? 1 : 0][pass.quality][pass.vr];
            Shader* shader = LightShader(slot, DirectionalShaderPath, true, shadow, false, pass);
            if (shader == nullptr) continue;

            // Counted once the shader is known to exist, unlike DrawLightVolumes, which counts a
            // light before looking for its shader.
            ++world->lightsdrawn;
            OpenGLPassMarker marker("directional light");
            Buffer* shadowbuffer = FirstShadowBuffer(light);
            if (shadow) BindShadowMap(light);
            RenderCamera::SetCurrent(this);
            shader->Enable();
            RenderCamera::SetCurrent(nullptr);

            // Ambient light must enter the picture once. Since later lights are added on top,
            // sending it again would brighten the scene with each further light.
            shader->SetVec4("ambientlight", drawn ? Vec4(0.0f, 0.0f, 0.0f, 0.0f) : world->ambientlight);
            const Mat4 lightmatrix = light->GetMatrix(true);
            const Mat3 lightrotation = Rotation(lightmatrix);
            // Packed floats: the vector classes carry more than their components.
            float offsets[Light::ShadowStages * 2] = {};
            float stagepositions[Light::ShadowStages * 3] = {};
            for (int s = 0; s < stages; ++s)
            {
                // A stage the shadow pass has not built has no size: its
                // matrix is sent as zeros rather than the inverse of nothing.
                const float scale = light->stagesizes[s];
                Mat3 stage = Mat3(Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f));
                if (scale > 0.0f)
                {
                    // Inverting the scaled axes divides light-space x by the stage size and y by
                    // its negative, which also flips y. With a stage size of 20, an offset of 10
                    // along x becomes 0.5 and the same offset along y becomes -0.5. The matrix
                    // holds no translation; the stage's position is sent separately in camera
                    // space.
                    Mat3 axes = lightrotation;
                    axes[0] = axes[0] * scale;
                    axes[1] = axes[1] * -scale;
                    stage = axes.Inverse() * camerarotation;
                }
                shader->SetMat3("lightnormalmatrix" + std::to_string(s), stage);
                offsets[s * 2] = light->shadowoffsets[s].x;
                offsets[s * 2 + 1] = light->shadowoffsets[s].y;
                const Vec3 position = Transform::Point(light->stagepositions[s], static_cast<Entity*>(nullptr), this);
                stagepositions[s * 3] = position.x;
                stagepositions[s * 3 + 1] = position.y;
                stagepositions[s * 3 + 2] = position.z;
            }
            shader->SetVec2("shadowstagepositon", positions, 4);
            shader->SetVec2("shadowstagescale", stagescale);
            shader->SetFloat("camerazoom", zoom);
            shader->SetVec2("lightshadowmapoffset", offsets, stages);
            shader->SetVec3("lightposition", stagepositions, stages);
            shader->SetFloat("shadowstagerange", light->shadowstagerange, Light::ShadowStages);
            shader->SetVec2("camerarange", range);
            shader->SetVec4("lightcolor", LightColor(light, Entity::Diffuse));
            shader->SetVec4("lightspecular", LightColor(light, Entity::Specular));
            shader->SetVec2("lightrange", light->range);
            // Sent as a width and height pair because the stages are tiled across the map. Point
            // and spot lights send a single height under the same uniform name.
            if (shadowbuffer != nullptr)
                shader->SetVec2("shadowmapsize", Vec2(float(shadowbuffer->GetWidth()), float(shadowbuffer->GetHeight())));
            shader->SetVec3("lightdirection", Transform::Normal(0.0f, 0.0f, 1.0f, light, this));
            shader->SetVec2("texcoordoffset", pass.texcoordoffset);

            if (blend)
            {
                glEnable(GL_BLEND);
                glBlendFunc(GL_ONE, GL_ONE);
            }
            else
            {
                glDisable(GL_BLEND);
            }
            DrawRectangle(pass.x, 0.0f, width, height);
            // Only the first full-screen pass writes depth.
            glDepthMask(GL_FALSE);
            // Set only after a rectangle has really been drawn, so a list of hidden lights or of
            // lights without shaders still leads to the ambient pass.
            drawn = true;
        }
        return drawn;
    }

    // Stands in for the directional pass when no such light was drawn, so it also takes over
    // writing the destination's depth. It draws nothing at a level without an ambient slot or
    // while the shader does not load.
    void OpenGLCamera::DrawAmbientLight(const LightPass& pass)
    {
        if (pass.level >= AmbientLevels) return;
        Shader*& slot = ambientshaders[pass.level];
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (slot == nullptr && graphics != nullptr)
            slot = graphics->LoadEngineShader(AmbientShaderPath, "#define SAMPLES " + std::to_string(multisamplemode) + "\n");
        Shader* shader = slot;
        if (shader == nullptr) return;
        OpenGLPassMarker marker("ambient light");
        shader->Enable();
        shader->SetVec4("ambientlight", world != nullptr ? world->ambientlight : Vec4(0.0f, 0.0f, 0.0f, 0.0f));
        // OpenGL writes depth only while the depth test is enabled, so the test is switched on
        // with GL_ALWAYS instead of being turned off. The light volumes later test against the
        // depth held by the destination.
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        // A directional light that had no shader may have left blending on:
        // the ambient pass replaces the buffer's colour.
        glDisable(GL_BLEND);
        shader->SetVec2("texcoordoffset", pass.texcoordoffset);
        const float width = pass.colour0 != nullptr ? float(pass.colour0->GetWidth(0)) : 0.0f;
        const float height = pass.colour0 != nullptr ? float(pass.colour0->GetHeight(0)) : 0.0f;
        DrawRectangle(pass.x, 0.0f, width, height);
        ClearDriverShader();
        glDepthMask(GL_FALSE);
    }

    // Returns the slot itself, not its content, so that LightShader can fill it. The decal flag
    // matters only for lit spot lights; the other three caches have no decal dimension.
    Shader*& OpenGLCamera::LightVolumeShader(bool spot, bool shafts, bool shadow, bool decal, const LightPass& pass)
    {
        const int s = shadow ? 1 : 0;
        if (shafts && spot) return spotvolumeshaders[pass.level][s][pass.quality][pass.vr];
        if (shafts) return pointvolumeshaders[pass.level][s][pass.quality][pass.vr];
        if (spot) return spotshaders[pass.level][s][pass.quality][decal ? 1 : 0][pass.vr];
        return pointshaders[pass.level][s][pass.quality][pass.vr];
    }

    // One routine serves both the lighting pass and the shaft pass. The result tells DrawLighting
    // whether a shaft pass is worthwhile; a volumetric light counts towards it even if its
    // lighting shader fails to load, whereas a hidden light does not.
    bool OpenGLCamera::DrawLightVolumes(std::list<Entity*>& lights, Surface* volume, bool spot, bool shafts,
                                        const LightPass& pass)
    {
        if (lights.empty() || volume == nullptr) return false;
        const char* path = shafts ? (spot ? SpotVolumeShaderPath : PointVolumeShaderPath)
                                  : (spot ? SpotShaderPath : PointShaderPath);
        const Mat4 cameramatrix = GetMatrix(true);
        const Mat3 camerarotation = Rotation(cameramatrix);
        bool volumetric = false;
        volume->Enable(0, 0);
        for (Entity* entity : lights)
        {
            Light* light = dynamic_cast<Light*>(entity);
            if (light == nullptr || light->Hidden()) continue;
            const bool hasshafts = light->volumetricstrength > 0.0f;
            if (shafts && !hasshafts) continue;
            volumetric = volumetric || hasshafts;
            // Light shafts add no light to the count: they are the same lights.
            if (!shafts && world != nullptr) ++world->lightsdrawn;
            const bool shadow = UsesShadowVariant(light);
            // Only a lit spot light looks for a decal, in texture 0 of its material. Shafts and
            // point lights always pass false for the decal variant, which matches the caches they
            // use.
            Material* material = spot && !shafts ? light->GetMaterial() : nullptr;
            Texture* decal = material != nullptr ? material->GetTexture(0) : nullptr;
            Shader*& slot = LightVolumeShader(spot, shafts, shadow, decal != nullptr, pass);
            Shader* shader = LightShader(slot, path, false, shadow, decal != nullptr, pass);
            if (shader == nullptr) continue;
            OpenGLPassMarker marker(shafts ? (spot ? "spot shafts" : "point shafts") : (spot ? "spot light" : "point light"));
            // The shadowed variant samples unit 5: give it this light's map,
            // not whatever the last light left there.
            if (shadow) BindShadowMap(light);
            Bind(decal, 6);
            shader->Enable();
            SetVolumeUniforms(shader, light, this, pass.texcoordoffset);
            if (spot)
                SetSpotUniforms(shader, light, this, cameramatrix);
            else
                shader->SetMat3("lightnormalmatrix", camerarotation);
            if (shafts) SetVolumetricUniforms(shader, light);
            volume->Draw(0);
        }
        volume->Disable();
        return volumetric;
    }

    // Gathers the probes in a separate buffer and then blends the result over the destination. The
    // separate buffer lets overlapping probes be combined by maximum without comparing them with
    // light already in the picture. The destination must not be null, as its size is used when
    // there is no G-buffer.
    void OpenGLCamera::DrawProbes(Texture* colour0, Texture* colour1, Texture* colour2, Texture* depth,
                                  Buffer* destination, const LightPass& pass)
    {
        if (boxvolume == nullptr) return;
        OpenGLPassMarker marker("probes");
        Buffer* sizing = gbuffer != nullptr ? gbuffer : destination;
        const int width = sizing->GetWidth();
        const int height = sizing->GetHeight();
        // The buffer is kept between frames and rebuilt only when its size no longer matches. If
        // creation fails, probes are skipped for this frame while the destination is still the
        // enabled buffer.
        if (lightingbuffer != nullptr && (lightingbuffer->GetWidth() != width || lightingbuffer->GetHeight() != height))
        {
            lightingbuffer->Release();
            lightingbuffer = nullptr;
        }
        if (lightingbuffer == nullptr) lightingbuffer = Buffer::Create(width, height, 1, 0, 0);
        if (lightingbuffer == nullptr) return;
        lightingbuffer->Enable();

        RestoreLightPassMatrices(pass);
        glDepthMask(GL_FALSE);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_GEQUAL);
        // Black is the neutral start for GL_MAX: a pixel no probe reaches stays at zero and
        // contributes nothing to the final blend.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SetupProjection(lightingbuffer, 0.0f, 1.0f);
        Bind(depth, 0);
        Bind(colour0, 1);
        Bind(colour1, 2);
        Bind(colour2, 3);

        boxvolume->Enable(0, 0);
        // Where probes overlap, the larger value of each component wins instead of the sum: 0.4
        // and 0.3 give 0.4, not 0.7. Blending itself was enabled by DrawLighting, and the equation
        // has to return to GL_FUNC_ADD before the result is blended into the destination.
        glBlendEquation(GL_MAX);
        const Mat3 camerarotation = Rotation(GetMatrix(true));
        for (Entity* entity : visibleprobes)
        {
            Probe* probe = dynamic_cast<Probe*>(entity);
            if (probe == nullptr || probe->Hidden()) continue;
            Material* material = probe->GetMaterial();
            Texture* cubemap = material != nullptr ? material->GetTexture(0) : nullptr;
            if (cubemap == nullptr) continue;
            if (world != nullptr) ++world->lightsdrawn;
            const bool shadow = UsesShadowVariant(probe);
            Shader*& slot = probeshaders[pass.level][shadow ? 1 : 0][pass.quality][pass.vr];
            Shader* shader = LightShader(slot, ProbeShaderPath, false, shadow, false, pass);
            if (shader == nullptr) continue;
            shader->Enable();
            const Vec3 position = probe->GetPosition(true);
            shader->SetVec4("lightcolor", LightColor(probe, Entity::Diffuse));
            shader->SetVec4("lightspecular", LightColor(probe, Entity::Specular));
            shader->SetVec2("lightrange", probe->range);
            shader->SetVec3("lightglobalposition", position);
            shader->SetVec3("lightposition", Transform::Point(position, static_cast<Entity*>(nullptr), this));
            shader->SetMat3("lightnormalmatrix", camerarotation);
            shader->SetMat4("entitymatrix", probe->GetMatrix(true));
            shader->SetFloat("aabbpadding", probe->aabbpadding);
            shader->SetVec2("texcoordoffset", pass.texcoordoffset);
            // Replaces whatever shadow map was on unit 5. Shadowed lights drawn afterwards are
            // unaffected because DrawLightVolumes binds their map again.
            cubemap->Bind(5);
            boxvolume->Draw(0);
        }
        boxvolume->Disable();
        glBlendEquation(GL_FUNC_ADD);
        destination->Enable();
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return;
        graphics->SetShader(nullptr);
        graphics->SetBlendMode(Blend::Light);
        Texture* lit = lightingbuffer->GetColorTexture(0);
        if (lit != nullptr) graphics->DrawImage(lit, 0, 0, 0, 0);
    }

    // Goes over the same light lists a second time, so it must run before they are emptied. It
    // draws straight into the enabled buffer, which DrawProbes has switched back to the
    // destination by then.
    void OpenGLCamera::DrawVolumetricLights(Texture* depth, const LightPass& pass)
    {
        Bind(depth, 0);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_ALWAYS);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        // The maximum is taken against the lit picture itself. Over a pixel at 0.5, a shaft of 0.3
        // changes nothing and one of 0.7 raises it to 0.7; OpenGL ignores the blend factors for
        // this equation. It is reset below so later passes add again.
        glBlendEquation(GL_MAX);

        DrawLightVolumes(visiblepointlights, spherevolume, false, true, pass);
        DrawLightVolumes(visiblespotlights, conevolume, true, true, pass);
        glBlendEquation(GL_FUNC_ADD);
    }

    void OpenGLCamera::DrawLighting(Texture* colour0, Texture* colour1, Texture* colour2, Texture* colour3,
                                    Texture* depth, Buffer* destination)
    {
        CheckOpenGLError();
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return;
        const bool wateron = world != nullptr && world->watermode && world->waterquality > 0;
        // The lit picture goes into the first post-effect buffer whenever a later step has to read
        // it as a texture: post effects, water above quality 0, or a transparent object that
        // samples the scene.
        if (gbuffer != nullptr && (!posteffects.empty() || wateron || samplesscene) && posteffectbuffers[0] != nullptr)
            destination = posteffectbuffers[0];
        // The lists are filled again by every frame's visibility walk: a frame
        // that draws nothing must still empty them, or they grow for ever.
        auto forgetlights = [this]() {
            // Clearing after the left eye would leave the right eye without point lights, spot
            // lights and probes. The right eye's own call empties the lists.
            if (vreye == 1) return;   // the right eye draws the same lights again
            visiblepointlights.clear();
            visiblespotlights.clear();
            visibleprobes.clear();
        };
        LightPass pass;
        pass.level = LightShaderLevel();
        // A sample count the caches have no room for draws nothing rather
        // than reading past them.
        if (destination == nullptr || destination->GetWidth() < 1 || destination->GetHeight() < 1 ||
            pass.level < 0 || pass.level >= SampleLevels)
        {
            forgetlights();
            return;
        }
        // The clamp keeps quality usable as an index into both tables below and into the shader
        // caches. Quality 0 gives kernel 2 with 2 stages, quality 2 gives kernel 5 with 4 stages;
        // without a world the middle setting applies.
        pass.quality = world != nullptr ? std::clamp(world->lightquality, 0, 2) : 1;
        static const int kernels[3] = {2, 3, 5};
        static const int stagecounts[3] = {2, 3, 4};
        pass.kernel = kernels[pass.quality];
        pass.stages = stagecounts[pass.quality];

        // The right eye sees the maps the left eye brought up to date; a
        // reflection never waits for shadows of its own.
        if (vreye != 2 && !reflection) RenderLightShadows();

        // Both eyes share one destination, side by side. For a width of 2000 the right eye starts
        // at pixel 1000, and texcoordoffset expresses the same shift as -0.5 of the width. The
        // left eye and a view without a headset start at 0.
        pass.x = vreye == 2 ? float(destination->GetWidth() / 2) : 0.0f;
        pass.vr = vreye > 0 ? 1 : 0;
        pass.texcoordoffset = vreye == 2 ? Vec2(-0.5f, 0.0f) : Vec2(0.0f, 0.0f);
        // The full-screen passes use this texture only for the size of their rectangle. The
        // fallback is not bound for sampling, as the binding below uses the colour0 argument.
        pass.colour0 = colour0 != nullptr ? colour0 : destination->GetColorTexture(0);
        pass.projection = graphics->projectionmatrix;
        pass.projectioncamera = graphics->projectioncameramatrix;
        RenderCamera::SetCurrent(nullptr);
        destination->Enable();
        projectionmatrix = graphics->projectionmatrix;

        Bind(depth, 0);
        Bind(colour0, 1);
        Bind(colour1, 2);
        Bind(colour2, 3);
        Bind(colour3, 4);
        // Prepares the base layer: depth writes are on and GL_ALWAYS lets the rectangle cover each
        // pixel whatever depth the buffer held before.
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        graphics->SetBlendMode(Blend::Solid);
        glViewport(0, 0, destination->GetWidth(), destination->GetHeight());

        if (!DrawDirectionalLights(pass)) DrawAmbientLight(pass);

        // From here on real geometry is drawn rather than rectangles, so the camera becomes
        // current again and the matrices are put back before SetupProjection. Depth becomes
        // read-only, and GL_GEQUAL passes volume fragments at or beyond the stored depth.
        RenderCamera::SetCurrent(this);
        RestoreLightPassMatrices(pass);
        glDepthMask(GL_FALSE);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_GEQUAL);
        if (vreye > 0)
            SetupProjection(destination, pass.x, 0.5f);
        else
            SetupProjection(destination, 0.0f, 1.0f);
        // Each light volume adds to what is already there, so point and spot lights can be drawn
        // in any order with the same sum.
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);

        bool volumetric = DrawLightVolumes(visiblepointlights, spherevolume, false, false, pass);
        // The call has to stay on the left of the ||. With the operands swapped, a volumetric
        // point light would short-circuit the expression and the spot lights would not be drawn at
        // all.
        volumetric = DrawLightVolumes(visiblespotlights, conevolume, true, false, pass) || volumetric;
        if (!visibleprobes.empty() && Probe::probelighting && !reflection)
            DrawProbes(colour0, colour1, colour2, depth, destination, pass);
        graphics->SetBlendMode(Blend::Solid);

        // Shafts are left out at light quality 0, for static-only rendering and in reflections,
        // and when no visited light had a volumetric strength above zero.
        if (pass.quality > 0 && !staticonly && !reflection && volumetric) DrawVolumetricLights(depth, pass);

        // Comes after the shaft pass, which still needs the point and spot lists.
        forgetlights();

        // Hands over a known state: destination enabled, blending off, the usual GL_LEQUAL depth
        // test, no shader, and the matrices saved in pass in place of those set up for the
        // volumes.
        if (Buffer::GetCurrent() != destination) destination->Enable();
        glDisable(GL_BLEND);
        glDepthFunc(GL_LEQUAL);
        graphics->SetShader(nullptr);
        RestoreLightPassMatrices(pass);
        CheckOpenGLError();
    }
}
