#pragma once

#include "core/object.h"

namespace Orvane
{
    // Holds one reference to an object for its own lifetime, so that a call
    // which runs scripts (a script may release what it holds) cannot free the
    // object under the code still using it. The object may die when the
    // holder lets go, so nothing may use it after that. An object already on
    // its way out (count 0, deletion deferred) is not held.
    class KeepAlive
    {
    public:
        explicit KeepAlive(Object* object) : object(object != nullptr && object->GetRefCount() > 0 ? object : nullptr)
        {
            if (this->object != nullptr) this->object->Pin();
        }
        ~KeepAlive()
        {
            if (object != nullptr) object->Unpin();
        }
        KeepAlive(const KeepAlive&) = delete;
        KeepAlive& operator=(const KeepAlive&) = delete;

    private:
        Object* object;
    };
}
