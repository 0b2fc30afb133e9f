#pragma once

// A headset for tests: fixed eye sizes, offsets and projections, scripted
// device classes, poses and controller states, render models that arrive
// after a few frames, and a record of every submitted eye image. Installed
// for its lifetime; the product's no-headset layer comes back after it.

#include <cmath>
#include <string>
#include <vector>

#include "platform/headset.h"

namespace Orvane
{
    class FakeHeadset : public Headset
    {
    public:
        struct Submission
        {
            int eye;
            uint64_t texture;
            float umin, vmin, umax, vmax;
        };

        bool present = true;
        int starterror = 0;
        bool running = false;
        uint32_t eyewidth = 64, eyeheight = 48;
        float eyeseparation = 0.5f;   // metres between the eyes
        int devices[MaxDevices] = {HeadsetDevice};
        ControllerState states[MaxDevices];
        Pose poses[MaxDevices];
        int events = 3;
        int space = 0;
        int recentred = 0;
        int loadingframes = 2;          // render models answer Loading this often first
        std::vector<Submission> submitted;
        std::vector<int> hiddenareaasked;

        FakeHeadset() { Headset::SetCurrent(this); }
        ~FakeHeadset() override { Headset::SetCurrent(nullptr); }

        bool IsPresent() override { return present; }
        int Start() override
        {
            running = starterror == 0;
            return starterror;
        }
        void Stop() override { running = false; }
        void GetRecommendedSize(uint32_t& width, uint32_t& height) override
        {
            width = eyewidth;
            height = eyeheight;
        }
        bool PollEvent() override { return events-- > 0; }
        int GetDeviceClass(int device) override { return devices[device]; }
        bool GetControllerState(int device, ControllerState& state) override
        {
            state = states[device];
            return true;
        }
        void WaitGetPoses(Pose out[MaxDevices]) override
        {
            for (int i = 0; i < MaxDevices; ++i) out[i] = poses[i];
        }
        // The left eye half the separation to the left, the right eye to the right.
        Matrix34 GetEyeToHead(int eye) override
        {
            Matrix34 m;
            m.m[0][3] = (eye == 0 ? -0.5f : 0.5f) * eyeseparation;
            return m;
        }
        // A symmetric 90-degree frustum of the eye's aspect, rows for column vectors.
        Matrix44 GetProjection(int, float n, float f) override
        {
            Matrix44 p;
            const float aspect = float(eyewidth) / float(eyeheight);
            p.m[0][0] = 1.0f / aspect;
            p.m[1][1] = 1.0f;
            p.m[2][2] = f / (n - f);
            p.m[2][3] = f * n / (n - f);
            p.m[3][2] = -1.0f;
            p.m[3][3] = 0.0f;
            return p;
        }
        std::vector<float> GetHiddenAreaMesh(int eye) override
        {
            hiddenareaasked.push_back(eye);
            return {0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.1f};
        }
        void ResetSeatedZeroPose() override { ++recentred; }
        void SetTrackingSpace(int value) override { space = value; }
        std::string GetRenderModelName(int device) override { return "controller" + std::to_string(device); }
        int LoadRenderModel(const std::string&, RenderModel& model) override
        {
            if (loadingframes-- > 0) return Loading;
            model.positions = {0, 0, 0, 0.1f, 0, 0, 0, 0.1f, 0};
            model.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
            model.texcoords = {0, 0, 1, 0, 0, 1};
            model.indices = {0, 1, 2, 0, 1, 9};   // the second triangle points outside the model
            model.textureid = 5;
            return Loaded;
        }
        int LoadTexture(int, RenderTexture& texture) override
        {
            texture.width = 2;
            texture.height = 2;
            texture.rgba.assign(16, 200);
            return Loaded;
        }
        void Submit(int eye, uint64_t texture, float umin, float vmin, float umax, float vmax) override
        {
            submitted.push_back({eye, texture, umin, vmin, umax, vmax});
        }
    };
}
