#pragma once

namespace Orvane
{
    class Event;

    // Events that scripts hold. An event copy takes no reference on its source
    // or extra object, so a script could keep one after the window or widget it
    // names has gone; the links of an adopted event are cleared when the object
    // they point at dies, and read as nil from then on.
    class ScriptEvents
    {
    public:
        // Starts watching the event's links; the event leaves by itself when it
        // is deleted, whoever deletes it.
        static void Adopt(Event* event);
        // The script assigned a link of the event: watch the new objects.
        static void Relink(Event* event);
        static bool IsAdopted(Event* event);
    };
}
