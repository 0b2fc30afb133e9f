#pragma once

#include <string>
#include <vector>

struct lua_State;

namespace Orvane
{
    // Records what the module opener registers, in order, by standing between
    // the generated glue and the binding runtime's registration calls (the
    // test program links with --wrap for each of them). Lua tables cannot tell
    // an overload chain or a missing setter apart from a plain entry; the calls
    // themselves can.
    class RegistrationLog
    {
    public:
        struct Entry
        {
            std::string module; // the class block the call was made in ("" at the top)
            std::string kind;   // "class", "function", "variable", "array"
            std::string name;
            std::string base;   // classes: the registered base ("" for none)
            bool collector = false; // classes: what the opener left in the type's metatable
            bool setter = false;    // variables and arrays
            std::string value;      // variables without a setter: what the class table reads
        };

        // Opens the whole API in a fresh state and returns its registrations.
        static std::vector<Entry> Record(void (*open)(lua_State*));
    };
}
