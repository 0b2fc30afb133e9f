/*
 * Draws one camera frame with OpenGL and keeps the meshes, materials and light shaders that frame
 * needs. Render drives it: it picks a destination, collects and draws the batches into the gbuffer
 * (or straight into the destination without one), lights the result, hands the picture over, and
 * then runs water, sorted objects, hooks and post effects. The steps talk through shared state,
 * namely the current buffer, the current camera, the driver's projection and the world's
 * watermode, so their order matters. A water reflection is a whole nested Render of a mirrored
 * camera in the middle of this one, after which the current camera, buffer and projection are set
 * again.
 */
#include "drivers/opengl/openglcamera.h"

#include <GL/glew.h>

#include <algorithm>

#include "core/debug.h"
#include "core/keepalive.h"
#include "core/system.h"
#include "drivers/opengl/openglerror.h"
#include "drivers/opengl/openglpassmarker.h"
#include "entities/model.h"
#include "entities/vr.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/rendercamera.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "math/plane.h"
#include "scene/terrainservice.h"
#include "scene/world.h"
#include "window/window.h"

namespace Orvane
{
    namespace
    {
        const char* const BFNPath = "Materials/Common/bfn.tex";

        constexpr int BFNUnit = 15;
        // Units 10 and 11 also index the shader's built-in texture slots in
        // SortedObjectsSampleScene, so the test there and the binds in Render must use the same
        // constants.
        constexpr int SceneColorUnit = 10;
        constexpr int SceneDepthUnit = 11;

        // Taking the pointer by reference lets the owner's field go back to null, so a second
        // release does nothing and code that tests the field can build the object again.
        template <typename T>
        void ReleaseObject(T*& object)
        {
            if (object == nullptr) return;
            object->Release();
            object = nullptr;
        }

        // Surface 0 of a primitive model, with a reference of its own so that
        // it outlives the model.
        Surface* TakeSurface(Model* model)
        {
            if (model == nullptr) return nullptr;
            // A model without surfaces gives null, and the model is still released below; callers
            // test the result before touching it.
            Surface* surface = model->CountSurfaces() > 0 ? model->GetSurface(0) : nullptr;
            if (surface != nullptr) surface->AddRef();
            model->Release();
            return surface;
        }

        // A terrain's vegetation layers, culled (counting the layers culled so
        // far) and drawn in order; a water reflection passes over the layers
        // that cast no shadow. The terrain layer does both.
        void CullVegetation(Camera* camera, Entity*)
        {
            if (TerrainService* terrain = TerrainService::GetCurrent()) terrain->CullVegetation(camera);
        }

        void RenderVegetation(Camera* camera, Entity*)
        {
            if (TerrainService* terrain = TerrainService::GetCurrent()) terrain->RenderVegetation(camera);
        }

        // Routes drawing and colour clears of the bound framebuffer to a run of attachments: first
        // 1 and count 2 select attachments 1 and 2, and shader output 0 then lands in attachment
        // 1. The count is capped so that the local array cannot overflow.
        void SelectDrawBuffers(int first, int count)
        {
            GLenum buffers[Buffer::MaxColorTextures];
            count = std::min(count, int(Buffer::MaxColorTextures));
            for (int i = 0; i < count; ++i) buffers[i] = GLenum(GL_COLOR_ATTACHMENT0 + first + i);
            glDrawBuffers(count, buffers);
        }
    }

    // ------------------------------------------------------------------
    // Construction and destruction

    OpenGLCamera::OpenGLCamera()
    {
        // x is the near and y the far distance, as SetupProjection reads them.
        range = Vec2(0.1f, 1000.0f);
        clearmode = ClearColorBit | ClearDepthBit;
        clearcolor = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        LoadBFNTexture();
        BuildLightVolumes();
        if (world != nullptr)
        {
            const size_t count = world->camerapostprocesspaths.size();
            for (size_t i = 0; i < count; ++i)
            {
                // Paths and ids are paired by index. When the id list is the shorter one, the
                // remaining effects get id 0 instead of reading past its end.
                const uint64_t id = i < world->camerapostprocessids.size() ? world->camerapostprocessids[i] : 0;
                AddPostEffect(world->camerapostprocesspaths[i], id);
            }
            if (!world->cameraskyboxpath.empty()) SetSkybox(world->cameraskyboxpath, 0);
        }
        BuildSkybox();
    }

    OpenGLCamera::~OpenGLCamera()
    {
        ReleaseObject(gridmeshes[0]);
        ReleaseObject(gridmeshes[1]);
        ReleaseObject(skyboxsurface);
        ReleaseObject(skyboxmaterial);
        ReleaseObject(bfntexture);
        ReleaseObject(spherevolume);
        ReleaseObject(boxvolume);
        ReleaseObject(conevolume);
        ReleaseLightShaders();
    }

    void OpenGLCamera::LoadBFNTexture()
    {
        // A missing texture leaves the field null, which Render checks before binding. One that is
        // not a cubemap is reported but kept.
        bfntexture = Texture::Load(BFNPath);
        if (bfntexture == nullptr)
        {
            System::Print("Error: Required texture \"Materials/Common/bfn.tex\" is missing.");
            return;
        }
        if (bfntexture->GetTarget() != Texture::Cubemap) System::Print("Error: BFN texture must be a cubemap.");
    }

    void OpenGLCamera::BuildLightVolumes()
    {
        spherevolume = TakeSurface(Model::Sphere(32));
        boxvolume = TakeSurface(Model::Box());
        conevolume = TakeSurface(Model::Cone(32));
        // The cone's apex goes to the light and its axis along the light's +z.
        if (conevolume != nullptr)
        {
            // The shift has to come before the turn: it runs along y, which is the cone's axis
            // only until the rotation lays that axis along z.
            conevolume->Translate(0.0f, -0.5f, 0.0f);
            conevolume->Rotate(-90.0f, 0.0f, 0.0f);
        }
        // The volumes are drawn from inside as well as outside.
        for (Surface* volume : {spherevolume, boxvolume, conevolume})
            if (volume != nullptr) volume->FlipNormals();
    }

    void OpenGLCamera::BuildSkybox()
    {
        skyboxsurface = TakeSurface(Model::Box(1.0f, 1.0f, 1.0f));
        if (skyboxsurface != nullptr) skyboxsurface->FlipNormals();
        skyboxmaterial = Material::Create();
        // The sky is drawn after the batches, and with depth writes off it leaves the depth they
        // wrote for the passes that follow.
        if (skyboxmaterial != nullptr) skyboxmaterial->SetDepthMaskMode(false);
    }

    void OpenGLCamera::ReleaseLightShaders()
    {
        // Treats an array of whatever dimensions as one flat run of pointers. The byte size
        // divided by the pointer size counts the slots of all dimensions together, so a [2][3][2]
        // array would give 12. Each slot is set to null, which lets the method run again.
        auto release = [](Shader** shaders, size_t count) {
            for (size_t i = 0; i < count; ++i)
            {
                if (shaders[i] != nullptr) shaders[i]->Release();
                shaders[i] = nullptr;
            }
        };
        // The address passed must be that of the very first slot, so the number of zero indices
        // has to follow the array's number of dimensions.
        release(ambientshaders, sizeof(ambientshaders) / sizeof(Shader*));
        release(&directionalshaders[0][0][0][0], sizeof(directionalshaders) / sizeof(Shader*));
        release(&pointshaders[0][0][0][0], sizeof(pointshaders) / sizeof(Shader*));
        release(&spotshaders[0][0][0][0][0], sizeof(spotshaders) / sizeof(Shader*));
        release(&probeshaders[0][0][0][0], sizeof(probeshaders) / sizeof(Shader*));
        release(&pointvolumeshaders[0][0][0][0], sizeof(pointvolumeshaders) / sizeof(Shader*));
        release(&spotvolumeshaders[0][0][0][0], sizeof(spotvolumeshaders) / sizeof(Shader*));
    }

    void OpenGLCamera::UpdateBuffers(int width, int height) { Camera::UpdateBuffers(width, height); }

    void OpenGLCamera::SetMotionBlurMode(bool mode) { Camera::SetMotionBlurMode(mode); }

    // ------------------------------------------------------------------
    // The frame

    void OpenGLCamera::PlaceEye()
    {
        // Without a headset both eyes sit where the camera is.
        const bool stereo = vreye > 0;
        eyeoffsets[0] = stereo ? VR::GetEyeOffset(0) : Vec3(0.0f, 0.0f, 0.0f);
        eyeoffsets[1] = stereo ? VR::GetEyeOffset(1) : Vec3(0.0f, 0.0f, 0.0f);
        // vreye 0 is a plain view, while 1 and 2 are the eyes with index 0 and 1. The move below
        // changes the camera's own matrix, which is why Render saves it first and puts it back on
        // the way out.
        if (vreye != 1 && vreye != 2) return;
        eyeindex = vreye - 1;
        // The headset's mask of each eye is asked for once.
        if (hiddenareameshes[eyeindex].empty()) hiddenareameshes[eyeindex] = VR::GetHiddenAreaMesh(eyeindex);
        Move(eyeoffsets[eyeindex], false);
    }

    // Returns the buffer this frame ends in, or null to tell Render to skip the frame. Without a
    // render target that is the buffer already current. A minimized window as the current buffer
    // stops the frame even when a render target is set.
    Buffer* OpenGLCamera::ChooseDestination(Buffer* current)
    {
        Buffer* destination = current;
        if (destination != nullptr && destination->IsBackBuffer())
        {
            Context* context = dynamic_cast<Context*>(destination);
            Window* window = context != nullptr ? context->GetWindow() : nullptr;
            if (window != nullptr && window->Minimized()) return nullptr;
        }
        if (rendertarget == nullptr) return destination;
        if (rendertargetbuffer == nullptr) return nullptr;
        Texture* texture = rendertargetbuffer->GetColorTexture(0);
        if (texture == nullptr) return nullptr;
        if (texture->GetFormat() != Texture::RGBA && texture->GetFormat() != Texture::RGB) return nullptr;
        // A target nobody looked at in this frame or the last is left as it is;
        // one drawn in 2D or read since the last frame was looked at now.
        if (texture->usedoutsidecamera && world != nullptr)
        {
            texture->lastbindframe = world->renderframe;
            texture->usedoutsidecamera = false;
        }
        // The subtraction is unsigned, so it survives a wrap of the frame counter. In frame 100 a
        // texture last bound in 99 gives 1 and is drawn, while one last bound in 98 gives 2 and is
        // skipped. A staticonly camera ignores the age.
        if (!staticonly && world != nullptr &&
            uint32_t(world->renderframe) - uint32_t(texture->lastbindframe) > 1u)
            return nullptr;
        // Makes the target current; Render noted the earlier buffer beforehand and returns to it
        // at the end.
        rendertargetbuffer->Enable();
        return rendertargetbuffer;
    }

    // Tells Render whether water can be seen and, as a side effect, renders the reflection. The
    // cheap tests on modes and frustum come first, since the occlusion test and above all the
    // reflection cost far more.
    bool OpenGLCamera::UpdateWaterVisibility()
    {
        if (staticonly || texturemode != 1 || lightingmode != 1 || shadowcamera) return false;
        if (world == nullptr || !world->watermode) return false;
        const float height = world->waterheight;
        // The plane holds the points with y equal to the water height: a height of 5 gives (0, 1,
        // 0, -5), and y - 5 is zero on the surface.
        if (frustum == nullptr || !frustum->IntersectsPlane(Plane(0.0f, 1.0f, 0.0f, -height), 0.0f)) return false;
        // The camera's water plane lets occlusion hide the water; without
        // one, water in view counts as seen.
        Entity* plane = TerrainService::GetCurrent()->RequireWaterPlane(this);
        const bool visible = !occlusionculling || plane == nullptr || !OcclusionTest(plane);
        if (visible && world->waterquality > 0 && GetPosition(true).y > height) RenderWaterReflection();
        return visible;
    }

    void OpenGLCamera::ClearTarget()
    {
        GLbitfield bits = 0;
        if ((clearmode & ClearColorBit) != 0) bits |= GL_COLOR_BUFFER_BIT;
        if ((clearmode & ClearDepthBit) != 0) bits |= GL_DEPTH_BUFFER_BIT;
        if (bits == 0) return;
        // Without a gbuffer there is a single picture and one clear is enough. With one, glClear
        // would give the same colour to each selected attachment, so attachments with different
        // start values are cleared in separate steps.
        if (gbuffer == nullptr)
        {
            glClearColor(clearcolor.x, clearcolor.y, clearcolor.z, clearcolor.w);
            glClear(bits);
            return;
        }
        // Attachments 1 and 2 hold what the light passes read, not colours:
        // they start empty whatever the camera's clear colour.
        SelectDrawBuffers(1, 2);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The fourth texture is there only in some configurations, and selecting an attachment the
        // framebuffer lacks would be pointless, so the count is tested first.
        if (motionblurmode && gbuffer->CountColorTextures() > 3)
        {
            SelectDrawBuffers(3, 1);
            glClearColor(0.5f, 0.5f, 0.5f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // The depth buffer is cleared in this step along with attachment 0, and clearmode decides
        // about both.
        SelectDrawBuffers(0, 1);
        glClearColor(clearcolor.x, clearcolor.y, clearcolor.z, clearcolor.w);
        glClear(bits);
        // Selects the whole set again; otherwise the batches would write to attachment 0 alone and
        // the light passes would read cleared textures.
        SelectDrawBuffers(0, gbuffer->CountColorTextures());
    }

    bool OpenGLCamera::DrawsVegetation()
    {
        if (rendermode == 0 || texturemode != 1 || lightingmode != 1) return false;
        if (world == nullptr || world->terrain == nullptr) return false;
        // A mirror camera draws vegetation at water quality 2 only; at quality 1 the reflection
        // goes without it. Render keeps the answer in a variable so that culling and drawing
        // agree.
        return !reflection || world->waterquality == 2;
    }

    // One sorted object whose first shader has a built-in for either scene unit is enough. The
    // answer forces Render to keep the lit picture apart from the buffer being drawn into.
    bool OpenGLCamera::SortedObjectsSampleScene()
    {
        for (const SortedObject& sorted : sortedobjects)
        {
            Surface* surface = sorted.surface;
            Material* material = surface != nullptr ? surface->GetMaterial() : nullptr;
            Shader* shader = material != nullptr ? material->shaders[0] : nullptr;
            if (shader == nullptr) continue;
            if (shader->builtins[Shader::TextureSlot0 + SceneColorUnit] != nullptr ||
                shader->builtins[Shader::TextureSlot0 + SceneDepthUnit] != nullptr)
                return true;
        }
        return false;
    }

    void OpenGLCamera::Render()
    {
        // Scripts run all through the frame (the camera's Render, hooks,
        // entities' Draw, post effects): the camera, its buffers and the
        // destination stay until the frame is done.
        RenderScope scope(this);
        // Taken before PlaceEye shifts the camera to an eye. Both ways out of this method restore
        // it for eye views.
        const Mat4 saved = GetMatrix(true);
        PlaceEye();
        CheckOpenGLError();
        const bool watermode = world != nullptr && world->watermode;

        // Must be read before ChooseDestination, which may make the render target current.
        Buffer* previous = Buffer::GetCurrent();
        Buffer* destination = ChooseDestination(previous);
        if (destination == nullptr)
        {
            if (vreye != 0) SetMatrix(saved, true);
            return;
        }
        KeepAlive holddestination(destination);
        KeepAlive holdprevious(previous);

        UpdateTerrainCache();
        CallFunction("Render");
        ClearStats();

        int width = destination->GetWidth();
        const int height = destination->GetHeight();
        // An eye view gets half of the destination's width: 2000 pixels give 1000, and the aspect
        // and the buffer sizes below are worked out from that half.
        if (vreye != 0) width /= 2;
        Debug::Assert(width > 0);
        ++framecounter;
        aspect = float(width) / float(height);
        UpdateBuffers(width, height);

        Buffer* target = gbuffer != nullptr ? gbuffer : destination;
        target->Enable();
        BuildFrustum();
        if (bfntexture != nullptr) bfntexture->Bind(BFNUnit);
        visitednodes = 0;
        stats[0] = 0;   // batch polygons
        stats[2] = 0;   // occlusion queries issued
        CheckOpenGLError();

        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics != nullptr && graphics->currentcontext != nullptr)
        {
            graphics->currentcontext->SetColor(1.0f, 1.0f, 1.0f, 1.0f);
            graphics->currentcontext->SetBlendMode(0);
        }
        RenderCamera::SetCurrent(this);
        CheckOpenGLError();

        const bool watervisible = UpdateWaterVisibility();
        // Switches the world's water off for the rest of this frame, because later steps test this
        // flag. The value saved at the start comes back at the end, so another camera can decide
        // for itself.
        if (!watervisible && world != nullptr) world->watermode = false;

        // The mirror's Render ends with no current camera, so this one is made current again
        // before the hooks run.
        RenderCamera::SetCurrent(this);
        CallHooks(PreRenderHook);
        CheckOpenGLError();

        // The right eye draws the batches the left eye collected.
        if (vreye != 2) DrawVisibleEntities();
        RenderCamera::SetCurrent(this);
        CheckOpenGLError();

        // A reflection has left the mirror's matrices in the driver, so this camera's own go in
        // before its batches are drawn.
        SetupProjection(target, 0.0f, 1.0f);
        CheckOpenGLError();

        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glDepthFunc(GL_LEQUAL);
        CheckOpenGLError();

        ClearTarget();

        // With neither depth test nor depth writes the grid stays behind what is drawn later,
        // whatever its distance.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        DrawEditorGrid();
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        CheckOpenGLError();

        if (drawmode == 1) glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        else if (drawmode == 2) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        else if (drawmode == 4) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

        // Vegetation is culled before the batches and drawn after them.
        const bool vegetation = DrawsVegetation();
        if (vegetation)
        {
            OpenGLPassMarker marker("vegetation");
            CullVegetation(this, world->terrain);
        }
        // Queued before the batches are drawn, so they show in this frame.
        if (debugphysics && !shadowcamera && world != nullptr && world->terrain != nullptr)
            if (TerrainService* terrain = TerrainService::GetCurrent()) terrain->DrawVegetationShapes(this);
        DrawBatches();
        if (vegetation)
        {
            OpenGLPassMarker marker("vegetation");
            RenderVegetation(this, world->terrain);
        }

        if (vreye == 0 && debugnavigation)
        {
            DrawNavigation();
            DrawBatches();
        }

        if (projectionmode == Perspective && !shadowcamera && world != nullptr && world->skybox != nullptr)
            DrawSkybox();
        CheckOpenGLError();

        // Point and line mode end with the scene's geometry. The light and copy passes need filled
        // polygons, or they would touch only edges and corners.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        if (graphics != nullptr) graphics->SetShader(nullptr);

        if (occlusionculling)
            DrawOcclusionQueries();
        else if (!pendingqueries[0].empty() || !pendingqueries[1].empty())
            Debug::Error("Occlusion queries are being used when they are disabled.");
        // Emptied on both paths, so that no query of this frame is carried into the next one.
        pendingqueries[0].clear();
        pendingqueries[1].clear();

        Buffer* source = gbuffer;
        if (gbuffer != nullptr && !reflection && !staticonly)
        {
            OpenGLPassMarker marker("decals");
            // When the second pass reports that it drew, the lights read their colours from its
            // buffer. The depth still comes from the gbuffer.
            if (DrawSecondPass() && secondpassbuffer != nullptr) source = secondpassbuffer;
        }

        // Settled before lighting, because the choice of the lit buffer below and the whole
        // hand-over depend on it.
        samplesscene = SortedObjectsSampleScene();

        if (lightingmode == 1 && !shadowcamera && source != nullptr)
        {
            Texture* colours[4] = {};
            for (int i = 0; i < 4; ++i) colours[i] = source->GetColorTexture(i);
            DrawLighting(colours[0], colours[1], colours[2], colours[3], gbuffer->GetDepthTexture(), destination);
        }

        // When sorted objects read the scene and there is a gbuffer, the lit picture is taken from
        // the first post effect buffer, where it can be read as a texture. Otherwise it is
        // whatever buffer is current after lighting, which may be the destination itself.
        Buffer* lit = gbuffer != nullptr && samplesscene ? posteffectbuffers[0] : Buffer::GetCurrent();

        if (debugentityboxes && world != nullptr)
            for (Entity* entity : world->entities) DrawAABB(entity->aabb, true);

        // The hand-over to the destination, or to the post effects.
        const bool water = world != nullptr && world->watermode && world->waterquality > 0;
        const bool posteffectsrun = !posteffects.empty() && gbuffer != nullptr;
        bool copied = false;
        int ping = 0;
        if (!posteffectsrun)
        {
            if (lit != destination)
            {
                destination->Enable();
                // Water and sorted objects are drawn over the lit picture, so it has to be in the
                // destination now, with its depth to test against. If neither needs it, the colour
                // alone is drawn across at the end of the frame.
                if ((water || samplesscene) && lit != nullptr)
                {
                    OpenGLPassMarker marker("hand-over");
                    lit->Blit(destination, Buffer::Depth | Buffer::Color0);
                    copied = true;
                }
            }
        }
        else if (water || samplesscene)
        {
            // Picks the buffer of the pair that does not hold the lit picture. If that is buffer
            // 0, ping becomes 1 and the copy goes to buffer 1, so later drawing can sample buffer
            // 0 without reading the texture it writes to, which OpenGL leaves undefined.
            ping = lit == posteffectbuffers[1] ? 0 : 1;
            Buffer* into = posteffectbuffers[ping];
            if (into != nullptr)
            {
                into->Enable();
                OpenGLPassMarker marker("hand-over");
                if (lit != nullptr) lit->Blit(into, Buffer::Depth | Buffer::Color);
            }
        }
        else if (posteffectbuffers[0] != nullptr)
        {
            posteffectbuffers[0]->Enable();
        }

        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        RenderCamera::SetCurrent(this);
        if (watervisible && texturemode == 1 && lightingmode == 1 && !shadowcamera && world != nullptr &&
            world->watermode)
        {
            OpenGLPassMarker marker("water");
            SetupProjection(Buffer::GetCurrent(), 0.0f, 1.0f);
            if (world->waterquality > 0)
            {
                SetBackgroundUniforms(lit);
                // The buffer current at this point is the one that goes on to the post effects, so
                // ping is read back from it instead of keeping the earlier choice.
                if (posteffectsrun) ping = Buffer::GetCurrent() == posteffectbuffers[1] ? 1 : 0;
            }
            else
            {
                SetBackgroundUniforms(nullptr);
            }
        }

        // The hand-over may have made another buffer current. Windows and textures need opposite
        // vertical directions and windings, so the projection is worked out again for the buffer
        // now in use.
        SetupProjection(Buffer::GetCurrent(), 0.0f, 1.0f);
        if (!sortedobjects.empty())
        {
            OpenGLPassMarker marker("sorted");
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            if (samplesscene && lit != nullptr)
            {
                Texture* colour = lit->GetColorTexture(0);
                if (colour != nullptr) colour->Bind(SceneColorUnit);
                Texture* depth = gbuffer != nullptr ? gbuffer->GetDepthTexture() : nullptr;
                if (depth != nullptr) depth->Bind(SceneDepthUnit);
                // Makes unit 0 active again, so that a plain texture bind later on does not
                // replace one of the scene textures.
                glActiveTexture(GL_TEXTURE0);
            }
            DrawSortedObjects();
        }

        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        CheckOpenGLError();
        CallHooks(DrawHook);
        CheckOpenGLError();

        if (graphics != nullptr) graphics->projectionmatrix.MakeOrtho(0.0f, float(width), 0.0f, float(height), -1.0f, 1.0f);
        if (posteffectsrun)
        {
            // ping tells the effects which buffer of the pair holds the picture to start from.
            RenderPostEffects(destination, ping);
        }
        else if (destination != lit && lit != nullptr && !copied)
        {
            // The lit picture is already in the destination when it was
            // copied there for the water or the transparent objects; drawing
            // it again would cover what was drawn on top of it since.
            Texture* colour = lit->GetColorTexture(0);
            Context* context = Context::GetCurrent();
            if (colour != nullptr && context != nullptr) context->DrawImage(colour, 0.0f, 0.0f);
        }

        RenderCamera::SetCurrent(nullptr);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glFrontFace(GL_CW);
        if (graphics != nullptr)
        {
            // Leaves a 2D projection in pixels for whoever draws next. With a height of 600 a
            // window gets 0 to 600 and a texture 600 to 0. That swap mirrors the picture and turns
            // the winding round, hence the opposite front face.
            if (destination->IsBackBuffer())
            {
                graphics->projectionmatrix.MakeOrtho(0.0f, float(width), 0.0f, float(height), -1.0f, 1.0f);
            }
            else
            {
                glFrontFace(GL_CCW);
                graphics->projectionmatrix.MakeOrtho(0.0f, float(width), float(height), 0.0f, -1.0f, 1.0f);
            }
            graphics->SetShader(nullptr);
        }
        CheckOpenGLError();

        if (rendertarget != nullptr)
        {
            Texture* colour = destination->GetColorTexture(0);
            // Done once the picture is finished, so that the smaller levels show this frame as
            // well.
            if (colour != nullptr) colour->BuildMipmaps();
            // With nothing current before, the target must not stay current:
            // it goes when the target is dropped.
            if (previous != nullptr) previous->Enable();
            else Buffer::SetCurrent(nullptr);
        }
        if (world != nullptr) world->watermode = watermode;

        Camera::Render();

        if (vreye != 0) SetMatrix(saved, true);
    }

    // ------------------------------------------------------------------
    // Water and terrain

    void OpenGLCamera::RenderWaterReflection()
    {
        if (world == nullptr) return;
        OpenGLPassMarker marker("water reflection");
        const float waterheight = world->waterheight;
        const Vec3 position = GetPosition(true);
        if (position.y <= waterheight) return;
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return;
        // This plane sits in the driver, where it would also clip later drawing, so both ways out
        // below this line set it back to zero.
        graphics->clipplanes[0] = Vec4(0.0f, -1.0f, 0.0f, waterheight);

        if (reflectioncamera == nullptr)
        {
            // The mirror lives in this camera's world, whichever is current.
            World* current = World::GetCurrent();
            World::SetCurrent(world);
            reflectioncamera = Camera::Create();
            World::SetCurrent(current);
            if (reflectioncamera == nullptr)
            {
                graphics->clipplanes[0] = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
                return;
            }
            reflectioncamera->reflectionowner = this;
            // This flag keeps decals out of the mirror's frame and limits its vegetation to water
            // quality 2.
            reflectioncamera->reflection = true;
        }
        Camera* mirror = reflectioncamera;
        // Has to be copied for each reflection, since the end of this method sets the mirror's
        // mode to 0.
        mirror->projectionmode = projectionmode;
        mirror->SetZoom(zoom);
        const Vec3 rotation = GetRotation(true);
        mirror->SetRotation(-rotation.x, rotation.y, -rotation.z, true);
        // Puts the mirror as far below the water as the camera is above it: a camera at 12 over
        // water at 5 gives 5 - (12 - 5) = -2.
        mirror->SetPosition(position.x, waterheight - (position.y - waterheight), position.z, true);
        // The negative y scale makes the picture a true reflection. SetupProjection looks at its
        // sign to turn the front face round.
        mirror->SetScale(1.0f, -1.0f, 1.0f);
        mirror->clearcolor = clearcolor;
        mirror->clearmode = clearmode;

        Buffer* current = Buffer::GetCurrent();
        // The reflection has half the current buffer's size, so 1920 by 1080 becomes 960 by 540.
        // The lower bound of 1 covers a missing buffer and a side of one pixel, which would both
        // give 0.
        const int width = std::max(1, (current != nullptr ? current->GetWidth() : 0) / 2);
        const int height = std::max(1, (current != nullptr ? current->GetHeight() : 0) / 2);
        if (reflectionbuffer != nullptr &&
            (reflectionbuffer->GetWidth() != width || reflectionbuffer->GetHeight() != height ||
             world->waterquality == 0))
            ReleaseObject(reflectionbuffer);
        if (world->waterquality > 0)
        {
            if (reflectionbuffer == nullptr)
            {
                reflectionbuffer = Buffer::Create(width, height, 1, 1, 0);
                Texture* colour = reflectionbuffer != nullptr ? reflectionbuffer->GetColorTexture(0) : nullptr;
                if (colour != nullptr) colour->SetFilter(Texture::Smooth);
            }
            // Render draws into the buffer it finds current, so enabling this one is what directs
            // the mirror's picture here.
            if (reflectionbuffer != nullptr) reflectionbuffer->Enable();
        }

        // With water off the mirror's frame cannot start a reflection of its own and recurse. The
        // two qualities are lowered for that frame too, and since the world is shared with this
        // camera they are put back right after it.
        world->watermode = false;
        const int lightquality = world->lightquality;
        const float tessellation = world->tessellationquality;
        world->lightquality = 0;
        world->tessellationquality = 0.0f;

        mirror->Render();

        world->tessellationquality = tessellation;
        world->lightquality = lightquality;
        world->watermode = true;

        // Carries the projection over the change of buffer, so that enabling the earlier one
        // leaves the driver's matrix as it was.
        const Mat4 projection = graphics->projectionmatrix;
        if (current != nullptr) current->Enable();
        graphics->projectionmatrix = projection;
        // The world's camera loop must not draw the mirror on its own.
        mirror->projectionmode = 0;
        graphics->clipplanes[0] = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    }

    void OpenGLCamera::UpdateTerrainCache()
    {
        if (world != nullptr && world->terrain != nullptr &&
            TerrainService::GetCurrent()->UpdateTerrainCache(this))
            return;
        // Reached when there is no terrain or the service returns false; in both cases an old
        // cache must not stay in use.
        ReleaseObject(terraincache);
    }

    void OpenGLCamera::SetupProjection(Buffer* target, float viewportx, float widthfactor)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (target == nullptr || graphics == nullptr) return;
        const float n = range.x;
        const float f = range.y;
        const int w = target->GetWidth();
        const int h = target->GetHeight();
        const bool backbuffer = target->IsBackBuffer();
        // A negative y scale and drawing to a window each reverse the winding, and both together
        // cancel out. A plain camera gives CCW into a texture and CW into a window; the mirror
        // gives CW into its texture.
        const bool mirrored = (scale.y < 0.0f) != backbuffer;
        // Without a headset an eye view is set up as a plain one.
        if (vreye > 0 && VR::GetEnabled())
        {
            projectionmatrix = VR::GetProjection(eyeindex, n, f);
            glFrontFace(mirrored ? GL_CW : GL_CCW);
        }
        else if (projectionmode == Perspective)
        {
            const float s = perspectivescale;
            const float a = aspect;
            // Textures are drawn upside down so that they read back the right
            // way up.
            if (backbuffer) projectionmatrix.MakeFrustum(-n * s * a, n * s * a, -n * s, n * s, n, f);
            else projectionmatrix.MakeFrustum(-n * s * a, n * s * a, n * s, -n * s, n, f);
            glFrontFace(mirrored ? GL_CW : GL_CCW);
        }
        else if (projectionmode == Orthographic)
        {
            // In this mode zoom is the number of pixels per world unit: a target 800 wide at zoom
            // 4 gives a half width of 100, so 200 units fit across.
            const double halfwidth = double(w) / 2.0 / double(zoom);
            const double halfheight = double(h) / 2.0 / double(zoom);
            projectionmatrix.MakeOrtho(float(-halfwidth), float(halfwidth), float(-halfheight), float(halfheight), -n, -f);
            if (backbuffer)
            {
                projectionmatrix[1] = projectionmatrix[1] * -1.0f;
                glFrontFace(GL_CW);
            }
            else
            {
                glFrontFace(GL_CCW);
            }
        }
        Mat4 flip;
        // The camera looks along its +z while the projection expects -z. Multiplied on the right,
        // the flip acts on camera-space points first, so a point at z 5 enters the projection at
        // -5.
        flip[2][2] = -1.0f;
        projectionmatrix *= flip;
        graphics->projectionmatrix = projectionmatrix;
        // The inverse takes world points into camera space before the projection is applied. It
        // uses the camera's present matrix, so an eye's offset is included.
        graphics->projectioncameramatrix = projectionmatrix * GetMatrix(true).Inverse();
        prevprojectioncameramatrix = projectioncameramatrix;
        projectioncameramatrix = graphics->projectioncameramatrix;
        // A target 1600 wide with a factor of 0.5 would get a viewport of 800 pixels starting at
        // viewportx; the factor affects the width alone.
        glViewport(int(viewportx), 0, int(float(w) * widthfactor), h);
        CheckOpenGLError();
    }
}
