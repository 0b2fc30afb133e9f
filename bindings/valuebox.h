#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

extern "C"
{
#include <lua.h>
}

#include "core/object.h"

namespace Orvane
{
    // A value Lua owns (a vector, a matrix, a box), kept inside its own
    // userdata instead of on the heap: no allocation, no entry in the
    // runtime's box and ownership tables, and the collector ends it in place.
    // The userdata's first word points at the value, as in every box of the
    // runtime, so everything that reads a box reads this one too. Main
    // thread only.
    class ValueBox
    {
    public:
        // What the box needs to know of its value's type.
        struct Ops
        {
            void (*destroy)(void* value);
            // Moves the value to the heap (for the rare push that turns out
            // not to be Lua's to own) and ends the stored one.
            void* (*relocate)(void* value);
            bool object; // derives from Object
        };

        struct Header
        {
            void* value; // null once the value has ended
            const Ops* ops;
            // The script took Lua's ownership over (tolua.releaseownership,
            // Release with other holders): the value is no longer Lua's.
            bool disowned;
            // The collector reached the box while engine code held the value:
            // the registry keeps the box (ScriptLifetime::AnchorValueBox)
            // until the value ends, since its memory is the value's.
            bool anchored;
        };

        // Where the value starts in the userdata (Lua aligns a userdata's
        // memory for pointers, no more).
        static constexpr size_t Offset = (sizeof(Header) + alignof(void*) - 1) & ~(alignof(void*) - 1);

        // Builds the value inside a new userdata, left on the stack without a
        // metatable until the push that follows (PushResult) claims it.
        template <class T, class... Args>
        static T* Make(lua_State* L, Args&&... args)
        {
            static_assert(alignof(T) <= alignof(void*), "the userdata's alignment");
            void* block = lua_newuserdata(L, Offset + sizeof(T));
            Header* header = new (block) Header{nullptr, &OpsOf<T>::ops, false, false};
            T* value = new (static_cast<char*>(block) + Offset) T(std::forward<Args>(args)...);
            header->value = value;
            if constexpr (std::is_base_of<Object, T>::value) value->SetScriptStored(true);
            SetPending(L, value);
            return value;
        }

        // The generator writes `Mtolua_new((T)(args))`; gluehooks.h turns that
        // into `Maker<T>{L}(args)`.
        template <class T>
        struct Maker
        {
            lua_State* L;
            template <class... Args>
            T* operator()(Args&&... args) const
            {
                return Make<T>(L, std::forward<Args>(args)...);
            }
        };

        // The header of the live value box at index, or null for any other
        // value (an ordinary box, an emptied value box, anything else).
        static Header* Of(lua_State* L, int index);
        // The same for a userdata's memory and length, when the caller has
        // them already.
        static Header* OfBlock(void* block, size_t length)
        {
            if (block == nullptr || length <= Offset) return nullptr;
            Header* header = static_cast<Header*>(block);
            return header->value == static_cast<char*>(block) + Offset ? header : nullptr;
        }
        // The header of the box a stored object lives in.
        static Header* OfObject(Object* object);

        // Takes the value made last by Make, if it is value: true when it was
        // (the userdata is then on the stack top).
        static bool TakePending(lua_State* L, void* value);

        // The collector reached the live value box at index (its header):
        // the value ends in place, or, while engine code holds it, outlives
        // its box's collection with the box anchored.
        static void Collect(lua_State* L, int index, Header* header);
        // A stored object is ending by other means: its box no longer holds it.
        static void Empty(Object* object);

    private:
        static void SetPending(lua_State* L, void* value);

        template <class T>
        struct OpsOf
        {
            static void Destroy(void* value)
            {
                T* typed = static_cast<T*>(value);
                if constexpr (std::is_base_of<Object, T>::value) typed->SetScriptStored(false);
                typed->~T();
            }

            static void* Relocate(void* value)
            {
                T* copy = new T(*static_cast<T*>(value));
                Destroy(value);
                return copy;
            }

            static constexpr Ops ops = {Destroy, Relocate, std::is_base_of<Object, T>::value};
        };
    };
}
