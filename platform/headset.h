#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane
{
    // The VR runtime as the engine sees it: headset detection, start and
    // stop, the tracked devices' classes, poses and controller states, the
    // eyes' sizes, offsets, projections and hidden areas, the devices' render
    // models and the submission of eye images. The product's layer
    // (NoHeadset) reports no headset; tests stand a fake one in.
    class Headset
    {
    public:
        static constexpr int MaxDevices = 16;

        // Tracked-device classes.
        static constexpr int InvalidDevice = 0;
        static constexpr int HeadsetDevice = 1;
        static constexpr int ControllerDevice = 2;
        static constexpr int TrackerDevice = 3;
        static constexpr int TrackingReferenceDevice = 4;

        // Answers of the render-model loads.
        static constexpr int Loaded = 0;
        static constexpr int Loading = 100;

        // Rows of a device-to-tracking transform (rotation and translation).
        struct Matrix34
        {
            float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        };

        struct Matrix44
        {
            float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        };

        struct ControllerState
        {
            uint32_t packet = 0;
            uint64_t pressed = 0;
            uint64_t touched = 0;
            float axes[5][2] = {};
        };

        struct Pose
        {
            bool valid = false;
            Matrix34 transform;
        };

        struct RenderModel
        {
            std::vector<float> positions;   // 3 per vertex
            std::vector<float> normals;     // 3 per vertex
            std::vector<float> texcoords;   // 2 per vertex
            std::vector<uint16_t> indices;  // 3 per triangle
            int textureid = -1;
        };

        struct RenderTexture
        {
            int width = 0;
            int height = 0;
            std::vector<uint8_t> rgba;
        };

        virtual ~Headset() = default;

        virtual bool IsPresent() = 0;
        // 0 when the runtime runs, else the runtime's error code.
        virtual int Start() = 0;
        virtual void Stop() = 0;
        virtual void GetRecommendedSize(uint32_t& width, uint32_t& height) = 0;
        // Takes the next event off the queue; false when it is empty.
        virtual bool PollEvent() = 0;
        virtual int GetDeviceClass(int device) = 0;
        virtual bool GetControllerState(int device, ControllerState& state) = 0;
        // Waits for the compositor and gives every device's pose.
        virtual void WaitGetPoses(Pose poses[MaxDevices]) = 0;
        virtual Matrix34 GetEyeToHead(int eye) = 0;
        virtual Matrix44 GetProjection(int eye, float nearrange, float farrange) = 0;
        // The eye's hidden area as triangles: x, y pairs in 0–1.
        virtual std::vector<float> GetHiddenAreaMesh(int eye) = 0;
        virtual void ResetSeatedZeroPose() = 0;
        // 0 seated, 1 standing.
        virtual void SetTrackingSpace(int space) = 0;
        virtual std::string GetRenderModelName(int device) = 0;
        virtual int LoadRenderModel(const std::string& name, RenderModel& model) = 0;
        virtual int LoadTexture(int id, RenderTexture& texture) = 0;
        // One eye's image: an OpenGL texture in gamma colour space and the
        // part of it that the eye shows (u and v from min to max).
        virtual void Submit(int eye, uint64_t gltexture, float umin, float vmin, float umax, float vmax) = 0;

        // The product's layer until another is installed; not owned.
        static void SetCurrent(Headset* headset);
        static Headset* GetCurrent();
    };
}
