#pragma once

#include "core/object.h"

namespace Orvane
{
    // Holds one reference to an object for its own lifetime, so that a call
    // which runs scripts (a script may release what it holds) cannot free the
    // object under the code still using it. An object that lives inside
    // another (a matrix's row, an entity's position: Object::GetOwner) has no
    // life of its own to hold: what owns it is held too, outermost first, and
    // let go of last, so nothing dies before the holds on what lives in it
    // are gone. The object may die when the holder lets go, so nothing may
    // use it after that. An object already on its way out (count 0, deletion
    // deferred) is not held, nor what owns it.
    class KeepAlive
    {
    public:
        explicit KeepAlive(Object* object)
        {
            for (Object* next = object; next != nullptr; next = next->GetOwner())
            {
                if (next->GetRefCount() <= 0) break;
                // Past the last slot the outermost owner takes it: the memory
                // of everything inside belongs to it.
                if (count == MaxDepth) --count;
                held[count++] = next;
            }
            for (int i = count; i-- > 0;) held[i]->Pin();
        }
        ~KeepAlive()
        {
            for (int i = 0; i < count; ++i) held[i]->Unpin();
        }
        KeepAlive(const KeepAlive&) = delete;
        KeepAlive& operator=(const KeepAlive&) = delete;

    private:
        // A part of a part of an object (a row of an entity's matrix) is as
        // deep as the script API goes.
        static constexpr int MaxDepth = 4;
        Object* held[MaxDepth];
        int count = 0;
    };
}
