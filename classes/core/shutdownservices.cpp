/*
 * Keeps one function pointer per step in a file-local table that starts out null. SetStep fills or
 * replaces a slot, nullptr empties it, and Run calls the filled slots from index 0 upward.
 */
#include "core/shutdownservices.h"

namespace Orvane
{
    namespace
    {
        ShutdownServices::StepFunction steps[ShutdownServices::StepCount] = {};

        bool IsStep(int step) { return step >= 0 && step < ShutdownServices::StepCount; }
    }

    void ShutdownServices::SetStep(Step step, StepFunction function)
    {
        if (!IsStep(step)) return;
        steps[step] = function;
    }

    ShutdownServices::StepFunction ShutdownServices::GetStep(Step step)
    {
        if (!IsStep(step)) return nullptr;
        return steps[step];
    }

    void ShutdownServices::Run()
    {
        for (int i = 0; i < StepCount; ++i)
        {
            if (steps[i] != nullptr) steps[i]();
        }
    }
}
