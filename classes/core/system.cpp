#include "core/system.h"

#include <cstdio>

#include "core/object.h"

namespace Orvane
{
    namespace
    {
        int gcdepth = 0;
        std::list<Object*> pendingdelete;
    }

    void System::Print(const std::string& text)
    {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    void System::GCSuspend() { ++gcdepth; }

    void System::GCResume()
    {
        if (gcdepth > 0) --gcdepth;
        if (gcdepth == 0) CollectGarbage();
    }

    void System::CollectGarbage()
    {
        while (!pendingdelete.empty())
        {
            Object* object = pendingdelete.front();
            pendingdelete.pop_front();
            delete object;
        }
    }

    bool System::GCSuspended() { return gcdepth > 0; }

    void System::QueueDelete(Object* object) { pendingdelete.push_back(object); }
}
