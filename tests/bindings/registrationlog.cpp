/*
 * Notes each tolua registration call while an API opener runs, then passes it on to the real
 * function so that the Lua state is built as usual. The wrappers share one Recorder: begin and end
 * of a module move a name stack, and the other calls add an entry labelled with the innermost
 * name. Record clears the Recorder, switches it on just around the opener, and afterwards
 * completes the entries from the finished state before closing it. As the Recorder is shared and
 * has no lock, recordings must not overlap.
 */
#include "registrationlog.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include "tolua++.h"

#include "bindings/scriptlifetime.h"

namespace
{
    struct Recorder
    {
        bool on = false;
        // Names of the open modules, innermost last. The stack is kept up even while recording is
        // off; only entries depend on the switch.
        std::vector<std::string> modules;
        std::vector<Orvane::RegistrationLog::Entry> entries;

        std::string Module() const { return modules.empty() ? std::string() : modules.back(); }
        void Add(Orvane::RegistrationLog::Entry entry)
        {
            if (!on) return;
            entry.module = Module();
            entries.push_back(std::move(entry));
        }
    };

    Recorder& Log()
    {
        static Recorder recorder;
        return recorder;
    }
}

// The linker sends the glue's calls here (-Wl,--wrap=tolua_…); each one is
// noted and passed on unchanged.
extern "C"
{
    void __real_tolua_beginmodule(lua_State* L, const char* name);
    void __real_tolua_endmodule(lua_State* L);
    void __real_tolua_cclass(lua_State* L, const char* lname, const char* name, const char* base, lua_CFunction col);
    void __real_tolua_function(lua_State* L, const char* name, lua_CFunction func);
    void __real_tolua_variable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set);
    void __real_tolua_array(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set);

    void __wrap_tolua_beginmodule(lua_State* L, const char* name)
    {
        // A null name is still pushed, as an empty string, so that the matching endmodule pops
        // this level and not the one around it.
        Log().modules.push_back(name != nullptr ? name : "");
        __real_tolua_beginmodule(L, name);
    }

    void __wrap_tolua_endmodule(lua_State* L)
    {
        if (!Log().modules.empty()) Log().modules.pop_back();
        __real_tolua_endmodule(L);
    }

    void __wrap_tolua_cclass(lua_State* L, const char* lname, const char* name, const char* base, lua_CFunction col)
    {
        Orvane::RegistrationLog::Entry entry;
        entry.kind = "class";
        entry.name = lname;
        entry.base = base != nullptr ? base : "";
        // A first value only: Record replaces it with what the metatable says once the opener has
        // finished.
        entry.collector = col != nullptr;
        Log().Add(entry);
        __real_tolua_cclass(L, lname, name, base, col);
    }

    void __wrap_tolua_function(lua_State* L, const char* name, lua_CFunction func)
    {
        Orvane::RegistrationLog::Entry entry;
        entry.kind = "function";
        entry.name = name;
        Log().Add(entry);
        __real_tolua_function(L, name, func);
    }

    void __wrap_tolua_variable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
    {
        Orvane::RegistrationLog::Entry entry;
        entry.kind = "variable";
        entry.name = name;
        entry.setter = set != nullptr;
        Log().Add(entry);
        __real_tolua_variable(L, name, get, set);
    }

    void __wrap_tolua_array(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
    {
        Orvane::RegistrationLog::Entry entry;
        entry.kind = "array";
        entry.name = name;
        entry.setter = set != nullptr;
        Log().Add(entry);
        __real_tolua_array(L, name, get, set);
    }
}

namespace
{
    // Reads a constant through its class table, as a script would. A missing table or a value that
    // is not a number gives "?".
    std::string ReadValue(lua_State* L, const std::string& module, const std::string& name)
    {
        lua_getglobal(L, module.c_str());
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return "?";
        }
        lua_getfield(L, -1, name.c_str());
        std::string value = "?";
        if (lua_type(L, -1) == LUA_TNUMBER)
        {
            lua_Number number = lua_tonumber(L, -1);
            // Whole numbers are written without a fraction, so 3.0 gives "3". For 0.5 the cast
            // gives 0, which differs from the number, and Lua's own text "0.5" is used.
            value = std::to_string(static_cast<long long>(number));
            if (static_cast<lua_Number>(static_cast<long long>(number)) != number) value = lua_tostring(L, -1);
        }
        // Takes both the value and the class table off, leaving the stack as it was for the next
        // entry.
        lua_pop(L, 2);
        return value;
    }
}

namespace
{
    bool HasCollector(lua_State* L, const std::string& type)
    {
        return Orvane::ScriptLifetime::HasCollector(L, type.c_str());
    }
}

namespace Orvane
{
    std::vector<RegistrationLog::Entry> RegistrationLog::Record(void (*open)(lua_State*))
    {
        Recorder& log = Log();
        log.entries.clear();
        log.modules.clear();
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        log.on = true;
        open(L);
        log.on = false;
        for (Entry& entry : log.entries)
        {
            // Needs the state still open, and needs the opener to be done, so that the class
            // tables are complete.
            if (entry.kind == "variable" && !entry.setter) entry.value = ReadValue(L, entry.module, entry.name);
            // The opener settles collectors after the glue has run.
            if (entry.kind == "class") entry.collector = HasCollector(L, entry.name);
        }
        lua_close(L);
        // The move hands the entries over without a copy; the clear at the start makes the
        // Recorder ready for the next call.
        return std::move(log.entries);
    }
}
