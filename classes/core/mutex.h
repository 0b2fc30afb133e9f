#pragma once

#include <mutex>

#include "core/object.h"

namespace Orvane
{
    // A recursive lock: the owning thread may lock it again and must unlock it
    // as many times.
    class Mutex : public Object
    {
    public:
        static Mutex* Create();

        Mutex();
        virtual ~Mutex();

        std::string GetClassName() override;
        virtual void Lock();
        virtual void Unlock();

    private:
        std::recursive_mutex section;
    };
}
