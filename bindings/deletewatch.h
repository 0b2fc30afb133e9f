#pragma once

#include <map>

#include "core/object.h"

namespace Orvane
{
    // Counts how many links point at each object, so that its delete hook is
    // added with the first link and removed with the last one.
    class DeleteWatch
    {
    public:
        explicit DeleteWatch(Object::HookFunction hook) : hook(hook) {}
        void Watch(Object* object);
        void Unwatch(Object* object);
        // The object is being deleted: its hooks go with it.
        void Dropped(Object* object) { counts.erase(object); }

    private:
        Object::HookFunction hook;
        std::map<Object*, int> counts;
    };
}
