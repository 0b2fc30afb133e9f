#pragma once

#include "scene/headsetservice.h"

namespace Orvane
{
    class Buffer;

    // The world's headset through the VR module: its per-frame update, and
    // the eye buffer as the target of a window camera's two eyes while VR is
    // on and the window is the current buffer.
    class VRHeadsetService : public HeadsetService
    {
    public:
        // Makes the one instance the current headset service and has the
        // engine's shut-down turn VR off.
        static void Install();

        void UpdateVR() override;
        bool GetVREnabled() override;
        void BeginVREyes() override;
        void SubmitVR() override;

    private:
        Buffer* previous = nullptr;
    };
}
