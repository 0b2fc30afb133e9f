/*
 * Fills an event from plain values and prints it for debugging. Source and extra are stored as
 * bare pointers, with no reference taken, and print as addresses rather than as the objects'
 * contents.
 */
#include "window/event.h"

#include "core/numbertostring.h"

namespace Orvane
{
    Event::Event(int id, Object* source, int data, const iVec2& position, const iVec2& size, Object* extra)
        : id(id), source(source), data(data), position(position), size(size), extra(extra)
    {
    }

    std::string Event::GetClassName() { return "Event"; }

    std::string Event::Debug()
    {
        return "{0xhexaddress=" + Object::GetAddress(this) + ",id=" + NumberToString(id) + ",source=" + Object::GetAddress(source) +
            ",data=" + NumberToString(data) + ",position=" + position.Debug() + ",size=" + size.Debug() +
            ",extra=" + Object::GetAddress(extra) + "}";
    }
}
