/*
 * Ties a source to its driver's list: construction adds it at the front, destruction takes it out,
 * and Detach cuts the link when the driver goes first.
 */
#include "sound/source.h"

#include "sound/sound.h"
#include "sound/sounddriver.h"

namespace Orvane
{
    Source::Source(SoundDriver* owner) : driver(owner)
    {
        if (driver == nullptr) return;
        driver->sources.push_front(this);
        listposition = driver->sources.begin();
    }

    Source::~Source() { LeaveDriver(); }

    Source* Source::Create()
    {
        SoundDriver* current = SoundDriver::GetCurrent();
        if (current == nullptr) return nullptr;
        return current->CreateSource();
    }

    std::string Source::GetClassName() { return "Source"; }

    bool Source::OutOfRange() const
    {
        // The negated comparison treats a NaN range like zero, as unlimited. A source exactly at
        // its range is still in range.
        if (loopmode || !(range > 0.0f) || driver == nullptr) return false;
        return position.DistanceToPoint(driver->listenerposition) > range;
    }

    bool Source::Playable() const
    {
        return sound != nullptr && driver != nullptr && sound->driver == driver;
    }

    void Source::Detach()
    {
        channel = nullptr;
        driver = nullptr;
    }

    void Source::LeaveDriver()
    {
        if (driver == nullptr) return;
        // The iterator saved at construction removes just this source, without a search.
        driver->sources.erase(listposition);
        driver = nullptr;
    }
}
