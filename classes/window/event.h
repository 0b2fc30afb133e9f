/*
 * Describes one event as a plain value that the queue stores and hands out by copy. The id tells
 * which kind it is, and the other fields carry whatever the sender passed to Emit, with x and y in
 * position and width and height in size. The two object links are not counted references.
 */
#pragma once

#include <string>

#include "core/object.h"
#include "math/ivec2.h"

namespace Orvane
{
    // Something that happened to a window, a widget or a timer.
    class Event : public Object
    {
    public:
        static constexpr int Quit = 3;
        static constexpr int MouseMove = 4;
        static constexpr int MouseUp = 5;
        static constexpr int MouseDown = 6;
        static constexpr int KeyUp = 8;
        static constexpr int KeyDown = 9;
        static constexpr int MouseWheel = 14;
        static constexpr int KeyChar = 15;
        static constexpr int TimerTick = 16;
        static constexpr int DoubleClick = 17;
        static constexpr int MouseLeave = 18;
        static constexpr int MouseEnter = 19;
        static constexpr int TripleClick = 20;
        static constexpr int WidgetDeselect = 21;
        static constexpr int WidgetOpen = 22;
        static constexpr int WidgetClose = 23;
        static constexpr int WidgetAction = 8193;
        static constexpr int WindowPaint = 8194;
        static constexpr int WidgetSelect = 8195;
        static constexpr int WidgetMenu = 8196;
        static constexpr int WindowMove = 16385;
        static constexpr int WindowSize = 16386;
        static constexpr int WindowClose = 16387;

        int id = 0;
        // Set to null if the object dies while the event is queued, as is extra. A copy already
        // taken from the queue is no longer watched.
        Object* source = nullptr;
        int data = 0;
        iVec2 position;
        iVec2 size;
        Object* extra = nullptr;

        // Leaves the id at 0, which matches none of the constants above.
        Event() = default;
        Event(int id, Object* source, int data, const iVec2& position, const iVec2& size, Object* extra);
        Event(const Event& other) = default;
        Event& operator=(const Event& other) = default;

        std::string GetClassName() override;
        std::string Debug() override;
    };
}
