/*
 * Puts one delete hook on an object however many links share it.
 */
#include "bindings/deletewatch.h"

namespace Orvane
{
    void DeleteWatch::Watch(Object* object)
    {
        if (object == nullptr) return;
        if (counts[object]++ == 0) object->AddHook(Object::DeleteHook, hook);
    }

    void DeleteWatch::Unwatch(Object* object)
    {
        if (object == nullptr) return;
        auto it = counts.find(object);
        if (it == counts.end()) return;
        // With two links, the first Unwatch stops here at 1; the second reaches 0.
        if (--it->second > 0) return;
        counts.erase(it);
        object->RemoveHook(Object::DeleteHook, hook);
    }
}
