/*
 * Keeps, for each adopted event, a copy of its source and extra pointers, and watches the objects
 * they name. When such an object dies, LinkDeleted clears the copy and the event's own field. When
 * the event dies, EventDeleted removes the entry and its watches. Code that changes a link of an
 * adopted event must call Relink, or the watches stay on the old objects.
 */
#include "bindings/scriptevents.h"

#include <map>

#include "bindings/deletewatch.h"
#include "window/event.h"

namespace Orvane
{
    namespace
    {
        struct Links
        {
            Object* source = nullptr;
            Object* extra = nullptr;
        };

        void LinkDeleted(Object* object);

        struct Registry
        {
            // Keyed by the event's Object part, the pointer its delete hook gets.
            std::map<Object*, Links> events;
            // How many watched links point at each object.
            DeleteWatch watched{LinkDeleted};
        };

        Registry& State()
        {
            static Registry registry;
            return registry;
        }

        void Watch(Object* object) { State().watched.Watch(object); }

        void Unwatch(Object* object) { State().watched.Unwatch(object); }

        void LinkDeleted(Object* object)
        {
            Registry& state = State();
            state.watched.Dropped(object);
            for (auto& entry : state.events)
            {
                // The keys are the Object parts of events put in by Adopt, so the cast back to
                // Event holds.
                Event* event = static_cast<Event*>(entry.first);
                if (entry.second.source == object)
                {
                    entry.second.source = nullptr;
                    // The event's field is cleared only if it still names the dying object. The
                    // entry stays even with both links null, so the event still counts as adopted.
                    if (event->source == object) event->source = nullptr;
                }
                if (entry.second.extra == object)
                {
                    entry.second.extra = nullptr;
                    if (event->extra == object) event->extra = nullptr;
                }
            }
        }

        void EventDeleted(Object* object)
        {
            Registry& state = State();
            auto it = state.events.find(object);
            if (it == state.events.end()) return;
            // Copied first, as the erase destroys the entry that holds the links.
            Links links = it->second;
            state.events.erase(it);
            Unwatch(links.source);
            Unwatch(links.extra);
        }
    }

    void ScriptEvents::Adopt(Event* event)
    {
        // A second Adopt would overwrite the entry, count its links twice and add the delete hook
        // again.
        if (event == nullptr || IsAdopted(event)) return;
        Object* key = static_cast<Object*>(event);
        State().events[key] = Links{event->source, event->extra};
        Watch(event->source);
        Watch(event->extra);
        key->AddHook(Object::DeleteHook, EventDeleted);
    }

    void ScriptEvents::Relink(Event* event)
    {
        if (event == nullptr) return;
        auto it = State().events.find(static_cast<Object*>(event));
        if (it == State().events.end()) return;
        Links old = it->second;
        it->second = Links{event->source, event->extra};
        // Watch before unwatching, so an object that stays linked keeps its hook.
        Watch(event->source);
        Watch(event->extra);
        Unwatch(old.source);
        Unwatch(old.extra);
    }

    bool ScriptEvents::IsAdopted(Event* event)
    {
        return event != nullptr && State().events.count(static_cast<Object*>(event)) != 0;
    }
}
