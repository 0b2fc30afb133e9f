#include "platform/noheadset.h"

namespace Orvane
{
    namespace
    {
        Headset* current = nullptr;
    }

    void NoHeadset::WaitGetPoses(Pose poses[MaxDevices])
    {
        for (int i = 0; i < MaxDevices; ++i) poses[i] = Pose();
    }

    void Headset::SetCurrent(Headset* headset) { current = headset; }

    Headset* Headset::GetCurrent()
    {
        // Never destroyed: the engine's shut-down may still ask at exit.
        static Headset* none = new NoHeadset();
        return current != nullptr ? current : none;
    }
}
