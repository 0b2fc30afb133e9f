#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "core/keepalive.h"
#include "core/sortedobject.h"
#include "graphics/rendercamera.h"
#include "scene/convexhull.h"
#include "math/aabb.h"
#include "math/mat4.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "math/vec4.h"
#include "scene/entity.h"

namespace Orvane
{
    class Asset;
    class Batch;
    class Buffer;
    class Component;
    class GraphicsDriver;
    class OcclusionQuery;
    class PickInfo;
    class Stream;
    class Surface;
    class Texture;

    // The entity a world is seen through. It keeps every per-view setting the
    // renderer reads (projection, range, zoom, clear colour, render modes,
    // multisampling, HDR, motion blur, debug overlays), its view frustum in
    // world space, its render buffers and post effects, and the work lists the
    // renderer fills and drains while it draws the view. Lights and probes are
    // cameras too: they render shadow maps and cube maps through the same
    // machinery.
    //
    // A camera is made by the graphics driver (Create), which returns its own
    // device camera: SetGrid, DrawDebugPrimitives, DrawEditorGrid and DrawAABB
    // belong to the device. Members are public for the same reason as
    // Entity's: the renderer, the octree walk and the lights keep them in step.
    //
    // While the renderer draws through a camera it names it the render camera
    // (RenderCamera::SetCurrent): the shader built-ins, material and texture
    // binding read it through that interface.
    class Camera : public Entity, public RenderCamera
    {
    public:
        // Object hooks the frame render calls with the camera: before the
        // scene is collected, and after the transparent objects are drawn.
        // (Within Camera, DrawHook means the camera's hook, not Entity's.)
        static constexpr int DrawHook = 101;
        static constexpr int PreRenderHook = 102;

        // Projection modes; 0 is "none": such a camera is never rendered and
        // cannot project.
        static constexpr int Perspective = 1;
        static constexpr int Orthographic = 2;

        // Held for the length of a render of the camera: the camera stays
        // alive, and what would free its buffers (Hide, SetHDRMode,
        // ReleaseBuffers from a script the render calls) waits until the
        // outermost render ends, since the passes still draw with them.
        class RenderScope
        {
        public:
            explicit RenderScope(Camera* camera);
            ~RenderScope();
            RenderScope(const RenderScope&) = delete;
            RenderScope& operator=(const RenderScope&) = delete;

        private:
            KeepAlive hold;
            Camera* camera;
        };

        // Clear-mode bits.
        static constexpr int ClearColorBit = 1;
        static constexpr int ClearDepthBit = 2;

        // ---- view settings ----
        Vec2 range = Vec2(0.1f, 1000.0f);   // near, far
        float zoom = 1.0f;
        float perspectivescale = 1.0f;       // tan(45 degrees) / zoom
        float aspect = 1.0f;                 // written by the renderer
        int clearmode = 0;                   // device cameras start at 3
        Vec4 clearcolor = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
        int projectionmode = Perspective;
        int drawmode = 4;
        int rendermode = 3;
        int lightingmode = 1;
        int texturemode = 1;
        int colormode = 1;
        int multisamplemode = 1;
        bool hdrmode = false;
        bool motionblurmode = false;

        // ---- renderer state ----
        Mat4 sparematrix;
        Mat4 projectionmatrix;
        Mat4 projectioncameramatrix;
        Mat4 prevprojectioncameramatrix;
        Mat4 sparematrix2;
        Vec3 rendererpositions[2];
        int framecounter = 0;
        int vreye = 0;              // 0 a plain view, 1 left eye, 2 right eye
        int eyeindex = 0;           // 0 left, 1 right, while a VR camera renders
        int shadowpassmask = 0;     // a light's shadow map being rendered
        Camera* stagecamera = nullptr;   // the view a directional light's stages serve
        bool sortbias = true;
        bool highblend = false;
        bool editorselection = false;
        bool reflection = false;    // the mirrored camera of a water reflection
        bool staticonly = false;    // probe capture: static, massless geometry only
        Camera* reflectioncamera = nullptr;
        Entity* reflectionowner = nullptr;
        Buffer* reflectionbuffer = nullptr;
        Object* waterobject = nullptr;
        Object* terraincache = nullptr;
        std::vector<Object*> ownedobjects;

        // ---- editor and debug ----
        bool gridmode = false;
        int gridlines = 10;
        float gridspacing = 1.0f;
        Vec4 gridcolors[3] = {Vec4(0.0f), Vec4(0.0f), Vec4(0.0f)};
        bool debugphysics = false;
        bool debugentityboxes = false;
        bool debugnavigation = false;

        // ---- statistics, zeroed by ClearStats ----
        int cullcount = 0;
        int instancecount = 0;
        int stats[3] = {0, 0, 0};
        int visitednodes = 0;

        // ---- per-frame work lists ----
        std::vector<SortedObject> sortedobjects;
        std::list<Batch*> batches;
        std::list<OcclusionQuery*> occlusionqueries;        // every query made for this camera
        std::list<OcclusionQuery*> pendingqueries[2];       // to issue this frame, by group
        std::list<Entity*> visiblespotlights;
        std::list<Entity*> visiblepointlights;
        std::list<Entity*> visibleprobes;
        std::list<Entity*> visibledecals;
        std::list<std::vector<Vec3>> editorprimitives[2];
        std::vector<Vec2> editorpoints[2];
        Surface* boxsurfaces[2] = {nullptr, nullptr};   // solid, wire unit boxes
        Surface* backgroundplane = nullptr;

        // ---- buffers and post effects ----
        Buffer* gbuffer = nullptr;
        bool usesgbuffer = false;
        Buffer* posteffectbuffers[2] = {nullptr, nullptr};
        Buffer* secondpassbuffer = nullptr;
        Buffer* lightingbuffer = nullptr;
        Buffer* rendertargetbuffer = nullptr;
        std::vector<Object*> posteffects;   // Lua components or shaders, one reference each

        Texture* rendertarget = nullptr;
        int rendertargetface = 0;

        // ---- motion blur ----
        Mat4 prevglobalmatrix;
        int64_t lastrendertime = 0;
        Vec3 velocity;
        Vec3 angularvelocity;

        // ---- stored for scripts, read by nobody ----
        Vec4 uservector;
        bool uservectorset = false;
        int userpair[2] = {4, 4};
        Object* linkedobject = nullptr;

        // The view solid in world space, a box-shaped hull whose eight
        // corners BuildFrustum moves; owned.
        ConvexHull* frustum = ConvexHull::Box(1.0f, 1.0f, 1.0f);

        // The current graphics driver's camera; null without a driver. With a
        // parent the camera is attached keeping its global transform.
        static Camera* Create(Entity* parent = nullptr);

        ~Camera() override;

        // ---- Entity ----
        std::string GetClassName() override;
        Entity* Copy(bool recursive = true, bool callstart = true) override;
        Entity* Instance(bool recursive = true, bool callstart = true) override;
        void UpdateAABB(int flags) override;
        void Hide() override;
        void UpdateMatrix() override;
        void Draw(Entity* camera, bool recursive, bool passflag) override;

        // ---- settings ----
        virtual bool GetMotionBlurMode();
        virtual void SetMotionBlurMode(bool mode);
        virtual void SetMultisampleMode(int mode);
        virtual int GetMultisampleMode();
        virtual void SetHDRMode(bool mode);
        virtual bool GetHDRMode();
        virtual float GetZoom();
        virtual void SetZoom(float zoom);
        virtual void SetFOV(float degrees);
        virtual float GetFOV();
        virtual void SetRenderMode(int mode);
        virtual int GetRenderMode();
        virtual void SetLightingMode(int mode);
        virtual int GetLightingMode();
        virtual void SetTextureMode(int mode);
        virtual int GetTextureMode();
        virtual void SetColorMode(int mode);
        virtual int GetColorMode();
        virtual void SetDrawMode(int mode);
        virtual int GetDrawMode();
        virtual void SetGridMode(bool mode);
        virtual void SetDebugEntityBoxesMode(bool mode);
        virtual bool GetDebugEntityBoxesMode();
        virtual void SetDebugPhysicsMode(bool mode);
        virtual bool GetDebugPhysicsMode();
        virtual void SetDebugNavigationMode(bool mode);
        virtual bool GetDebugNavigationMode();
        virtual void ClearStats();
        virtual void SetLinkedObject(Object* object);
        virtual void SetUserVector(float x, float y, float z, float w);
        virtual Vec4 GetUserVector();
        virtual void SetUserPair(int a, int b);
        virtual Vec2 GetRange();
        virtual void SetRange(float nearrange, float farrange);
        virtual void SetProjectionMode(int mode);
        virtual int GetProjectionMode();
        virtual void SetClearColor(const Vec4& color);
        virtual void SetClearColor(float r, float g, float b, float a = 1.0f);
        virtual Vec4 GetClearColor();
        virtual void SetClearMode(int mode);
        virtual int GetClearMode();
        // The skybox belongs to the camera's world and is shared by its cameras.
        virtual bool SetSkybox(const std::string& path, int flags = 0);
        virtual void SetSkybox(Asset* skybox);
        virtual Asset* GetSkybox();
        // Always true; null drops the target.
        virtual bool SetRenderTarget(Texture* texture, int face = 0);
        virtual Texture* GetRenderTarget();
        // The camera's settings go along when the target is a camera too.
        void CopyTo(Entity* target, int mode = 0) override;
        virtual void CopyTo(Camera* target, int mode);
        virtual void WriteSettings(Stream* stream);

        // ---- projection, frustum, culling ----
        // World to screen: pixels from the top left of the current buffer,
        // camera-space depth in z.
        virtual Vec3 Project(const Vec3& point);
        virtual Vec3 UnProject(const Vec3& point);
        virtual void BuildFrustum();
        virtual bool CullsEntity(Entity* entity);
        // Through the screen point; the entity's own Pick stays available.
        using Entity::Pick;
        virtual bool Pick(int x, int y, PickInfo& info, float radius = 0.0f, bool closest = false,
                          int collisiontype = 0);

        // ---- drawing passes the renderer drives ----
        virtual void DrawVisibleEntities();
        virtual void DrawBatches();
        virtual void DrawSortedObjects();
        virtual void DrawNavigation();
        virtual void DrawOcclusionQueries();

        // ---- buffers, post effects, motion blur ----
        virtual void UpdateBuffers(int width, int height);
        virtual void ReleaseBuffers();
        // The new effect's index, or -1 when nothing was added.
        virtual int AddPostEffect(const std::string& path, uint64_t workshopid = 0);
        virtual void RemovePostEffect(int index);
        virtual void ClearPostEffects();
        virtual int CountPostEffects();
        virtual void RenderPostEffects(Buffer* target, int parity);
        // Drops the water reflection's buffer and mirror camera; the next
        // reflection makes them anew.
        void ReleaseWaterReflection();
        // The motion-blur bookkeeping of one rendered view; device cameras
        // call it first in their own Render.
        virtual void Render();

        // ---- the device's part ----
        virtual void SetGrid(float spacing, int lines) = 0;
        virtual void DrawDebugPrimitives() = 0;
        virtual void DrawEditorGrid() = 0;
        virtual void DrawAABB(const AABB& box, bool wireframe) = 0;
        // With the physics debug view on (and not for a light's shadows): the
        // outline of the entity's collision shape, orange while its body (or
        // character) is awake and pale blue while it sleeps.
        void DrawPhysicsShape(Entity* entity);

        // ---- RenderCamera (GetDrawMode and GetProjectionMode above) ----
        void GetShaderValues(ShaderValues& values) override;
        bool GetWorldFrame(uint64_t& frame) override;
        std::list<OcclusionQuery*>* GetOcclusionQueries() override { return &occlusionqueries; }
        std::list<OcclusionQuery*>* GetPendingQueries(int group) override;

        // The occlusion step of one entity: whether its queries found it
        // hidden. With insidetest off the camera is never taken as inside the
        // entity's bounds (lens flares, which fade instead of vanishing).
        bool TestOcclusion(Entity* entity, bool insidetest);

        // The camera whose position measures distances in culling: a
        // directional light measures from the view its stages serve.
        virtual Camera* GetDistanceCamera();

    protected:
        // Runs inside the graphics driver's CreateCamera (or a light's).
        Camera();

        // A new camera of this one's kind from the driver, for Copy and
        // Instance to copy into; null when the driver makes none.
        virtual Camera* CreateBlank(GraphicsDriver* graphics);

        // The light flag of an entity, as culling reads it.
        bool IsLightCamera() const { return shadowcamera; }
        // True when the entity counts as hidden behind what this view drew.
        bool OcclusionTest(Entity* entity);

    private:
        std::list<Entity*>::iterator cameraiterator;
        bool incameralist = false;
        int renderscopes = 0;
        bool buffersreleasepending = false;

        // Frees the buffers now, whatever renders.
        void FreeBuffers();

        Entity* Duplicate(int mode, bool recursive, bool callstart);
        void BuildBoxSurfaces();
        void GrowBySphere(AABB& box);
        // Calls the named function of a post-effect script's table with the
        // table first, then the arguments; false when it has no such
        // function or the call failed.
        bool CallEffectFunction(Component* component, const std::string& name,
                                const std::vector<Object*>& arguments);
    };
}
