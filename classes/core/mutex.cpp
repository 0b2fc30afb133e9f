/*
 * Forwards to a std::recursive_mutex, so Unlock must be called by the thread holding the lock.
 */
#include "core/mutex.h"

namespace Orvane
{
    Mutex* Mutex::Create() { return new Mutex(); }

    Mutex::Mutex() = default;

    Mutex::~Mutex() = default;

    std::string Mutex::GetClassName() { return "Mutex"; }

    void Mutex::Lock() { section.lock(); }

    void Mutex::Unlock() { section.unlock(); }
}
