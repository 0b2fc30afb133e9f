#include "bindings/valuebox.h"

#include "bindings/scriptlifetime.h"
#include "bindings/scriptreferences.h"

namespace Orvane
{
    namespace
    {
        // The value Make built last, until the push that follows claims it.
        lua_State* pendingstate = nullptr;
        void* pendingvalue = nullptr;
    }

    ValueBox::Header* ValueBox::Of(lua_State* L, int index)
    {
        void* block = lua_touserdata(L, index);
        // A light userdata's length is 0, an ordinary box's one pointer.
        return block == nullptr ? nullptr : OfBlock(block, lua_objlen(L, index));
    }

    ValueBox::Header* ValueBox::OfObject(Object* object)
    {
        return reinterpret_cast<Header*>(reinterpret_cast<char*>(object) - Offset);
    }

    void ValueBox::SetPending(lua_State* L, void* value)
    {
        pendingstate = L;
        pendingvalue = value;
    }

    bool ValueBox::TakePending(lua_State* L, void* value)
    {
        if (value == nullptr || value != pendingvalue || L != pendingstate) return false;
        pendingstate = nullptr;
        pendingvalue = nullptr;
        // Made just before this push: the box is on the stack top still, its
        // memory right before the value.
        return lua_touserdata(L, -1) == OfObject(static_cast<Object*>(value));
    }

    void ValueBox::Collect(lua_State* L, int index, Header* header)
    {
        void* value = header->value;
        if (header->ops->object)
        {
            Object* object = static_cast<Object*>(value);
            // References the script handed to the collector go first; the
            // last of them ends the value (and empties the box) by itself.
            ScriptReferences::Collected(L, object);
            if (header->value == nullptr) return;
            // Engine code holds it (a walk's or a load's extra) and uses it
            // after this: Lua's share goes and the value ends when the holder
            // lets go. Its memory is the box's, which Lua would free once the
            // collection is over, so the registry keeps the box meanwhile.
            if (object->GetPinCount() > 0)
            {
                ScriptLifetime::AnchorValueBox(L, index);
                if (header->disowned) return;
                header->disowned = true;
                object->Release();
                return;
            }
        }
        header->value = nullptr;
        header->ops->destroy(value);
    }

    void ValueBox::Empty(Object* object)
    {
        Header* header = OfObject(object);
        if (header->value == object) header->value = nullptr;
    }
}
