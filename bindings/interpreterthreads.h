#pragma once

struct lua_State;

namespace Orvane
{
    // Interpreter:Pop and the other stack calls act on the interpreter's own
    // state, but a script may make them from a coroutine: each of the class's
    // functions runs with the calling thread made known to the interpreter
    // (Interpreter::CallingThread), so that its errors are raised there.
    namespace InterpreterThreads
    {
        // The extra opener of the Interpreter class block: wraps each of its
        // functions once the package registered them.
        int Open(lua_State* L);
    }
}
