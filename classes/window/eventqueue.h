#pragma once

#include "window/event.h"

namespace Orvane
{
    // The process-wide queue of events that the game's scripts read in their
    // main loop. Queued events never keep a pointer to an object that has died:
    // the queue watches every object its events point at and clears the links
    // when one is deleted.
    class EventQueue
    {
    public:
        static constexpr int Capacity = 100;

        static void Emit(int id, Object* source = nullptr, int data = 0, int x = 0, int y = 0, int width = 0, int height = 0,
            Object* extra = nullptr);
        static void Flush();
        static bool Peek();
        static Event Wait();
    };
}
