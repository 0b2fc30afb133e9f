#pragma once

namespace Orvane
{
    // The optional services that must stop at process exit. Each layer installs
    // its own step when it starts; a step nobody installed is skipped. The
    // steps run in the order of the enumeration: the headset goes first so it
    // stops drawing before the graphics context it draws with is released.
    class ShutdownServices
    {
    public:
        enum Step
        {
            DisableVR,
            ReleaseGraphics,
            ReleaseSound,
            DisableAnalytics,
            ShutdownSteam,
            StepCount
        };
        typedef void (*StepFunction)();

        static void SetStep(Step step, StepFunction function);
        static StepFunction GetStep(Step step);
        static void Run();
    };
}
