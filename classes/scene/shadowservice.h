#pragma once

namespace Orvane
{
    class Entity;

    // How a world has a light's shadow maps redrawn (the rule belongs to the
    // light). Until the lights install theirs nothing is marked.
    class ShadowService
    {
    public:
        virtual ~ShadowService() = default;

        // Redraw the light's maps of the given shadow modes.
        virtual void InvalidateShadows(Entity* light, int modes) {}

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(ShadowService* service);
        static ShadowService* GetCurrent();
    };
}
