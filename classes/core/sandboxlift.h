#pragma once

#include "core/system.h"

namespace Orvane
{
    // Lifts sandbox mode for the engine's own file work (its caches, its
    // screenshots) and puts it back, however the scope ends: a sandboxed
    // script only gets what that work then hands it.
    class SandboxLift
    {
    public:
        SandboxLift() : saved(System::GetSandboxMode()) { System::SetSandboxMode(false); }
        ~SandboxLift() { System::SetSandboxMode(saved); }
        SandboxLift(const SandboxLift&) = delete;
        SandboxLift& operator=(const SandboxLift&) = delete;

    private:
        bool saved;
    };
}
