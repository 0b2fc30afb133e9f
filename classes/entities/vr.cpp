/*
 * Keeps a headset running over the Headset layer, with one process-wide state behind the static
 * functions. Enable starts the device and makes the eye buffer; Update and Submit return at once
 * while VR is off. Each Update drains the event queue, polls the controllers, then takes a pose
 * per device and hands it to the window cameras or to that device's model, whose loading may
 * spread over several updates. Submit sends the left and right halves of the one buffer. Poses are
 * mirrored in z on their way to cameras and models.
 */
#include "entities/vr.h"

#include <map>
#include <string>

#include "core/system.h"
#include "entities/camera.h"
#include "entities/model.h"
#include "graphics/buffer.h"
#include "graphics/material.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "math/quat.h"
#include "math/vec4.h"
#include "platform/headset.h"
#include "scene/world.h"

namespace Orvane
{
    namespace
    {
        struct VRState
        {
            // True from a Start that returned 0 until Disable.
            bool enabled = false;
            // Owned here, made by Enable and released by Disable. It stays null when the device
            // recommends a zero width or height, so it is tested apart from enabled.
            Buffer* eyebuffer = nullptr;
            // Indexed by device; an entry counts only where statevalid is true.
            Headset::ControllerState states[Headset::MaxDevices];
            bool statevalid[Headset::MaxDevices] = {};
            // Keyed by model name, so two controllers with the same name share one loaded source.
            std::map<std::string, Headset::RenderModel> rendermodels;
            std::map<int, Headset::RenderTexture> textures;
            // Holds a model only after it has finished loading, with the reference that
            // ReleaseDeviceModels gives up.
            std::map<int, Model*> devicemodels;
            VR::TextureHandle texturehandle = nullptr;
        };

        // A function-local static is built at the first call, so it does not depend on the order
        // in which global objects are constructed.
        VRState& State()
        {
            static VRState state;
            return state;
        }

        Headset* Device() { return Headset::GetCurrent(); }

        bool ValidDevice(int device) { return device >= 0 && device < Headset::MaxDevices; }

        // Turns columns into rows: column r of the 3 by 4 source becomes m[r], and its last
        // column, the translation, becomes m[3]. A translation of (0, 1.7, 0.2) ends up as m[3] =
        // (0, 1.7, 0.2, 1).
        Mat4 PoseMatrix(const Headset::Matrix34& p)
        {
            Mat4 m;
            for (int r = 0; r < 3; ++r)
                m[r] = Vec4(p.m[0][r], p.m[1][r], p.m[2][r], 0.0f);
            m[3] = Vec4(p.m[0][3], p.m[1][3], p.m[2][3], 1.0f);
            return m;
        }

        // Mirroring space in z turns a rotation (x, y, z, w) into (-x, -y, z, w), which is why x
        // and y change sign here while the position changes only its z: a head at z = -2 puts the
        // camera at z = 2.
        void PoseCameras(const Mat4& m)
        {
            World* world = World::GetCurrent();
            if (world == nullptr) return;
            Quat q = m.GetQuaternion();
            q.x = -q.x;
            q.y = -q.y;
            for (Entity* entity : world->cameras)
            {
                Camera* camera = dynamic_cast<Camera*>(entity);
                // Shadow cameras and cameras with a render target of their own keep their pose;
                // only cameras drawing to the window follow the head.
                if (camera == nullptr || camera->shadowcamera || camera->GetRenderTarget() != nullptr) continue;
                if (camera->GetProjectionMode() == 0) continue;
                camera->SetRotation(q, true);
                camera->SetPosition(m[3].x, m[3].y, -m[3].z, true);
            }
        }

        // Builds a one-surface model from flat arrays: three floats a position or normal, two a
        // texture coordinate, three indices a triangle. The caller owns the returned reference.
        // When no surface can be added, the model comes back empty.
        Model* ControllerModel(const Headset::RenderModel& source, const Headset::RenderTexture& map)
        {
            Model* model = Model::Create();
            model->SetShadowMode(0, false);
            Surface* surface = model->AddSurface();
            if (surface == nullptr) return model;
            // The division drops an incomplete last position: 10 floats give 3 vertices.
            const size_t count = source.positions.size() / 3;
            for (size_t v = 0; v < count; ++v)
            {
                const float* p = &source.positions[v * 3];
                // Normals may be fewer than positions. Vertex v needs (v + 1) * 3 floats, so
                // vertex 2 needs 9; below that it gets a zero normal, and texture coordinates
                // follow the same rule.
                const Vec3 n = source.normals.size() >= (v + 1) * 3
                                   ? Vec3(source.normals[v * 3], source.normals[v * 3 + 1], source.normals[v * 3 + 2])
                                   : Vec3(0.0f, 0.0f, 0.0f);
                const Vec2 t = source.texcoords.size() >= (v + 1) * 2
                                   ? Vec2(source.texcoords[v * 2], source.texcoords[v * 2 + 1])
                                   : Vec2(0.0f, 0.0f);
                surface->AddVertex(Vec3(p[0], p[1], p[2]), n, t, Vec2(0.0f, 0.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f));
            }
            // Stops before an incomplete last triangle: with 7 indices, i takes 0 and 3 only.
            for (size_t i = 0; i + 2 < source.indices.size(); i += 3)
            {
                const int a = source.indices[i], b = source.indices[i + 1], c = source.indices[i + 2];
                // Indices from the runtime are not trusted to lie in the model.
                if (size_t(a) >= count || size_t(b) >= count || size_t(c) >= count) continue;
                // Swapping two corners reverses the winding, (0, 1, 2) becoming (1, 0, 2).
                // PoseDevice mirrors the model in z, which reverses it again, so the two must
                // change together.
                surface->AddTriangle(b, a, c);
            }
            surface->Update(false);
            model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB | Entity::RecursiveAABB);

            Material* material = Material::Create();
            // SetPixels gets a bare pointer without a length, so the array must first be known to
            // hold four elements a pixel: 256 by 256 needs 262144.
            const bool sized = map.width > 0 && map.height > 0 &&
                               map.rgba.size() >= size_t(map.width) * size_t(map.height) * 4;
            Texture* texture = sized ? Texture::Create(map.width, map.height, Texture::RGBA, 0, 1) : nullptr;
            if (texture != nullptr)
            {
                texture->SetPixels(map.rgba.data());
                texture->BuildMipmaps();
            }
            if (material != nullptr)
            {
                material->SetColor(0.1f, 0.1f, 0.1f, 1.0f, Material::Specular);
                if (texture != nullptr) material->SetTexture(texture, 0);
                material->SetShader("Shaders/Model/diffuse.shader", 0);
                surface->SetMaterial(material);
                material->Release();
            }
            if (texture != nullptr) texture->Release();
            return model;
        }

        // Starts or continues loading the device's render model and its
        // texture; the model once both have arrived.
        void LoadDeviceModel(int device)
        {
            VRState& state = State();
            const std::string name = Device()->GetRenderModelName(device);
            if (name.empty()) return;
            // The first try inserts an empty entry and later tries pass the same one back to the
            // loader. Until it answers Loaded, the device simply has no model and PoseDevice asks
            // again at the next valid pose.
            Headset::RenderModel& model = state.rendermodels[name];
            if (Device()->LoadRenderModel(name, model) != Headset::Loaded) return;
            Headset::RenderTexture& texture = state.textures[model.textureid];
            if (Device()->LoadTexture(model.textureid, texture) != Headset::Loaded) return;
            state.devicemodels[device] = ControllerModel(model, texture);
        }

        // The matrix is taken by value because it is changed here. A device whose model has not
        // arrived is skipped for this update.
        void PoseDevice(int device, Mat4 m)
        {
            VRState& state = State();
            auto found = state.devicemodels.find(device);
            if (found == state.devicemodels.end())
            {
                LoadDeviceModel(device);
                found = state.devicemodels.find(device);
                if (found == state.devicemodels.end()) return;
            }
            // Only the output side is mirrored; the vertices stay in the headset's space. The
            // matrix therefore contains a reflection, which the swapped corners in ControllerModel
            // answer.
            for (int r = 0; r < 4; ++r) m[r].z = -m[r].z;
            found->second->SetMatrix(m, true);
        }
    }

    // A repeated call returns true without a second start. Either failure prints its reason and
    // leaves the state as it was, so the call can be tried again.
    bool VR::Enable()
    {
        System::Initialize();
        VRState& state = State();
        if (state.enabled) return true;
        if (!Device()->IsPresent())
        {
            System::Print("Error: Failed to initialize OpenVR (no HMD detected)");
            return false;
        }
        const int error = Device()->Start();
        if (error != 0)
        {
            System::Print("Error: Failed to initialize OpenVR (error " + std::to_string(error) + ")");
            return false;
        }
        state.enabled = true;
        uint32_t width = 0, height = 0;
        Device()->GetRecommendedSize(width, height);
        // The recommended size is for one eye, and the eyes lie side by side: 1512 by 1680 gives a
        // buffer of 3024 by 1680.
        if (width > 0 && height > 0) state.eyebuffer = Buffer::Create(int(2 * width), int(height), 1, 0, 0);
        return true;
    }

    // Does nothing when VR is already off, so the engine's shut-down step may follow an explicit
    // call. Device models stay until ReleaseDeviceModels.
    void VR::Disable()
    {
        VRState& state = State();
        if (!state.enabled) return;
        Device()->Stop();
        if (state.eyebuffer != nullptr) state.eyebuffer->Release();
        state.eyebuffer = nullptr;
        state.enabled = false;
    }

    void VR::CenterTracking()
    {
        if (GetEnabled()) Device()->ResetSeatedZeroPose();
    }

    void VR::SetTrackingSpace(int space)
    {
        if (!GetEnabled() || (space != Seated && space != Roomspace)) return;
        Device()->SetTrackingSpace(space);
    }

    // Answers from the state the last Update polled, not from the device. The range 0 to 63
    // matches the 64-bit mask, and the 1 is widened before shifting because buttons such as 33 lie
    // beyond 32 bits.
    bool VR::GetControllerButtonDown(int device, int button)
    {
        if (!ValidDevice(device) || button < 0 || button > 63) return false;
        const VRState& state = State();
        if (!state.statevalid[device]) return false;
        return (state.states[device].pressed & (uint64_t(1) << button)) != 0;
    }

    bool VR::GetControllerButtonHit(int device, int button) { return GetControllerButtonDown(device, button); }

    Vec2 VR::GetControllerAxis(int device, int axis)
    {
        if (!ValidDevice(device) || axis < TouchpadAxis || axis > TouchpadAxis + 4) return Vec2(0.0f, 0.0f);
        // Axis 33 reads index 1, and 36 reads index 4, the last.
        const int index = axis - TouchpadAxis;
        const VRState& state = State();
        if (!state.statevalid[device]) return Vec2(0.0f, 0.0f);
        return Vec2(state.states[device].axes[index][0], state.states[device].axes[index][1]);
    }

    void VR::HideWarning() {}

    void VR::Update()
    {
        VRState& state = State();
        if (!state.enabled) return;
        Headset* headset = Device();
        while (headset->PollEvent()) {}
        // The result of each poll is stored, so after a failed one that controller's buttons read
        // as up and its axes as (0, 0) rather than as old values.
        for (int i = 0; i < Headset::MaxDevices; ++i)
            if (headset->GetDeviceClass(i) == Headset::ControllerDevice)
                state.statevalid[i] = headset->GetControllerState(i, state.states[i]);
        Headset::Pose poses[Headset::MaxDevices];
        headset->WaitGetPoses(poses);
        for (int i = 0; i < Headset::MaxDevices; ++i)
        {
            // A device without a valid pose keeps its last placement.
            if (!poses[i].valid) continue;
            const Mat4 m = PoseMatrix(poses[i].transform);
            const int kind = headset->GetDeviceClass(i);
            if (kind == Headset::HeadsetDevice)
                PoseCameras(m);
            else if (kind == Headset::ControllerDevice || kind == Headset::TrackingReferenceDevice)
                PoseDevice(i, m);
        }
    }

    bool VR::GetEnabled() { return State().enabled; }

    Buffer* VR::GetEyeBuffer() { return State().eyebuffer; }

    Vec3 VR::GetEyeOffset(int eye)
    {
        if (!GetEnabled()) return Vec3(0.0f, 0.0f, 0.0f);
        const Headset::Matrix34 m = Device()->GetEyeToHead(eye);
        return Vec3(m.m[0][3], -m.m[1][3], m.m[2][3]);
    }

    // Source column i becomes m[i], as in PoseMatrix. m[1] is what the input's y is multiplied by,
    // so negating it flips the picture vertically.
    Mat4 VR::GetProjection(int eye, float nearrange, float farrange)
    {
        const Headset::Matrix44 p = Device()->GetProjection(eye, nearrange, farrange);
        Mat4 m;
        for (int i = 0; i < 4; ++i) m[i] = Vec4(p.m[0][i], p.m[1][i], p.m[2][i], p.m[3][i]);
        m[1] = m[1] * -1.0f;
        return m;
    }

    // Points come as x, y pairs and are scaled to one eye's half: (0.5, 0.5) in a 3024 by 1680
    // buffer becomes (756, 840). The right eye gets no added offset. The result is empty while VR
    // is off or has no buffer.
    std::vector<Vec2> VR::GetHiddenAreaMesh(int eye)
    {
        std::vector<Vec2> mesh;
        Buffer* buffer = GetEyeBuffer();
        if (!GetEnabled() || buffer == nullptr) return mesh;
        const float w = float(buffer->GetWidth()), h = float(buffer->GetHeight());
        const std::vector<float> points = Device()->GetHiddenAreaMesh(eye);
        for (size_t i = 0; i + 1 < points.size(); i += 2) mesh.push_back(Vec2(w * points[i] / 2.0f, h * points[i + 1]));
        // Whole triangles only.
        mesh.resize(mesh.size() - mesh.size() % 3, Vec2(0.0f, 0.0f));
        return mesh;
    }

    // Both calls pass the same texture with different bounds: the left eye takes 0 to 0.5 across,
    // the right 0.5 to 1, and both run from 1 to 0 vertically.
    void VR::Submit()
    {
        VRState& state = State();
        if (!state.enabled || state.eyebuffer == nullptr) return;
        Texture* colour = state.eyebuffer->GetColorTexture(0);
        const uint64_t handle = colour != nullptr && state.texturehandle != nullptr ? state.texturehandle(colour) : 0;
        Device()->Submit(Left, handle, 0.0f, 1.0f, 0.5f, 0.0f);
        Device()->Submit(Right, handle, 0.5f, 1.0f, 1.0f, 0.0f);
    }

    void VR::SetTextureHandle(TextureHandle function) { State().texturehandle = function; }

    // The reference stays with the state, so callers must not release the result. An unknown index
    // gives null.
    Model* VR::GetDeviceModel(int device)
    {
        const VRState& state = State();
        auto found = state.devicemodels.find(device);
        return found != state.devicemodels.end() ? found->second : nullptr;
    }

    // Clearing the loaded sources along with the models makes the next valid pose of a device
    // start loading from the beginning.
    void VR::ReleaseDeviceModels()
    {
        VRState& state = State();
        for (auto& entry : state.devicemodels) entry.second->Release();
        state.devicemodels.clear();
        state.rendermodels.clear();
        state.textures.clear();
    }
}
