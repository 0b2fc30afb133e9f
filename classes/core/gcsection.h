#pragma once

#include "core/system.h"

namespace Orvane
{
    // Holds one deferred-deletion level: objects released meanwhile (by a
    // script, a hook or the walk itself) die when the outermost section ends,
    // never in the middle of the walk or call that is using them.
    class GCSection
    {
    public:
        GCSection() { System::GCSuspend(); }
        ~GCSection() { System::GCResume(); }
        GCSection(const GCSection&) = delete;
        GCSection& operator=(const GCSection&) = delete;
    };
}
