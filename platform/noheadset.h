#pragma once

#include "platform/headset.h"

namespace Orvane
{
    // The product's VR layer: this platform has no VR runtime, so there is
    // never a headset and nothing else is ever asked of it.
    class NoHeadset : public Headset
    {
    public:
        bool IsPresent() override { return false; }
        int Start() override { return 1; }
        void Stop() override {}
        void GetRecommendedSize(uint32_t& width, uint32_t& height) override { width = height = 0; }
        bool PollEvent() override { return false; }
        int GetDeviceClass(int) override { return InvalidDevice; }
        bool GetControllerState(int, ControllerState&) override { return false; }
        void WaitGetPoses(Pose poses[MaxDevices]) override;
        Matrix34 GetEyeToHead(int) override { return Matrix34(); }
        Matrix44 GetProjection(int, float, float) override { return Matrix44(); }
        std::vector<float> GetHiddenAreaMesh(int) override { return {}; }
        void ResetSeatedZeroPose() override {}
        void SetTrackingSpace(int) override {}
        std::string GetRenderModelName(int) override { return ""; }
        int LoadRenderModel(const std::string&, RenderModel&) override { return 1; }
        int LoadTexture(int, RenderTexture&) override { return 1; }
        void Submit(int, uint64_t, float, float, float, float) override {}
    };
}
