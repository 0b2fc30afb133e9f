#pragma once

// Forced into every generated glue file, ahead of its own includes: every
// object the glue hands to Lua goes through the lifetime tracking, so the
// engine can cut the script's value loose when the object dies, and the
// reference a factory returns is counted as the script's.
#include "tolua++.h"

#include "bindings/scriptlifetime.h"

#define tolua_pushusertype(L, value, type) Orvane::ScriptLifetime::PushResult(L, value, type, __func__)
