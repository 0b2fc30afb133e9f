#pragma once

#include <list>
#include <string>

namespace Orvane
{
    class Object;

    // Static system services: printing, deferred-deletion sections.
    class System
    {
    public:
        static void Print(const std::string& text);

        // Deferred deletion: objects released to zero inside a section die when
        // the outermost section closes.
        static void GCSuspend();
        static void GCResume();
        static void CollectGarbage();
        static bool GCSuspended();
        static void QueueDelete(Object* object);
    };
}
