#pragma once

#include "core/system.h"

namespace Orvane
{
    // Holds one deferred-deletion section: objects released meanwhile (by a
    // script, a hook or the walk itself) die when the outermost level ends,
    // never in the middle of the walk or call that is using them. Neither a
    // script's System:CollectGarbage nor its unbalanced System:GCResume can
    // end it early: only its own close does.
    class GCSection
    {
    public:
        GCSection() { System::OpenGCSection(); }
        ~GCSection() { System::CloseGCSection(); }
        GCSection(const GCSection&) = delete;
        GCSection& operator=(const GCSection&) = delete;
    };
}
