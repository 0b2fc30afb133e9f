#pragma once

struct lua_State;

namespace Orvane
{
    class Stream;

    // Stream:Read and Stream:Write with a raw memory address from the script.
    // An engine object is never a buffer: its box would hand over the object's
    // own memory. A light userdata (an address engine code gave the script) is
    // taken as it stands, except in sandbox mode, where no script may name
    // raw memory. Nil moves nothing; a negative size is the stream's fatal
    // error, as from engine code.
    namespace StreamCalls
    {
        int Read(Stream* stream, lua_State* L, int data, int size);
        int Write(Stream* stream, lua_State* L, int data, int size);
    }
}
