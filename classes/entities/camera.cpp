/*
 * Turns an entity's placement into a view: it keeps a world-space frustum, culls entities against
 * it, draws what was queued and runs post effects. Setters that change the lens, the range or the
 * projection end in BuildFrustum, and CullsEntity, DrawNavigation and the bounds then read that
 * one frustum. Occlusion works over several passes: a test queues a query, DrawOcclusionQueries
 * runs it, and a later test reads the result. UpdateBuffers must have made the G-buffer and both
 * effect buffers before RenderPostEffects can draw. Scripts can call back into the camera in the
 * middle of a pass, so passes hold references and put off buffer releases.
 */
#include "entities/camera.h"

#include <algorithm>
#include <cmath>

#include "core/asset.h"
#include "core/debug.h"
#include "core/keepalive.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/time.h"
#include "entities/cameralink.h"
#include "entities/lensflare.h"
#include "entities/primitivemeshes.h"
#include "filesystem/filesystem.h"
#include "graphics/batch.h"
#include "graphics/buffer.h"
#include "graphics/context.h"
#include "graphics/graphicsdriver.h"
#include "graphics/material.h"
#include "graphics/occlusionquery.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "math/math.h"
#include "math/transform.h"
#include "physics/body.h"
#include "physics/charactercontroller.h"
#include "physics/shape.h"
#include "scene/face.h"
#include "scene/navigationservice.h"
#include "scene/pickinfo.h"
#include "scene/pivot.h"
#include "scene/world.h"
#include "scripting/component.h"
#include "scripting/componentbase.h"
#include "scripting/interpreter.h"
#include "scripting/scriptlink.h"
#include "scripting/scriptworkshop.h"

namespace Orvane
{
    namespace
    {
        // Null in place of an entity tells Transform::Point that one side of the conversion is
        // world space; the name makes the direction of each call readable.
        Entity* const WorldSpace = nullptr;

        // The variable exists for its initialiser: registering the class is a side effect, and the
        // comma operator turns the result into true. From then on a streamed entity with the
        // camera's class id is made through Camera::Create, frustum included.
        const bool streamed = (Pivot::RegisterStreamedClass(Object::CameraClass, []() -> Entity* { return Camera::Create(); }), true);

        // Width and height of the buffer drawing goes to; a missing buffer has
        // no size.
        void CurrentBufferSize(double& width, double& height)
        {
            // Both sizes are zeroed before the lookup, so a caller gets defined numbers without a
            // buffer and can test for them, as UnProject does.
            width = 0.0;
            height = 0.0;
            Buffer* buffer = Buffer::GetCurrent();
            if (buffer == nullptr) return;
            width = buffer->GetWidth();
            height = buffer->GetHeight();
        }

        // Takes the pointer by reference so that the owner's field is null afterwards and a second
        // call does nothing. Whether the buffer is current has to be asked before Release, while
        // the comparison still concerns a live object.
        void ReleaseBuffer(Buffer*& buffer)
        {
            if (buffer == nullptr) return;
            // Drawing must not go on into a buffer that is gone.
            const bool current = Buffer::GetCurrent() == buffer;
            buffer->Release();
            buffer = nullptr;
            if (current) Buffer::SetCurrent(nullptr);
        }

        // Gives up one reference and clears the field through the reference parameter. Null is
        // accepted, so teardown paths may overlap: the destructor releases waterobject itself and
        // again through ReleaseWaterReflection, and the second time nothing happens.
        template <typename T> void ReleaseObject(T*& object)
        {
            if (object == nullptr) return;
            object->Release();
            object = nullptr;
        }

        // CullsEntity asks this during a static-only pass, so that lights are not dropped for
        // casting dynamic shadows.
        bool IsLightClass(int classid)
        {
            return classid == Object::DirectionalLightClass || classid == Object::PointLightClass ||
                   classid == Object::SpotLightClass;
        }

        // Callback for World::ForEachVisibleEntityDo. It draws with recursion on and the sorted
        // flag off; blended objects come later, from DrawSortedObjects. The third argument is the
        // caller's extra object, which is not needed here.
        void DrawVisible(Entity* camera, Entity* entity, Object*) { entity->Draw(camera, true, false); }

        // The Workshop item a post-effect script came from.
        uint64_t WorkshopIdOf(Component* component)
        {
            // A component whose script class is missing yields 0, the same value that the effect
            // calls restore in Interpreter::CurrentWorkshopID when they finish.
            ComponentBase* base = component->GetScriptClass();
            return base != nullptr ? base->workshopid : 0;
        }
    }

    // ------------------------------------------------------------------
    // Construction and destruction

    Camera::Camera()
    {
        CameraLink::Install();
        classid = CameraClass;
        collisiontype = 0;
        shadowmode = StaticShadow | DynamicShadow;
        occlusionculling = true;

        // A camera can be constructed without a driver. The sample count then keeps its default,
        // and BuildBoxSurfaces leaves its surfaces null.
        GraphicsDriver* graphics = graphicsdriver;
        // One vendor's drivers take no single-sampled G-buffer well.
        if (graphics != nullptr && graphics->DetectVendor() == 1)
            multisamplemode = std::min(2, graphics->GetMaxSamples());

        if (world != nullptr)
        {
            // The iterator is kept so that the destructor can erase this entry directly instead of
            // searching the list. It has meaning only while incameralist is true, which is why the
            // flag is set together with it.
            world->cameras.push_back(this);
            cameraiterator = std::prev(world->cameras.end());
            incameralist = true;
        }
        BuildBoxSurfaces();
    }

    // Cuts every link to the camera before its memory goes. Raw pointers held elsewhere (the
    // current render camera, a mirror's owner, queued batches, queries, directional lights) are
    // cleared, and owned references are released. Post effects go before the buffers, because
    // their "Detach" scripts still run against this camera.
    Camera::~Camera()
    {
        frustum->Release();
        frustum = nullptr;
        // Nothing may read a camera that is gone.
        if (RenderCamera::GetCurrent() == static_cast<RenderCamera*>(this)) RenderCamera::SetCurrent(nullptr);
        SetRenderTarget(nullptr, 0);
        ReleaseObject(waterobject);
        ReleaseObject(backgroundplane);

        // A reflection camera and its source point at each other.
        if (reflectionowner != nullptr)
        {
            // This branch is for a camera that is itself the mirror. The owner's pointer is
            // cleared only if it still names this camera, since the owner may have another mirror
            // by now.
            Camera* owner = dynamic_cast<Camera*>(reflectionowner);
            if (owner != nullptr && owner->reflectioncamera == this) owner->reflectioncamera = nullptr;
            reflectionowner = nullptr;
        }
        ReleaseWaterReflection();

        ClearPostEffects();
        FreeBuffers();
        ReleaseObject(terraincache);
        // Batches still queued here must not name a dead camera.
        for (Batch* batch : batches) batch->Reset();
        batches.clear();

        // Queries made for this view are of no use to anyone else: each
        // leaves its owner's records and this list, then goes.
        pendingqueries[0].clear();
        // The pending lists hold plain pointers to queries that the loop below destroys, so both
        // are emptied first.
        pendingqueries[1].clear();
        while (!occlusionqueries.empty())
        {
            OcclusionQuery* query = occlusionqueries.front();
            // The extra reference keeps the query alive while Register with nulls drops it from
            // its owner's records and from occlusionqueries. The loop relies on that removal to
            // end, since it takes the front element until the list is empty.
            query->AddRef();
            query->Register(static_cast<Entity*>(nullptr), nullptr, nullptr, nullptr);
            query->Release();
            query->Release();
        }
        if (incameralist && world != nullptr) world->cameras.erase(cameraiterator);
        incameralist = false;
        // Directional lights measure their stages from a view camera.
        if (world != nullptr)
            for (Entity* entity : world->directionallights)
            {
                Camera* light = dynamic_cast<Camera*>(entity);
                if (light != nullptr && light->stagecamera == this) light->stagecamera = nullptr;
            }

        for (Object* object : ownedobjects) object->Release();
        ownedobjects.clear();
        ReleaseObject(boxsurfaces[0]);
        ReleaseObject(boxsurfaces[1]);
        ReleaseObject(linkedobject);
    }

    // Takes down the water reflection: the object, its buffer and the mirror camera. Both
    // directions of the link are cut before the mirror is released, so that its destructor finds
    // no owner and does not reach back into this camera.
    void Camera::ReleaseWaterReflection()
    {
        ReleaseObject(waterobject);
        ReleaseBuffer(reflectionbuffer);
        if (reflectioncamera == nullptr) return;
        Camera* mirror = reflectioncamera;
        reflectioncamera = nullptr;
        mirror->reflectionowner = nullptr;
        mirror->Release();
    }

    // The way to get a usable camera: the driver supplies the concrete object, and null comes back
    // when there is no current driver or the driver makes none. The caller receives the reference.
    Camera* Camera::Create(Entity* parent)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Camera* camera = graphics->CreateCamera(parent);
        // The frustum follows the camera from its first moment, not only from
        // its first move.
        if (camera != nullptr) camera->BuildFrustum();
        return camera;
    }

    // Makes the helper meshes of the view: a unit cube as triangles, the same cube as lines, and a
    // plane for the background. Without a driver none exist, and the fields stay null, which the
    // destructor accepts.
    void Camera::BuildBoxSurfaces()
    {
        if (graphicsdriver == nullptr) return;

        // A solid unit cube: the Model primitive's corners and triangles,
        // with each face mapped from its first corner on.
        Surface* solid = graphicsdriver->CreateSurface();
        if (solid != nullptr)
        {
            solid->driver = graphicsdriver;
            PrimitiveMesh box = PrimitiveMeshes::Box(1.0f, 1.0f, 1.0f);
            // The box stores four vertices per face, so the index modulo 4 picks the corner:
            // vertex 5 is the second corner of the second face and gets (0, 1).
            const Vec2 corners[4] = {Vec2(0, 0), Vec2(0, 1), Vec2(1, 1), Vec2(1, 0)};
            for (size_t i = 0; i < box.vertices.size(); ++i) box.vertices[i].texcoords = corners[i % 4];
            box.FillSurface(solid);
            boxsurfaces[0] = solid;
        }

        // Its twelve edges as lines.
        Surface* wire = graphicsdriver->CreateSurface();
        if (wire != nullptr)
        {
            wire->driver = graphicsdriver;
            wire->drawmode = Surface::Lines;
            const float l = -0.5f, h = 0.5f;
            const float corners[8][3] = {{l, l, l}, {h, l, l}, {h, l, h}, {l, l, h},
                                         {l, h, l}, {h, h, l}, {h, h, h}, {l, h, h}};
            for (const auto& c : corners) wire->AddVertex(c[0], c[1], c[2], 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
            // Corners 0 to 3 are the ring at the bottom and 4 to 7 the ring above them in the same
            // order. The pairs run round the lower ring, round the upper ring and then up the four
            // uprights (0 to 4, 1 to 5 and so on), giving 24 indices.
            const int lines[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
            for (const auto& line : lines)
            {
                wire->AddIndice(line[0]);
                wire->AddIndice(line[1]);
            }
            boxsurfaces[1] = wire;
        }

        backgroundplane = Surface::Plane(32, 32);
    }

    // ------------------------------------------------------------------
    // Entity

    std::string Camera::GetClassName() { return "Camera"; }

    Camera* Camera::CreateBlank(GraphicsDriver* graphics) { return graphics->CreateCamera(nullptr); }

    // Shared by Copy (mode 1) and Instance (mode 0). The settings are copied first, then the
    // children, and "Start" runs last, so a script sees a finished camera. A dying camera or a
    // missing driver gives null.
    Entity* Camera::Duplicate(int mode, bool recursive, bool callstart)
    {
        if (dying) return nullptr;
        // Scripts that run in the copy may release this camera.
        KeepAlive keep(this);
        GraphicsDriver* graphics = graphicsdriver != nullptr ? graphicsdriver : GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Camera* copy = CreateBlank(graphics);
        if (copy == nullptr) return nullptr;
        // A Start (or a script class's first load) may clear the world and
        // with it the copy's own reference.
        KeepAlive hold(copy);
        CopyTo(copy, mode);
        if (recursive) CopyKids(copy, mode, callstart);
        if (callstart) copy->CallFunction("Start", static_cast<Object*>(nullptr));
        return Handed(copy);
    }

    Entity* Camera::Copy(bool recursive, bool callstart) { return Duplicate(1, recursive, callstart); }

    Entity* Camera::Instance(bool recursive, bool callstart) { return Duplicate(0, recursive, callstart); }

    // Widens a box so that it also holds the pick sphere around the camera, when that pick mode is
    // set. With max.x at 10, the camera at x 9 and a pick radius of 3, max.x becomes 12; a smaller
    // sphere leaves the box unchanged. The corners are written directly, so Update must follow.
    void Camera::GrowBySphere(AABB& box)
    {
        if (pickmode != SpherePick) return;
        const Vec3 p = mat.GetTranslation();
        const float r = pickradius;
        box.min = Vec3(std::min(box.min.x, p.x - r), std::min(box.min.y, p.y - r), std::min(box.min.z, p.z - r));
        box.max = Vec3(std::max(box.max.x, p.x + r), std::max(box.max.y, p.y + r), std::max(box.max.z, p.z + r));
        box.Update();
    }

    // Handles the flags that differ for a camera and strips each one it has dealt with, so that
    // the base class does not overwrite the frustum's bounds. Whatever is left, such as the
    // recursive bounds, goes to Entity::UpdateAABB.
    void Camera::UpdateAABB(int flags)
    {
        // A camera has no local bounds of its own: its global bounds are the
        // frustum's.
        flags &= ~LocalAABB;
        if (flags & GlobalAABB)
        {
            aabb = frustum->bounds;
            GrowBySphere(aabb);
            InvalidateAABB();
            flags &= ~GlobalAABB;
        }
        if (flags != 0) Entity::UpdateAABB(flags);
    }

    void Camera::Hide()
    {
        // Buffers are given up when a visible camera becomes hidden; hiding it again skips this.
        // If a script hides the camera during a render, ReleaseBuffers puts the release off until
        // the outermost RenderScope ends.
        if (!hidden) ReleaseBuffers();
        Entity::Hide();
    }

    void Camera::UpdateMatrix()
    {
        // The frustum is built from the new global matrix, so that the bounds
        // and the octree place that follow the move are the new view's.
        UpdateGlobalMatrix(false);
        BuildFrustum();
        Entity::UpdateMatrix();
    }

    void Camera::Draw(Entity* camera, bool recursive, bool passflag) { Entity::Draw(camera, recursive, passflag); }

    // ------------------------------------------------------------------
    // Settings

    bool Camera::GetMotionBlurMode() { return motionblurmode; }

    void Camera::SetMotionBlurMode(bool mode) { motionblurmode = mode; }

    // Accepts powers of two from 1 to 32 and caps them at what the driver offers: 16 on a driver
    // with a maximum of 8 is stored as 8, while 5 is stored as 0. An existing G-buffer is not
    // touched here; UpdateBuffers compares its sample count with this value and rebuilds it.
    void Camera::SetMultisampleMode(int mode)
    {
        if (mode == multisamplemode) return;
        const bool supported = mode == 1 || mode == 2 || mode == 4 || mode == 8 || mode == 16 || mode == 32;
        if (!supported)
        {
            multisamplemode = 0;
            return;
        }
        GraphicsDriver* graphics = graphicsdriver != nullptr ? graphicsdriver : GraphicsDriver::Peek();
        multisamplemode = graphics != nullptr ? std::min(graphics->GetMaxSamples(), mode) : mode;
    }

    int Camera::GetMultisampleMode() { return multisamplemode; }

    // Only the two effect buffers depend on this mode, so outside a render just those are dropped,
    // and UpdateBuffers makes them again. During a render they are still in use; the request is
    // noted and all buffers are freed at the end.
    void Camera::SetHDRMode(bool mode)
    {
        if (mode == hdrmode) return;
        hdrmode = mode;
        // The effect buffers are made anew in the new format.
        if (renderscopes > 0)
        {
            buffersreleasepending = true;
            return;
        }
        ReleaseBuffer(posteffectbuffers[0]);
        ReleaseBuffer(posteffectbuffers[1]);
    }

    bool Camera::GetHDRMode() { return hdrmode; }

    float Camera::GetZoom() { return zoom; }

    // Keeps zoom and perspectivescale in step. The scale is the tangent of half the vertical view
    // angle: zoom 1 gives tan 45 = 1, and zoom 2 gives 0.5, half the extent at the same distance.
    // The value divides here and in GetFOV, so it must not be zero.
    void Camera::SetZoom(float z)
    {
        if (z == zoom) return;
        zoom = z;
        perspectivescale = float(Math::Tan(45.0) / double(z));
        BuildFrustum();
    }

    // The angle is the full vertical one, in degrees. 90 gives 1 / tan 45 = zoom 1; 60 gives 1 /
    // 0.577 = zoom 1.73. GetFOV inverts this: 2 * atan(1 / 1.73) is 60 again.
    void Camera::SetFOV(float degrees) { SetZoom(float(1.0 / Math::Tan(double(degrees) / 2.0))); }

    float Camera::GetFOV() { return 2.0f * Math::ATan(1.0f / zoom); }

    void Camera::SetRenderMode(int mode) { rendermode = mode; }

    int Camera::GetRenderMode() { return rendermode; }

    void Camera::SetLightingMode(int mode) { lightingmode = mode; }

    int Camera::GetLightingMode() { return lightingmode; }

    void Camera::SetTextureMode(int mode) { texturemode = mode; }

    int Camera::GetTextureMode() { return texturemode; }

    void Camera::SetColorMode(int mode) { colormode = mode; }

    int Camera::GetColorMode() { return colormode; }

    void Camera::SetDrawMode(int mode) { drawmode = mode; }

    int Camera::GetDrawMode() { return drawmode; }

    void Camera::SetGridMode(bool mode) { gridmode = mode; }

    void Camera::SetDebugEntityBoxesMode(bool mode) { debugentityboxes = mode; }

    bool Camera::GetDebugEntityBoxesMode() { return debugentityboxes; }

    void Camera::SetDebugPhysicsMode(bool mode) { debugphysics = mode; }

    bool Camera::GetDebugPhysicsMode() { return debugphysics; }

    void Camera::SetDebugNavigationMode(bool mode) { debugnavigation = mode; }

    bool Camera::GetDebugNavigationMode() { return debugnavigation; }

    // Zeroes counters that otherwise only grow: cullcount rises in CullsEntity and instancecount
    // in DrawBatches.
    void Camera::ClearStats()
    {
        cullcount = 0;
        instancecount = 0;
        stats[0] = stats[1] = stats[2] = 0;
    }

    void Camera::SetLinkedObject(Object* object)
    {
        if (object == linkedobject) return;
        // The new object is referenced before the old one is released, because letting go of the
        // old one may be what would otherwise destroy the new one.
        if (object != nullptr) object->AddRef();
        ReleaseObject(linkedobject);
        linkedobject = object;
    }

    // The flag records that a vector was given, so that a vector of zeros can be told from none.
    void Camera::SetUserVector(float x, float y, float z, float w)
    {
        uservector = Vec4(x, y, z, w);
        uservectorset = true;
    }

    Vec4 Camera::GetUserVector() { return uservector; }

    void Camera::SetUserPair(int a, int b)
    {
        userpair[0] = b;
        userpair[1] = a;
    }

    Vec2 Camera::GetRange() { return range; }

    // The range feeds the frustum corners, the distance culling and the pick ray, so the frustum
    // is rebuilt even when the values are unchanged.
    void Camera::SetRange(float nearrange, float farrange)
    {
        range = Vec2(nearrange, farrange);
        BuildFrustum();
    }

    void Camera::SetProjectionMode(int mode)
    {
        if (mode == projectionmode) return;
        projectionmode = mode;
        BuildFrustum();
    }

    int Camera::GetProjectionMode() { return projectionmode; }

    void Camera::SetClearColor(const Vec4& color) { clearcolor = color; }

    void Camera::SetClearColor(float r, float g, float b, float a) { clearcolor = Vec4(r, g, b, a); }

    Vec4 Camera::GetClearColor() { return clearcolor; }

    void Camera::SetClearMode(int mode) { clearmode = mode; }

    int Camera::GetClearMode() { return clearmode; }

    // The extension decides the loader, in any letter case: "mat" is a material and "tex" a
    // texture. An unknown extension or a failed load still passes null on to the world before
    // false is returned.
    bool Camera::SetSkybox(const std::string& path, int flags)
    {
        const std::string extension = String::Lower(FileSystem::ExtractExt(path));
        Asset* asset = nullptr;
        if (extension == "mat")
            asset = Material::Load(path);
        else if (extension == "tex")
            asset = Texture::Load(path);
        SetSkybox(asset);
        if (asset == nullptr) return false;
        asset->Release();   // the world holds its own reference
        return true;
    }

    // The skybox belongs to the world, so setting it through one camera sets it for every camera
    // of that world. A camera without a world ignores the call.
    void Camera::SetSkybox(Asset* skybox)
    {
        if (world == nullptr) return;
        world->SetSkybox(skybox);
    }

    Asset* Camera::GetSkybox() { return world != nullptr ? world->skybox : nullptr; }

    // Redirects the view into one face of a texture through a small holder buffer, or back to
    // normal with null. A texture that is neither RGBA nor RGB is initialised again as RGBA at its
    // own size. The camera keeps a reference to the texture for as long as it is the target.
    bool Camera::SetRenderTarget(Texture* texture, int face)
    {
        if (texture == rendertarget && face == rendertargetface) return true;
        Buffer* previous = Buffer::GetCurrent();
        if (texture != nullptr && texture->GetFormat() != Texture::RGBA && texture->GetFormat() != Texture::RGB)
            texture->Initialize(texture->GetWidth(), texture->GetHeight(), Texture::RGBA, 2, 1, 0);
        // Referenced before the old target is released: when only the face changes both are the
        // same texture, and releasing first could destroy it.
        if (texture != nullptr) texture->AddRef();
        ReleaseObject(rendertarget);
        rendertarget = texture;
        rendertargetface = face;
        if (texture != nullptr)
        {
            if (rendertargetbuffer == nullptr) rendertargetbuffer = Buffer::Create(64, 64, 1, 0, 0);
            if (rendertargetbuffer != nullptr) rendertargetbuffer->SetColorTexture(texture, 0, face, 0);
        }
        else
        {
            // The holder buffer is about to be released, so it must not be enabled again at the
            // end of the method.
            if (previous == rendertargetbuffer) previous = nullptr;
            ReleaseBuffer(rendertargetbuffer);
        }
        // Attaching binds the holder buffer; drawing goes on where it was.
        if (previous != nullptr) previous->Enable();
        return true;
    }

    Texture* Camera::GetRenderTarget() { return rendertarget; }

    // Callers that hold the target as a plain entity arrive here. The cast sends a camera to the
    // overload that carries the lens settings; another kind of entity receives just the entity
    // part.
    void Camera::CopyTo(Entity* target, int mode)
    {
        Camera* camera = dynamic_cast<Camera*>(target);
        if (camera != nullptr)
            CopyTo(camera, mode);
        else
            Entity::CopyTo(target, mode);
    }

    void Camera::CopyTo(Camera* target, int mode)
    {
        target->clearcolor = clearcolor;
        target->clearmode = clearmode;
        target->SetRange(range.x, range.y);
        // The copy sees through the same lens (the perspective scale), while
        // its zoom starts over at 1: a copy's GetFOV reads 90.
        target->perspectivescale = perspectivescale;
        target->projectionmatrix = projectionmatrix;
        if (rendertarget != nullptr) target->SetRenderTarget(rendertarget, 0);
        Entity::CopyTo(target, mode);
        // The scale was assigned directly, without SetZoom, and the entity copy follows the build
        // inside SetRange. The frustum is therefore built once more from the final state.
        target->BuildFrustum();
    }

    // The order of the writes is the stream's layout: entity data first, then the camera's own
    // settings, and the children last. The lens is stored as an angle, not as zoom. A null stream
    // is ignored.
    void Camera::WriteSettings(Stream* stream)
    {
        if (stream == nullptr) return;
        Entity::Serialize(stream);
        stream->WriteFloat(GetFOV());
        clearcolor.Serialize(stream);
        stream->WriteInt(projectionmode);
        stream->WriteInt(drawmode);
        stream->WriteInt(clearmode);
        range.Serialize(stream);
        SerializeKids(stream);
    }

    // ------------------------------------------------------------------
    // Projection and frustum

    Vec3 Camera::Project(const Vec3& point)
    {
        if (projectionmode == 0) Debug::Error("Invalid projection mode.");
        Vec3 p = Transform::Point(point, WorldSpace, this);
        double w, h;
        CurrentBufferSize(w, h);
        if (projectionmode == Perspective)
        {
            const double s = perspectivescale;
            const double x = w * 0.5 + (double(p.x) / p.z) * (h * 0.5) / s;
            const double y = h * 0.5 - (double(p.y) / p.z) * (h * 0.5) / s;
            return Vec3(float(x), float(y), p.z);
        }
        if (projectionmode == Orthographic)
        {
            const double x = double(p.x) * zoom + w * 0.5;
            const double y = -double(p.y) * zoom + h * 0.5;
            return Vec3(float(x), float(y), p.z);
        }
        return p;
    }

    // The reverse of Project: pixels plus a camera-space depth back to a world point. Pixel (550,
    // 150) at depth 2 in an 800 by 600 buffer gives nx = 0.5 and ny = -0.5, and with scale 1 the
    // camera-space point (1, 1, 2).
    Vec3 Camera::UnProject(const Vec3& point)
    {
        if (projectionmode == 0) Debug::Error("Invalid projection mode.");
        double w, h;
        CurrentBufferSize(w, h);
        // Without a buffer every screen point is the view's centre.
        double nx = 0.0, ny = 0.0;
        if (w > 0.0 && h > 0.0)
        {
            // The width ratio is multiplied back in so that both axes are measured in half
            // heights, which is the unit perspectivescale works in.
            nx = (point.x - w * 0.5) / w * 2.0 * (w / h);
            ny = (point.y - h * 0.5) / h * 2.0;
        }
        double x = nx, y = ny;
        const double z = point.z;
        if (projectionmode == Perspective)
        {
            const double s = perspectivescale;
            x = nx * z * s;
            y = -ny * z * s;
        }
        else if (projectionmode == Orthographic)
        {
            // In an orthographic view zoom is pixels per world unit, so half the height divided by
            // zoom is the extent and the depth plays no part in x and y.
            x = nx * h * 0.5 / zoom;
            y = -ny * h * 0.5 / zoom;
        }
        return Transform::Point(Vec3(float(x), float(y), float(z)), this, WorldSpace);
    }

    // Computes the eight corners of the view in world space and hands them to the frustum. It has
    // to run after any change to the placement, lens, range or projection mode, since culling
    // reads the stored result. For a camera that is not a light it also refreshes the bounds and
    // the place in the octree.
    void Camera::BuildFrustum()
    {
        const float n = range.x;
        const float f = range.y;
        bool corners = true;
        float nx = 0.0f, ny = 0.0f, fx = 0.0f, fy = 0.0f;
        if (projectionmode == 0 || projectionmode == Perspective)
        {
            // Half extents grow linearly with distance. With near 1, far 100, aspect 2 and scale 1
            // the near rectangle reaches 2 by 1 from the axis and the far one 200 by 100.
            nx = n * aspect * perspectivescale;
            ny = n * perspectivescale;
            fx = f * aspect * perspectivescale;
            fy = f * perspectivescale;
        }
        else if (projectionmode == Orthographic)
        {
            double bw, bh;
            CurrentBufferSize(bw, bh);
            // Pixels divided by zoom give world units: 800 pixels at zoom 10 make a view 80 wide,
            // so 40 to each side at both the near and the far end. The result depends on the
            // buffer that is current during the call.
            float w = float(bw / zoom);
            const float h = float(bh / zoom);
            // Shadow stages are square whatever the window.
            if (classid == DirectionalLightClass) w = h;
            nx = fx = w * 0.5f;
            ny = fy = h * 0.5f;
        }
        else
            corners = false;

        if (corners)
        {
            auto put = [this](int index, float x, float y, float z) {
                frustum->SetVertex(index, Transform::Point(Vec3(x, y, z), this, WorldSpace));
            };
            // The index is the corner's fixed role in the hull: 0, 1, 5, 4 go round the near
            // rectangle and 3, 2, 6, 7 round the far one. The faces are made from these indices,
            // so swapping two corners would twist them.
            put(4, -nx, ny, n);
            put(5, nx, ny, n);
            put(1, nx, -ny, n);
            put(0, -nx, -ny, n);
            put(7, -fx, fy, f);
            put(6, fx, fy, f);
            put(2, fx, -fy, f);
            put(3, -fx, -fy, f);
        }
        frustum->Build();

        // A mirrored camera winds its corners the other way round.
        if (scale.x < 0.0f || scale.y < 0.0f || scale.z < 0.0f)
        {
            // A point on the view axis halfway between near and far, such as depth 51 for a range
            // of 1 to 101, is certain to be inside. A plane that has it on its positive side faces
            // the wrong way. Testing each plane also covers two negative axes, which cancel out
            // and need no flip.
            const Vec3 middle = Transform::Point(Vec3(0.0f, 0.0f, (f - n) * 0.5f + n), this, WorldSpace);
            for (Face* face : frustum->faces)
                if (face->plane.DistanceToPoint(middle) > 0.0f) face->plane.Invert();
        }

        // A light camera needs the frustum for culling only; this method leaves its bounds and its
        // octree place alone.
        if (IsLightCamera()) return;
        aabb = frustum->bounds;
        GrowBySphere(aabb);
        recursiveaabbdirty = false;
        InvalidateAABB();
        UpdateAABB(RecursiveAABB);
        UpdateOctreeNode(false);
    }

    // Distance limits for a directional light are measured from the view camera its stages follow,
    // not from the light's own position. Without a stage camera the light measures from itself.
    Camera* Camera::GetDistanceCamera()
    {
        if (GetClass() == DirectionalLightClass && stagecamera != nullptr) return stagecamera;
        return this;
    }

    // True means the entity is skipped. Cheap tests come first: shadow flags, then the frustum,
    // then the distance, and last the occlusion query, which is thereby queued just for entities
    // that passed the rest. An orthographic distance camera applies no distance limit.
    bool Camera::CullsEntity(Entity* entity)
    {
        // Scripts may pass nil: nothing is nothing to draw.
        if (entity == nullptr) return true;
        if (IsLightCamera() && (entity->shadowmode == 0 || (entity->shadowmode & shadowpassmask) == 0)) return true;
        if (staticonly)
        {
            // A static-only pass drops what can move: entities that cast dynamic shadows, lights
            // excepted, and anything with mass.
            if (!IsLightClass(entity->GetClass()) && (entity->GetShadowMode() & DynamicShadow) != 0) return true;
            if (entity->GetMass() > 0.0f) return true;
        }
        ++cullcount;
        Camera* distancecamera = GetDistanceCamera();
        if (distancecamera == nullptr) distancecamera = this;

        // Bounds that include the children are refreshed on demand, because a stale box could cull
        // a child that has moved into view.
        if (entity->recursiveaabbdirty) entity->UpdateAABB(RecursiveAABB);
        const AABB& box = entity->recursiveaabb;
        // The sphere around the box is a quick first rejection; the box test then catches entities
        // whose sphere touches the frustum while the box does not.
        if (!frustum->IntersectsPoint(box.center, box.radius)) return true;
        if (!frustum->IntersectsAABB(box)) return true;

        if (distancecamera->projectionmode == Perspective)
        {
            const float d = distancecamera->GetPosition(true).DistanceToPoint(box.center);
            const int v = entity->viewrange;
            if (v == MaxViewRange)
            {
                // The radius is added so that an entity stays until its near side has left the
                // range: with far at 1000 and a radius of 5 it goes beyond 1005. The numbered view
                // ranges below compare the centre alone.
                if (d > distancecamera->range.y + box.radius) return true;
            }
            else if (v >= NearViewRange && v <= FarViewRange)
            {
                if (world != nullptr && d > world->viewrange[v]) return true;
            }
        }

        if (!IsLightCamera() && occlusionculling)
        {
            // A lens flare fades out behind what hides it rather than vanish.
            if (entity->GetClass() == LensFlareClass) return static_cast<LensFlare*>(entity)->OcclusionTest(this);
            // An entity of this group with children is drawn without asking a query.
            if (entity->occlusiongroup == 1 && !entity->kids.empty()) return false;
            return OcclusionTest(entity);
        }
        return false;
    }

    bool Camera::OcclusionTest(Entity* entity) { return TestOcclusion(entity, true); }

    // True means hidden. The answer comes from the query's previous run while a new run is queued,
    // so it lags behind the view. On doubt the entity counts as seen: culling switched off, no
    // query, a query that has never run, or one whose result is not in yet.
    bool Camera::TestOcclusion(Entity* entity, bool insidetest)
    {
        if (!occlusionculling || !entity->occlusionculling) return false;
        if (entity->recursiveaabbdirty) entity->UpdateAABB(RecursiveAABB);
        // The entity's own volume test: a light's is its range, a brush's its
        // hull, and some entities are never stood inside.
        if (insidetest && entity->IntersectsPoint(GetPosition(true), 1.01f * range.x)) return false;
        // An entity without a query is taken as seen.
        OcclusionQuery* query = entity->GetOcclusionQuery(this);
        if (query == nullptr) return false;
        const int state = query->GetState();
        // A query in another state is still in use and must not be started again. It is not
        // queued, and the entity is treated as seen.
        if (state != OcclusionQuery::NeverRun && state != OcclusionQuery::Available) return false;
        const int group = entity->occlusiongroup == LightQueries ? LightQueries : EntityQueries;
        pendingqueries[group].push_back(query);
        // The box is copied into the query, so the run draws the bounds as they are at this test.
        // Fewer than one passed sample means that nothing of the earlier box was visible.
        query->bounds = entity->recursiveaabb;
        return state == OcclusionQuery::Available && query->GetResult() < 1;
    }

    // Casts from the near to the far distance through one pixel. UnProject uses the size of the
    // current buffer, so x and y must be in that buffer's pixels.
    bool Camera::Pick(int x, int y, PickInfo& info, float radius, bool closest, int collisiontype)
    {
        // Picking goes through the camera's world; a camera without one sees nothing.
        if (world == nullptr) return false;
        const Vec3 p0 = UnProject(Vec3(float(x), float(y), range.x));
        const Vec3 p1 = UnProject(Vec3(float(x), float(y), range.y));
        return world->Pick(p0, p1, &info, radius, closest, collisiontype);
    }

    // ------------------------------------------------------------------
    // Drawing passes

    void Camera::DrawVisibleEntities()
    {
        if (world == nullptr) return;
        world->ForEachVisibleEntityDo(this, DrawVisible, nullptr);
    }

    // Draws what the visible entities queued. Batches are reset and the list is emptied
    // afterwards, so that the next pass starts from nothing; in the one VR pass whose contents are
    // used again, both steps are left out.
    void Camera::DrawBatches()
    {
        for (Batch* batch : batches)
        {
            instancecount += batch->count;
            batch->Draw(this, 0);
            if (vreye != 1) batch->Reset();
        }
        // The right eye draws the batches the left eye drew.
        if (vreye != 1) batches.clear();
    }

    // Draws far objects before near ones, so that blended surfaces lie over what is behind them.
    // The stable sort keeps objects at equal distance in the order they were queued, which avoids
    // flicker between passes.
    void Camera::DrawSortedObjects()
    {
        std::stable_sort(sortedobjects.begin(), sortedobjects.end(),
                         [](const SortedObject& a, const SortedObject& b) { return a.distance > b.distance; });
        // The walk uses a copy because a Draw call may change sortedobjects, which would
        // invalidate the iterators.
        const std::vector<SortedObject> objects = sortedobjects;
        for (const SortedObject& object : objects)
            if (object.entity != nullptr) object.entity->Draw(this, false, true);
        if (vreye != 1) sortedobjects.clear();
    }

    // Queues the navigation mesh's debug surfaces as batch instances, so it must run before
    // DrawBatches to appear in the same pass. The surfaces are in world space already: they are
    // tested against the frustum as they are and drawn with the identity matrix.
    void Camera::DrawNavigation()
    {
        if (world == nullptr || world->navmesh == nullptr) return;
        std::vector<Surface*> surfaces;
        NavigationService::GetCurrent()->GetDebugSurfaces(world->navmesh, surfaces);
        const Mat4 identity;
        for (Surface* surface : surfaces)
        {
            if (!frustum->IntersectsAABB(surface->aabb)) continue;
            Vec4 color(1.0f, 1.0f, 1.0f, 1.0f);
            if (surface->material != nullptr) color = surface->material->GetColor(0);
            // The outlines draw black over the filled polygons.
            if (surface->drawmode == Surface::Lines) color = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
            Batch* batch = surface->batches[0];
            if (batch != nullptr) batch->AddInstance(this, identity, color, nullptr);
        }
    }

    namespace
    {
        const Vec4 AwakeShapeColor(1.0f, 0.5f, 0.0f, 1.0f);
        const Vec4 SleepingShapeColor(0.5f, 0.5f, 1.0f, 1.0f);

        // The standing or the crouched capsule, whichever the character uses.
        Shape* CharacterShape(CharacterController* controller)
        {
            // If the wanted capsule is missing, the first shape that exists stands in for it; null
            // comes back when the controller has none.
            const int role = controller->crouched ? CharacterController::CrouchedShape : CharacterController::WholeShape;
            if (controller->shapes[role] != nullptr) return controller->shapes[role];
            for (Shape* shape : controller->shapes)
                if (shape != nullptr) return shape;
            return nullptr;
        }
    }

    // Queues the outline of an entity's physics shape, orange while awake and blue while asleep. A
    // character's shape, matrix and sleep state come from its controller, while other entities use
    // their body. Shadow passes draw none.
    void Camera::DrawPhysicsShape(Entity* entity)
    {
        if (!debugphysics || shadowcamera || entity == nullptr || entity->body == nullptr) return;
        // A vegetation layer draws its own instances' shapes.
        if (entity->GetClass() == Object::VegetationLayerClass) return;
        Shape* shape = nullptr;
        Mat4 matrix = entity->mat;
        bool awake = false;
        if (entity->physicsmode == Entity::CharacterPhysics)
        {
            CharacterController* controller = entity->charactercontroller;
            if (controller == nullptr) return;
            shape = CharacterShape(controller);
            matrix = controller->matrix;
            awake = !controller->asleep;
        }
        else
        {
            shape = entity->body->shape;
            awake = entity->body->Active();
        }
        // A height field has no debug outline (asking for one is fatal), so
        // a terrain shows none.
        if (shape == nullptr || shape->kind == Shape::HeightfieldKind) return;
        Surface* outline = shape->GetDebugSurface(1);
        if (outline == nullptr) return;
        Batch* batch = outline->batches[0];
        if (batch == nullptr) return;
        batch->AddInstance(this, matrix, awake ? AwakeShapeColor : SleepingShapeColor, entity, &entity->prevmat);
    }

    // Runs the queued entity queries by drawing each stored box between Begin and End;
    // TestOcclusion reads the counts in a later pass. Light queries are not run here but are
    // reached through GetPendingQueries. The number of queries is recorded before the list is
    // emptied.
    void Camera::DrawOcclusionQueries()
    {
        for (OcclusionQuery* query : pendingqueries[EntityQueries])
        {
            query->Begin();
            DrawAABB(query->bounds, false);
            query->End();
        }
        stats[2] = int(pendingqueries[EntityQueries].size());
        pendingqueries[EntityQueries].clear();
    }

    // ------------------------------------------------------------------
    // Buffers and post effects

    void Camera::UpdateBuffers(int width, int height)
    {
        usesgbuffer = lightingmode == 1;
        if (gbuffer != nullptr)
        {
            Texture* colour = gbuffer->GetColorTexture(0);
            const int samples = colour != nullptr ? colour->GetMultisampleMode() : multisamplemode;
            if (samples != multisamplemode || !usesgbuffer || gbuffer->GetWidth() != width ||
                gbuffer->GetHeight() != height)
                FreeBuffers();
        }

        // Motion blur outside VR takes a fourth colour texture. In VR the count stays 3, and a
        // texture for positions is attached as number 3, the first index after them.
        const int colours = (motionblurmode && vreye == 0) ? 4 : 3;
        if (usesgbuffer)
        {
            if (gbuffer == nullptr)
            {
                gbuffer = Buffer::Create(width, height, colours, 1, multisamplemode);
                if (gbuffer != nullptr && vreye != 0)
                {
                    Texture* positions = Texture::Create(width, height, Texture::RGBA16, 0, 1, multisamplemode);
                    if (positions != nullptr)
                    {
                        gbuffer->SetColorTexture(positions, colours, 0, 0);
                        positions->Release();
                    }
                }
            }
        }
        else
            ReleaseBuffer(gbuffer);

        for (Buffer*& buffer : posteffectbuffers)
        {
            if (buffer != nullptr && (buffer->GetWidth() != width || buffer->GetHeight() != height))
                ReleaseBuffer(buffer);
            if (buffer != nullptr) continue;
            // Effects work on resolved images, so these two are made without multisampling. In HDR
            // mode the colour texture that came with the buffer is replaced below.
            buffer = Buffer::Create(width, height, 1, 1, 0);
            if (buffer == nullptr || !hdrmode) continue;
            // Packed 11-11-10 floating-point colour.
            Texture* colour = Texture::Create(width, height, 17, 0, 1, 0);
            if (colour == nullptr) continue;
            // Clamping stops a filtered read at the border from wrapping round to the opposite
            // edge.
            colour->SetClampMode(true, true, false);
            const bool attached = buffer->SetColorTexture(colour, 0, 0, 0);
            colour->Release();
            if (!attached) Debug::Error("Failed to set HDR buffer color texture.");
        }
    }

    // While a scope exists, requests to free the buffers are only noted. Scopes nest by counting:
    // with two open, closing the inner one leaves 1 and frees nothing; closing the outer one
    // reaches 0 and carries out a noted request. The hold is a member, so the camera outlives the
    // destructor's body.
    Camera::RenderScope::RenderScope(Camera* camera) : hold(camera), camera(camera) { ++camera->renderscopes; }

    Camera::RenderScope::~RenderScope()
    {
        if (--camera->renderscopes > 0 || !camera->buffersreleasepending) return;
        camera->buffersreleasepending = false;
        camera->FreeBuffers();
    }

    // The entry for callers that may run inside a render. FreeBuffers acts at once, so it is meant
    // for places where no pass is using the buffers.
    void Camera::ReleaseBuffers()
    {
        if (renderscopes > 0)
        {
            buffersreleasepending = true;
            return;
        }
        FreeBuffers();
    }

    void Camera::FreeBuffers()
    {
        ReleaseBuffer(secondpassbuffer);
        ReleaseBuffer(lightingbuffer);
        ReleaseBuffer(gbuffer);
        ReleaseBuffer(posteffectbuffers[0]);
        ReleaseBuffer(posteffectbuffers[1]);
    }

    // Calls a named function of a script effect. The callback pushes the arguments in order and
    // returns their number, which tells the script call how many to take from the stack.
    bool Camera::CallEffectFunction(Component* component, const std::string& name,
                                    const std::vector<Object*>& arguments)
    {
        return ScriptLink::Call(component, name, [&arguments]() {
            for (Object* argument : arguments) Interpreter::PushObject(argument);
            return int(arguments.size());
        });
    }

    // Loads an effect by extension and returns its index in the list, or -1 if it cannot be loaded
    // or its "Start" fails. The list takes over the reference from loading. A script's "Start"
    // runs before the effect is listed, so a failed one never appears there.
    int Camera::AddPostEffect(const std::string& path, uint64_t workshopid)
    {
        const std::string extension = String::Lower(FileSystem::ExtractExt(path));
        if (extension == "lua")
        {
            Component* component = Component::Load(path, 0, workshopid);
            if (component == nullptr) return -1;
            // Start may release or clear anything: the camera and its world
            // stay until the effect is in the list.
            KeepAlive holdworld(world);
            KeepAlive holdcamera(this);
            Interpreter::CurrentWorkshopID = WorkshopIdOf(component);
            const bool started = CallEffectFunction(component, "Start", {this});
            Interpreter::CurrentWorkshopID = 0;
            if (!started)
            {
                component->Release();
                return -1;
            }
            posteffects.push_back(component);
            // The index is read after "Start" has run: if that script added an effect of its own
            // to an empty list, the inner one is 0 and this one is 1.
            return int(posteffects.size()) - 1;
        }
        if (extension == "shader")
        {
            Shader* shader = Shader::Load(path, 0, "", ResolveScriptWorkshopID(path, workshopid));
            if (shader == nullptr) return -1;
            posteffects.push_back(shader);
            return int(posteffects.size()) - 1;
        }
        return -1;
    }

    // Indices behind the removed effect move down by one: after removing 1 of three, the former 2
    // is found at 1. The entry leaves the list before the release, so code that runs during the
    // release does not meet it there.
    void Camera::RemovePostEffect(int index)
    {
        if (index < 0 || index >= int(posteffects.size())) return;
        Object* effect = posteffects[index];
        posteffects.erase(posteffects.begin() + index);
        effect->Release();
    }

    void Camera::ClearPostEffects()
    {
        // A "Detach" may release or clear anything; the camera is written
        // after the calls. (A dying camera is not held: it is past saving.)
        KeepAlive holdworld(world);
        KeepAlive holdcamera(this);
        // Taken out first: a "Detach" that touches the list meets it empty.
        std::vector<Object*> effects;
        effects.swap(posteffects);
        for (Object* effect : effects)
        {
            if (effect->GetClass() == ComponentClass)
                CallEffectFunction(static_cast<Component*>(effect), "Detach", {});
            effect->Release();
        }
        usesgbuffer = false;
    }

    int Camera::CountPostEffects() { return int(posteffects.size()); }

    // Passes the image through the effects in order, alternating between two buffers so that no
    // effect reads what it is writing; the last one writes to the target. Parity is the index of
    // the buffer that holds the image at the start. Without the G-buffer or one of the two effect
    // buffers nothing is drawn.
    void Camera::RenderPostEffects(Buffer* target, int parity)
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics != nullptr) graphics->SetShader(nullptr);
        if (posteffects.empty() || target == nullptr) return;
        if (gbuffer == nullptr || posteffectbuffers[0] == nullptr || posteffectbuffers[1] == nullptr) return;

        // An effect's Render may hide the camera, change its HDR mode, render
        // the world again or release what it was handed: the pass keeps the
        // camera, its world, its buffers, the target and the context until it
        // ends, and reads them only from here.
        KeepAlive holdworld(world);
        RenderScope scope(this);
        Buffer* const scene = gbuffer;
        Buffer* const pingpong[2] = {posteffectbuffers[0], posteffectbuffers[1]};
        KeepAlive holdscene(scene);
        KeepAlive holdping(pingpong[0]);
        KeepAlive holdpong(pingpong[1]);
        KeepAlive holdtarget(target);
        Texture* depth = scene->GetDepthTexture();
        KeepAlive holddepth(depth);
        if (depth != nullptr) depth->Bind(1);
        Context* context = Context::GetCurrent();
        KeepAlive holdcontext(context);
        if (context != nullptr) context->SetBlendMode(0);
        const float w = float(target->GetWidth());
        const float h = float(target->GetHeight());

        // Effects hold references of their own for the walk: a script may
        // remove one while it runs.
        const std::vector<Object*> effects = posteffects;
        for (Object* effect : effects) effect->AddRef();
        const int count = int(effects.size());
        for (int i = 0; i < count; ++i)
        {
            const bool last = i == count - 1;
            // With parity 0 and three effects the path is buffer 0 to 1, 1 to 0, then 0 to the
            // target. With parity 1 the first effect reads buffer 1 instead.
            const bool fromsecond = int(Math::Mod(double(i), 2.0)) == 1 - parity;
            Buffer* output = last ? target : pingpong[fromsecond ? 0 : 1];
            Texture* input = pingpong[fromsecond ? 1 : 0]->GetColorTexture(0);
            output->Enable();

            Texture* normals = scene->GetColorTexture(1);
            if (input != nullptr) input->SetFilter(Texture::Smooth);
            if (normals != nullptr) normals->SetFilter(Texture::Smooth);
            auto bind = [](Texture* texture, int unit) {
                if (texture != nullptr) texture->Bind(unit);
            };
            // The units are fixed for effects: depth at 0, the image so far at 1, normals at 2,
            // and G-buffer colours 2 to 4 at units 3 to 5. Colours that do not exist are skipped,
            // which leaves their unit as it was.
            bind(depth, 0);
            bind(input, 1);
            bind(normals, 2);
            for (int k = 2; k <= 4; ++k) bind(scene->GetColorTexture(k), k + 1);

            Object* effect = effects[i];
            if (effect->GetClass() == ComponentClass)
            {
                // Clears the shader of an earlier effect, so that the script starts with none set.
                if (graphics != nullptr) graphics->SetShader(nullptr);
                Component* component = static_cast<Component*>(effect);
                Interpreter::CurrentWorkshopID = WorkshopIdOf(component);
                CallEffectFunction(component, "Render",
                                   {this, context, output, depth, input, normals, scene->GetColorTexture(2)});
                Interpreter::CurrentWorkshopID = 0;
            }
            else if (effect->GetClass() == ShaderClass)
            {
                bind(depth, 0);
                bind(input, 1);
                bind(normals, 2);
                static_cast<Shader*>(effect)->Enable();
                // One rectangle over the whole target makes the shader run for every pixel.
                if (context != nullptr) context->DrawRect(0, 0, w, h, 0, 0);
            }
        }
        for (Object* effect : effects) effect->Release();
        if (graphics != nullptr) graphics->SetShader(nullptr);
    }

    // Records the camera's motion between renders for GetShaderValues. The first call has no
    // earlier matrix to compare with and just stores the present one.
    void Camera::Render()
    {
        const int64_t now = int64_t(Time::GetCurrent());
        const int64_t elapsed = now - lastrendertime;
        // A second call at the same clock reading must not measure again: the stored matrix is
        // already the current one, and the motion would come out as zero.
        if (elapsed <= 0) return;
        if (lastrendertime != 0)
        {
            const double s = double(elapsed) / 0.016666668;
            const Quat previous = prevglobalmatrix.GetQuaternion();
            const Quat current = mat.GetQuaternion();
            angularvelocity = previous.GetAngularVelocity(current, s);
            velocity = (mat.GetTranslation() - prevglobalmatrix.GetTranslation()) * float(s);
        }
        prevglobalmatrix = mat;
        lastrendertime = now;
    }

    // ------------------------------------------------------------------
    // The render-camera view of the camera

    void Camera::GetShaderValues(ShaderValues& values)
    {
        values.projectioncamera = projectioncameramatrix;
        values.prevprojectioncamera = prevprojectioncameramatrix;
        values.camera = GetMatrix(true);
        values.prevrender = prevglobalmatrix;
        values.position = GetPosition(true);
        values.velocity = velocity;
        values.omega = angularvelocity;
        values.range = range;
        values.ambient = world != nullptr ? world->GetAmbientLight() : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        values.zoom = zoom;
        values.theta = perspectivescale;
        values.drawmode = GetDrawMode();
        values.projectionmode = GetProjectionMode();
        values.motionblur = GetMotionBlurMode() ? 1 : 0;
    }

    bool Camera::GetWorldFrame(uint64_t& frame)
    {
        if (world == nullptr) return false;
        // The step through 32 bits keeps a negative counter from filling the upper half with its
        // sign: -1 becomes 4294967295. Without a world the output is left untouched and false is
        // returned.
        frame = uint64_t(uint32_t(world->renderframe));
        return true;
    }

    // Hands out the camera's own list, not a copy, so whoever runs the queries can also empty it.
    // A group other than the two known ones gives null instead of an index outside the array.
    std::list<OcclusionQuery*>* Camera::GetPendingQueries(int group)
    {
        if (group != EntityQueries && group != LightQueries) return nullptr;
        return &pendingqueries[group];
    }
}
