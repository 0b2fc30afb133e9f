/*
 * Passes each emitted event to the system's event hooks and then queues it until Wait, Flush or a
 * full queue takes it out. Beside the events runs a count of the links to each object: Watch
 * raises it when an event enters, Unwatch lowers it when one leaves, and one delete hook per
 * object serves all its links. Code that adds or removes events has to keep the two in step.
 */
#include "window/eventqueue.h"

#include <deque>
#include <map>

#include "core/system.h"
#include "window/window.h"

namespace Orvane
{
    namespace
    {
        typedef void (*EventHookFunction)(int, Object*, int, int, int, int, int, int);

        struct QueueState
        {
            std::deque<Event> events;
            // How many queued links point at each watched object.
            std::map<Object*, int> watched;
        };

        QueueState& State()
        {
            static QueueState state;
            return state;
        }

        void ObjectDeleted(Object* object)
        {
            QueueState& state = State();
            for (Event& event : state.events)
            {
                if (event.source == object) event.source = nullptr;
                if (event.extra == object) event.extra = nullptr;
            }
            // The links are null by now, so a later Unwatch for these events returns at once and
            // never touches the dead object.
            state.watched.erase(object);
        }

        void Watch(Object* object)
        {
            if (object == nullptr) return;
            int& count = State().watched[object];
            // The hook goes on with the first link only. An event whose source and extra are the
            // same object counts 2 and still adds one hook.
            if (count++ == 0) object->AddHook(Object::DeleteHook, ObjectDeleted);
        }

        void Unwatch(Object* object)
        {
            if (object == nullptr) return;
            QueueState& state = State();
            auto it = state.watched.find(object);
            if (it == state.watched.end()) return;
            if (--it->second > 0) return;
            state.watched.erase(it);
            object->RemoveHook(Object::DeleteHook, ObjectDeleted);
        }

        Event TakeOldest()
        {
            QueueState& state = State();
            Event event = state.events.front();
            state.events.pop_front();
            Unwatch(event.source);
            Unwatch(event.extra);
            return event;
        }
    }

    void EventQueue::Emit(int id, Object* source, int data, int x, int y, int width, int height, Object* extra)
    {
        std::vector<System::HookFunction> hooks = System::GetHooks(System::EventHook);
        Event event(id, source, data, iVec2(x, y), iVec2(width, height), extra);
        // Hooks run before the event is queued, so an event that a hook emits itself lands ahead
        // of this one.
        for (System::HookFunction hook : hooks)
        {
            // The stored pointer has another type, so a function registered for EventHook must
            // really have this signature. The fourth argument is always 0.
            reinterpret_cast<EventHookFunction>(reinterpret_cast<void (*)()>(hook))(id, source, data, 0, x, y, width, height);
        }
        // Makes room first: with 100 events waiting, the oldest is dropped and the new one brings
        // the queue back to 100.
        QueueState& state = State();
        while (int(state.events.size()) >= Capacity) TakeOldest();
        state.events.push_back(event);
        Watch(event.source);
        Watch(event.extra);
    }

    void EventQueue::Flush()
    {
        while (!State().events.empty()) TakeOldest();
    }

    bool EventQueue::Peek() { return !State().events.empty(); }

    Event EventQueue::Wait()
    {
        while (State().events.empty())
        {
            // Nothing could ever arrive without a display: report the end.
            if (!Window::WaitEvent()) return Event(Event::Quit, nullptr, 0, iVec2(0, 0), iVec2(0, 0), nullptr);
        }
        return TakeOldest();
    }
}
