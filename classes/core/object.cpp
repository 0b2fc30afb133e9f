/*
 * Implements the reference-counted base object: its lifetime, delete hooks, script ties, pins,
 * owner and the reading of records. Seldom-needed fields sit in an Extra block, allocated on first
 * use and freed once nothing in it is set. Release lowers the count and, at zero, destroys the
 * object in place, queues it or deletes it. ReadObject has the installed reader make an object
 * that then deserializes itself, while the stream carries the nesting depth and the refusal flag.
 * The script bridge and the reader are process-wide pointers.
 */
#include "core/object.h"

#include "core/debug.h"
#include "core/numbertostring.h"
#include "core/stream.h"
#include "core/system.h"
#include "math/math.h"

namespace Orvane
{
    namespace
    {
        Object::ScriptBridge* scriptbridge = nullptr;
        Object::ObjectReader objectreader = nullptr;
    }

    // FreeExtraIfUnused tests each of these fields; one added here must be tested there too, or
    // its value is lost when the others are empty.
    struct Object::Extra
    {
        void* userdata = nullptr;
        std::multimap<int, HookFunction> hooks;
        int pins = 0;
        Object* owner = nullptr;
    };

    // The reference holds only until FreeExtraIfUnused or Die deletes the block.
    Object::Extra& Object::GetExtra()
    {
        if (extra == nullptr) extra = new Extra();
        return *extra;
    }

    void Object::FreeExtraIfUnused()
    {
        if (extra == nullptr || extra->userdata != nullptr || !extra->hooks.empty() || extra->pins > 0 ||
            extra->owner != nullptr)
            return;
        delete extra;
        extra = nullptr;
    }

    // Copies the pointer, not what it points to; a source without user data clears this object's.
    // Hooks, pins and owner stay as they are.
    void Object::CopyUserData(const Object& other)
    {
        void* data = other.extra != nullptr ? other.extra->userdata : nullptr;
        if (data == nullptr && extra == nullptr) return;
        GetExtra().userdata = data;
        FreeExtraIfUnused();
    }

    // Hooks run first, while user data and script ties still stand; the bridge is told next, and
    // the extra block goes last.
    void Object::Die()
    {
        RunDeleteHooks();
        if (scriptreference) SetScriptReference(false);
        if ((scriptpushed || scriptstored) && scriptbridge != nullptr) scriptbridge->Forget(this);
        scriptpushed = false;
        scriptstored = false;
        delete extra;
        extra = nullptr;
    }

    // A door into scripts like Interpreter::Invoke: a hook may end up in a
    // script, and the rules written there hold here too. The object is
    // already dying; nothing a hook does (AddRef included) brings it back.
    void Object::RunDeleteHooks()
    {
        if (extra == nullptr || extra->hooks.empty()) return;
        // Copy first: a hook may add or remove hooks on the dying object.
        std::multimap<int, HookFunction> table = extra->hooks;
        auto range = table.equal_range(DeleteHook);
        // Walks the copy, so a delete hook removed by an earlier one still runs, and one added
        // meanwhile does not.
        for (auto it = range.first; it != range.second; ++it) it->second(this);
        // A hook may have removed the last entry and so freed the block, hence the second null
        // test.
        if (extra != nullptr) extra->hooks.clear();
    }

    int Object::GetClass() { return classid; }

    void Object::SetScriptReference(bool flag)
    {
        // Without a bridge or a script state nothing changes, the flag included.
        if (scriptbridge == nullptr || !scriptbridge->HasState()) return;
        if (scriptreference == flag) return;
        scriptreference = flag;
        scriptbridge->SetReference(this, flag);
    }

    std::string Object::GetClassName() { return "Object"; }

    void Object::Pin()
    {
        // Comes first, so that pinning an object whose count is 0 ends in the fatal error before a
        // pin is recorded.
        AddRef();
        ++GetExtra().pins;
    }

    void Object::Unpin()
    {
        if (extra != nullptr && extra->pins > 0) --extra->pins;
        FreeExtraIfUnused();
        // Must stay last: the object may be gone when this returns.
        Release();
    }

    int Object::GetPinCount() const
    {
        return extra != nullptr ? extra->pins : 0;
    }

    void Object::SetOwner(Object* owner)
    {
        if (owner == this || (owner == nullptr && extra == nullptr)) return;
        GetExtra().owner = owner;
        FreeExtraIfUnused();
    }

    // Reads extra without a test, so the caller must know that the block exists.
    Object* Object::OwnerOfExtra() const { return extra->owner; }

    void Object::AddHook(int id, HookFunction function)
    {
        if (function == nullptr) return;
        GetExtra().hooks.insert(std::make_pair(id, function));
    }

    void Object::RemoveHook(int id, HookFunction function)
    {
        if (extra == nullptr) return;
        auto range = extra->hooks.equal_range(id);
        for (auto it = range.first; it != range.second; ++it)
        {
            if (it->second != function) continue;
            // One registration goes per call, so a function added twice needs two removals. The
            // erased iterator cannot be advanced, so the loop ends here.
            extra->hooks.erase(it);
            break;
        }
        FreeExtraIfUnused();
    }

    // Returns a copy in the order of adding, so the caller can walk it while hooks come and go.
    std::vector<Object::HookFunction> Object::GetHookFunctions(int id) const
    {
        std::vector<HookFunction> result;
        if (extra == nullptr) return result;
        auto range = extra->hooks.equal_range(id);
        for (auto it = range.first; it != range.second; ++it) result.push_back(it->second);
        return result;
    }

    void Object::PushToLua(bool own)
    {
        if (scriptbridge == nullptr) return;
        scriptbridge->Push(this, own);
    }

    bool Object::IsValid() { return true; }

    void Object::SetUserData(void* data)
    {
        if (data == nullptr && extra == nullptr) return;
        GetExtra().userdata = data;
        FreeExtraIfUnused();
    }

    void* Object::GetUserData() { return extra != nullptr ? extra->userdata : nullptr; }

    void Object::Print() { System::Print("Object: " + GetAddress(this)); }

    std::string Object::Debug() { return "{}"; }

    std::string Object::ToString() { return GetAddress(this); }

    void Object::Serialize(Stream*) {}

    // Skips a record: the first int is dropped, and the second is the size in bytes of what
    // follows both. With the position at 8 after them, a size of 20 seeks to 28.
    void Object::Deserialize(Stream* stream)
    {
        stream->ReadInt();
        int size = stream->ReadInt();
        // Summed in a wider type, since position plus a huge size could overflow an int.
        long long target = (long long)stream->GetPos() + size;
        // A record must lie inside the stream; a negative size would send a
        // reader of consecutive records back to where it started, for ever.
        if (size < 0 || target > stream->GetSize())
        {
            System::Print("Error: Invalid record size " + NumberToString(size) + ".");
            stream->Seek(stream->GetSize());
            return;
        }
        stream->Seek(int(target));
    }

    int Object::Release()
    {
        // Worked out before anything is destroyed, as the count cannot be read afterwards.
        int result = refcount > 0 ? int(refcount - 1) : 0;
        // An object already at 0, perhaps waiting in the delete queue, is not destroyed or queued
        // again.
        if (refcount == 0) return result;
        --refcount;
        if (refcount > 0) return result;
        // Never deferred: the script value that holds the memory may be
        // collected before a deferred delete would run.
        if (scriptstored)
        {
            // Runs the destructor without freeing the memory, which belongs to the script value.
            this->~Object();
            return result;
        }
        if (System::GCSuspended())
            System::QueueDelete(this);
        else
            delete this;
        return result;
    }

    int Object::AddRef()
    {
        // A count that has reached 0 cannot be raised again; Error does not return.
        if (refcount < 1) Debug::Error("Object reference count error.");
        ++refcount;
        return int(refcount);
    }

    int Object::GetRefCount() { return int(refcount); }

    std::string Object::GetAddress(Object* object)
    {
        if (object == nullptr) return "0x00000000";
        return Math::Hex(static_cast<long long>(reinterpret_cast<uintptr_t>(object)));
    }

    namespace
    {
        Object* RefuseRecord(Stream* stream, const std::string& why)
        {
            System::Print("Error: " + why);
            // Stays set, so the enclosing records still being read are dropped too as their calls
            // return.
            stream->recordrefused = true;
            return nullptr;
        }
    }

    Object* Object::ReadObject(Stream* stream)
    {
        // After one refusal, later calls on this stream return null without reading further.
        if (stream->recordrefused) return nullptr;
        const int id = stream->ReadInt();
        if (id != PivotClass && id != ModelClass && id != CameraClass)
            return RefuseRecord(stream, "Invalid class id " + NumberToString(id));
        // Every level costs the reader stack: a file must not choose how much.
        if (stream->recorddepth >= MaxRecordDepth) return RefuseRecord(stream, "Entity records are nested too deeply.");
        if (objectreader == nullptr)
            return RefuseRecord(stream, "No entity reader is installed for class id " + NumberToString(id) + ".");
        Object* object = objectreader(id);
        if (object == nullptr)
            return RefuseRecord(stream, "Failed to create an object of class id " + NumberToString(id) + ".");
        // Lets a ReadObject call made inside Deserialize see how deep it is; siblings at one level
        // do not add up.
        ++stream->recorddepth;
        object->Deserialize(stream);
        --stream->recorddepth;
        if (!stream->recordrefused) return object;
        // Half a record is no object: it goes with what it made.
        object->Release();
        return nullptr;
    }

    // Null detaches scripts: PushToLua and SetScriptReference then do nothing.
    void Object::SetScriptBridge(ScriptBridge* bridge) { scriptbridge = bridge; }

    // With a null reader, ReadObject refuses every record.
    void Object::SetObjectReader(ObjectReader reader) { objectreader = reader; }
}
