#pragma once

#include <cstdint>
#include <vector>

#include "math/mat4.h"
#include "math/vec2.h"
#include "math/vec3.h"

namespace Orvane
{
    class Buffer;
    class Model;
    class Texture;

    // The engine's side of a VR headset, over the platform's headset layer:
    // starts and stops the runtime, owns the buffer both eyes are drawn into
    // side by side, moves the window cameras with the headset, keeps the
    // controllers' polled states and shows tracked controllers and base
    // stations as models. World::Render updates it each frame and renders
    // and submits the two eyes; the renderer takes each eye's offset,
    // projection and hidden area from here.
    class VR
    {
    public:
        static constexpr int Left = 0;
        static constexpr int Right = 1;
        static constexpr int Seated = 0;
        static constexpr int Roomspace = 1;
        static constexpr int MenuButton = 1;
        static constexpr int GripButton = 2;
        static constexpr int TouchpadButton = 32;
        static constexpr int TriggerButton = 33;
        static constexpr int TouchpadAxis = 32;
        static constexpr int TriggerAxis = 33;

        static bool Enable();
        static void Disable();
        static void CenterTracking();
        static void SetTrackingSpace(int space);
        // Device indexes outside 0–15 answer false and (0, 0).
        static bool GetControllerButtonDown(int device, int button);
        static bool GetControllerButtonHit(int device, int button);
        // Axis ids 32–36 name the state's five axes; others answer (0, 0).
        static Vec2 GetControllerAxis(int device, int axis);
        static void HideWarning();
        static void Update();

        // ---- what the renderer and the world ask ----
        static bool GetEnabled();
        static Buffer* GetEyeBuffer();
        // The eye's offset from the head, in the camera's space.
        static Vec3 GetEyeOffset(int eye);
        // The eye's projection as the camera keeps it (before the z flip).
        static Mat4 GetProjection(int eye, float nearrange, float farrange);
        // The eye's hidden area in pixels of the eye buffer, three points a
        // triangle.
        static std::vector<Vec2> GetHiddenAreaMesh(int eye);
        // Both halves of the eye buffer go to the headset.
        static void Submit();
        // The OpenGL name of a texture, from the graphics driver.
        typedef uint64_t (*TextureHandle)(Texture* texture);
        static void SetTextureHandle(TextureHandle function);
        // The model shown for a tracked device; null until it loads.
        static Model* GetDeviceModel(int device);
        // Forgets the device models (the process's end or a test's).
        static void ReleaseDeviceModels();
    };
}
