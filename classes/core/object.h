#pragma once

#include <map>
#include <string>
#include <vector>

namespace Orvane
{
    class Stream;

    // Root of nearly every engine class: class id and name, a reference count
    // with deferred deletion, per-object C hooks, user data and text forms.
    class Object
    {
    public:
        typedef void (*HookFunction)(Object*);

        static constexpr int DeleteHook = 1;

        static constexpr int PivotClass = 1;
        static constexpr int ModelClass = 2;
        static constexpr int CameraClass = 3;
        static constexpr int DirectionalLightClass = 4;
        static constexpr int SpotLightClass = 5;
        static constexpr int PointLightClass = 6;
        static constexpr int ListenerClass = 7;
        static constexpr int Vec2Class = 8;
        static constexpr int Vec3Class = 9;
        static constexpr int Vec4Class = 10;
        static constexpr int Mat4Class = 11;
        static constexpr int SurfaceClass = 12;
        static constexpr int BrushClass = 13;
        static constexpr int EmitterClass = 14;
        static constexpr int AttractorClass = 15;
        static constexpr int JointClass = 17;
        static constexpr int LensFlareClass = 18;
        static constexpr int BoneClass = 19;
        static constexpr int TerrainClass = 20;
        static constexpr int TerrainPatchClass = 21;
        static constexpr int BufferClass = 22;
        static constexpr int ContextClass = 23;
        static constexpr int ShaderClass = 24;
        static constexpr int ComponentClass = 25;
        static constexpr int TextureClass = 26;
        static constexpr int MaterialClass = 27;
        static constexpr int SpriteClass = 28;
        static constexpr int DecalClass = 29;
        static constexpr int VegetationLayerClass = 30;
        static constexpr int ProbeClass = 31;
        static constexpr int WindowClass = 32;

        // Inline: every value-class temporary (vectors, matrices) builds and
        // destroys an Object part, so these sit on the math hot paths.
        Object() : refcount(1), scriptreference(0), deleted(0), scriptpushed(0), scriptstored(0) {}

        // A copy never shares the source's hook table (both would free it) and
        // never claims the source's script-table entry (that entry is keyed by the
        // source), so the target keeps its own of both.
        Object(const Object& other)
            : classid(other.classid), refcount(other.refcount), scriptreference(0), deleted(other.deleted),
              scriptpushed(0), scriptstored(0)
        {
            if (other.extra != nullptr) CopyUserData(other);
        }

        Object& operator=(const Object& other)
        {
            classid = other.classid;
            if (extra != nullptr || other.extra != nullptr) CopyUserData(other);
            // The count before the flag: the flag's one-byte store followed by
            // the count's read of the whole word stalled every value copy.
            refcount = other.refcount;
            deleted = other.deleted;
            return *this;
        }

        virtual ~Object()
        {
            // Marked rare: laid out as taken branches, the checks cost each
            // row of a matrix temporary more than the test itself.
            if (__builtin_expect(extra != nullptr || scriptreference || scriptpushed || scriptstored, 0)) Die();
            refcount = 0;
            deleted = true;
        }

        virtual int GetClass();
        virtual void SetScriptReference(bool flag);
        virtual std::string GetClassName();
        virtual void AddHook(int id, HookFunction function);
        virtual void RemoveHook(int id, HookFunction function);
        virtual void PushToLua(bool own);
        virtual bool IsValid();
        virtual void SetUserData(void* data);
        virtual void* GetUserData();
        virtual void Print();
        virtual std::string Debug();
        virtual std::string ToString();
        virtual void Serialize(Stream* stream);
        virtual void Deserialize(Stream* stream);
        virtual int Release();
        virtual int AddRef();
        virtual int GetRefCount();

        // Set by the scripting layer when a script value refers to this object,
        // so that the destructor tells it to forget the object.
        void SetScriptPushed() { scriptpushed = true; }

        // A reference taken by code on the stack for the length of a call
        // (KeepAlive). Whoever releases "every reference" of an object
        // (World::Clear) leaves these to the code that pinned them.
        void Pin();
        void Unpin();
        int GetPinCount() const;

        // The object this one lives inside (a matrix's row, a box's corner, an
        // entity's position), set by the scripting layer when it hands such a
        // part to a script: the part's memory is its owner's, so whoever holds
        // the part across script calls holds the owner too (KeepAlive). Null
        // for an object of its own. The part ends with its owner.
        void SetOwner(Object* owner);
        Object* GetOwner() const { return extra != nullptr ? OwnerOfExtra() : nullptr; }

        // Set by the scripting layer when the object lives inside a script
        // value's own memory rather than on the heap: the last Release ends it
        // in place (the memory goes with the value), and its destructor tells
        // the scripting layer, which empties that value.
        void SetScriptStored(bool flag) { scriptstored = flag; }
        bool IsScriptStored() const { return scriptstored; }

        // True once the destructor has run; the asset cache tests it.
        bool IsDeleted() const { return deleted; }

        static std::string GetAddress(Object* object);
        // One entity record of a stream, which comes from a file: a record
        // that cannot be read gives one "Error: " line, marks the stream as
        // refused and yields null, never the end of the game.
        static Object* ReadObject(Stream* stream);
        // Entity records nested deeper than this are refused.
        static constexpr int MaxRecordDepth = 64;

        // The scripting layer installs these so that the core can push objects
        // and keep script references without depending on the interpreter.
        struct ScriptBridge
        {
            virtual ~ScriptBridge() = default;
            virtual bool HasState() = 0;
            virtual void Push(Object* object, bool own) = 0;
            virtual void SetReference(Object* object, bool flag) = 0;
            // The object is being destroyed: every script value that points at
            // it must stop reaching it.
            virtual void Forget(Object* object) = 0;
        };
        static void SetScriptBridge(ScriptBridge* bridge);

        // The scene layer installs the constructor of entities read back by
        // class id (pivots, models, cameras).
        typedef Object* (*ObjectReader)(int classid);
        static void SetObjectReader(ObjectReader reader);

    protected:
        int classid = 0;

        // The hooks stored under id, in stored order: for subclasses that call
        // their own hooks by id.
        std::vector<HookFunction> GetHookFunctions(int id) const;

    private:
        // What few objects use (user data, C hooks) lives in a block made on
        // first use, so that the Object part of every vector and matrix stays
        // small.
        struct Extra;

        unsigned int refcount : 28;
        unsigned int scriptreference : 1;
        unsigned int deleted : 1;
        unsigned int scriptpushed : 1;
        unsigned int scriptstored : 1;
        Extra* extra = nullptr;

        Extra& GetExtra();
        void FreeExtraIfUnused();
        Object* OwnerOfExtra() const;
        void CopyUserData(const Object& other);
        void RunDeleteHooks();
        void Die();
    };
}
