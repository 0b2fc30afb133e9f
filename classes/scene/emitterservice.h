#pragma once

namespace Orvane
{
    class Entity;

    // The per-frame step of a world's particle emitters. Until the effects
    // layer installs its own, emitters do not move.
    class EmitterService
    {
    public:
        virtual ~EmitterService() = default;

        virtual void UpdateEmitter(Entity* emitter) {}

        // Not owned; null puts the do-nothing default back.
        static void SetCurrent(EmitterService* service);
        static EmitterService* GetCurrent();
    };
}
