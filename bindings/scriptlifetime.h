#pragma once

#include <string>
#include <vector>

struct lua_State;
typedef int (*lua_CFunction)(lua_State*);
struct tolua_Error;

namespace Orvane
{
    class Object;

    // Keeps Lua's values of engine objects honest about the objects' lives.
    // tolua++ keeps one userdata per object address; when the object dies, that
    // userdata must stop pointing at it (later use raises "invalid 'self'") and
    // the collector must not delete it a second time. Main thread only.
    class ScriptLifetime
    {
    public:
        // tolua_pushusertype, plus: an unknown type name pushes nil (never a
        // short stack), and an engine object is marked so that its destructor
        // reports to Forget. The object is held across the push (a finalizer
        // may run at any allocation in it). A value living in a box of its
        // own is pushed as that box, never as a second one: listed
        // (ListValueBox), anchored (AnchorValueBox) or on the stack of the
        // call; else its box awaits its finalizer and the push gives nil.
        static void PushUserType(lua_State* L, void* value, const char* type);
        // Pushes the live box listed under the address and returns true, or
        // pushes nothing and returns false. Runs no script code.
        static bool PushBoxOf(lua_State* L, const void* address);
        // The value box at index (if it is one) is listed under its value's
        // address in the runtime's box table, as any other box is: its
        // address, once the engine keeps it (an argument passed as an
        // "Object"), is handed back to scripts as this same box. The table
        // holds its boxes weakly. Runs no script code.
        static void ListValueBox(lua_State* L, int index);
        // The value box at index is kept by the registry until its value
        // ends (Forget): the collector reached it while engine code held the
        // value, whose memory is the box's. Runs no script code.
        static void AnchorValueBox(lua_State* L, int index);
        // The glue's push (gluehooks.h routes tolua_pushusertype here): when
        // the glue function (named by the generator after the script name) is
        // a factory, the reference it returns is the script's.
        // A value the glue made for Lua to own (ValueBox::Make) is claimed
        // here, when its type has a collector, and stays in its own box.
        static void PushResult(lua_State* L, void* value, const char* type, const char* function);
        // tolua_register_gc for the glue: a value box needs no record.
        static int RegisterCollection(lua_State* L, int index);
        // tolua_isvaluenil for the glue: a box whose object has died counts
        // as nil too, so an argument taken by value or reference is refused
        // with the argument error instead of being read through null. A
        // table counts as the ".c_instance" it holds itself (TableInstance),
        // which takes its place on the stack.
        static int IsValueNil(lua_State* L, int index, struct tolua_Error* error);


        // Invalidates the userdata that holds the object in this state and
        // drops Lua's ownership record of it.
        static void Forget(lua_State* L, Object* object);

        // The usertype names whose objects derive from Object (set once by
        // the opener; the glue's pushes are marked only for these).
        // Puts the engine's collection event in place of the runtime's, in a
        // state where tolua_open ran and before any usertype is declared: a box
        // emptied by Forget, or a stale box whose address already belongs to a
        // newer live box, is passed over instead of deleting what is there now;
        // references the collector was handed are given up; a value Lua owns
        // goes to the collector registered for its type with SetCollector
        // (never to one found in the class table, which scripts can write), and
        // an engine object without one gives up the one reference Lua held.
        static void GuardCollection(lua_State* L);
        // The collector of the usertype's values (and of its const form) in
        // this state. Values of a type with one are kept in boxes of their
        // own (ValueBox) and ended in place; the collector stands for
        // values of it that reach Lua otherwise.
        static void SetCollector(lua_State* L, const char* type, lua_CFunction collector);
        // Whether the usertype's values have a collector in this state.
        static bool HasCollector(lua_State* L, const char* type);

        // The usertype names the opener declares in every state it fills;
        // others are looked up before a push.
        static void SetKnownTypes(const std::vector<std::string>& names);
        static void SetObjectTypes(const std::vector<std::string>& names);
        static bool IsObjectType(const char* type);
        // Whether the usertype's values Lua owns live in boxes of their own
        // (the value classes with a collector).
        static bool IsStoredType(const char* type);
        // One more such name (classes outside the script API, such as test
        // doubles).
        static void AddObjectType(const std::string& name);

        // A collector deleting a box Lua owns: that object's own box is on its
        // way out already, so its Forget has nothing to do (its members' may).
        static void SetCollecting(const void* object);
        // Whether the collection event is handing this object to its type's
        // collector now. A collector does nothing otherwise: a script that
        // reaches one (or the event itself) cannot end a value it still holds.
        static bool MayCollect(const void* object);

        // tolua_cclass for the glue. The runtime leaves its box table
        // ("tolua_ubox") and the generated collector (".collector") in the
        // class table, which is the script's global of that name: a script
        // could put any box in place of an object's, or delete a value Lua
        // owns. The box table goes, and the runtime then keeps every box in
        // its common table in the registry; the collector's key stays with
        // false (collectors are the engine's, SetCollector).
        static void RegisterClass(lua_State* L, const char* lname, const char* name, const char* base,
                                  lua_CFunction collector);
        // The runtime's table of boxes by address.
        static void PushBoxTable(lua_State* L);

        // Switches the marking off, so benchmarks can weigh what it costs.
        // Never off in the product.
        static void SetTracking(bool enabled);
    };
}
