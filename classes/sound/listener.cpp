/*
 * Makes listeners through the current sound driver and gives the driver reference back when they
 * die.
 */
#include "sound/listener.h"

#include "sound/sounddriver.h"

namespace Orvane
{
    Listener::Listener() { collisiontype = 0; }

    Listener::~Listener()
    {
        // Releasing may end the driver, so the pointer is cleared and not used afterwards.
        if (driver != nullptr) driver->Release();
        driver = nullptr;
    }

    Listener* Listener::Create(Entity* parent)
    {
        SoundDriver* current = SoundDriver::GetCurrent();
        if (current == nullptr) return nullptr;
        Listener* listener = current->CreateListener();
        // Both null checks come before the parent is touched, so a failure leaves the scene
        // unchanged.
        if (listener == nullptr) return nullptr;
        if (parent != nullptr) listener->SetParent(parent, false);
        listener->classid = ListenerClass;
        return listener;
    }

    std::string Listener::GetClassName() { return "Listener"; }

    void Listener::CopyTo(Entity* target, int mode) { Entity::CopyTo(target, mode); }

    Entity* Listener::Copy(bool recursive, bool callstart) { return nullptr; }

    Entity* Listener::Instance(bool recursive, bool callstart) { return nullptr; }
}
