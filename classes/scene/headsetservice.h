#pragma once

namespace Orvane
{
    // The VR headset a world renders its window cameras to. Until the headset
    // layer installs its own there is no headset and cameras render once.
    class HeadsetService
    {
    public:
        virtual ~HeadsetService() = default;

        virtual void UpdateVR() {}
        virtual bool GetVREnabled() { return false; }
        virtual void BeginVREyes() {}   // the VR eye buffer becomes the target
        virtual void SubmitVR() {}      // both halves go to the headset

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(HeadsetService* service);
        static HeadsetService* GetCurrent();
    };
}
