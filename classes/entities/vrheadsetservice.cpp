/*
 * Lets the world draw into the headset: BeginVREyes remembers the current buffer and enables the
 * eye buffer, and SubmitVR sends the eyes and restores the remembered one, so they must be called
 * as a pair.
 */
#include "entities/vrheadsetservice.h"

#include "core/shutdownservices.h"
#include "entities/vr.h"
#include "graphics/buffer.h"

namespace Orvane
{
    void VRHeadsetService::Install()
    {
        // Static, so the registered pointer stays valid after Install returns.
        static VRHeadsetService service;
        HeadsetService::SetCurrent(&service);
        ShutdownServices::SetStep(ShutdownServices::DisableVR, &VR::Disable);
    }

    void VRHeadsetService::UpdateVR() { VR::Update(); }

    bool VRHeadsetService::GetVREnabled()
    {
        if (!VR::GetEnabled() || VR::GetEyeBuffer() == nullptr) return false;
        Buffer* current = Buffer::GetCurrent();
        return current != nullptr && current->IsBackBuffer();
    }

    void VRHeadsetService::BeginVREyes()
    {
        previous = Buffer::GetCurrent();
        if (Buffer* eyes = VR::GetEyeBuffer()) eyes->Enable();
    }

    void VRHeadsetService::SubmitVR()
    {
        VR::Submit();
        if (previous != nullptr) previous->Enable();
        previous = nullptr;
    }
}
