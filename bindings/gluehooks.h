#pragma once

// Forced into every generated glue file, ahead of its own includes: every
// object the glue hands to Lua goes through the lifetime tracking, so the
// engine can cut the script's value loose when the object dies, and the
// reference a factory returns is counted as the script's.
#include "tolua++.h"

#include "bindings/scriptlifetime.h"
#include "bindings/scriptnumber.h"
#include "bindings/valuebox.h"

#define tolua_pushusertype(L, value, type) Orvane::ScriptLifetime::PushResult(L, value, type, __func__)
// Class tables are scripts' globals: the runtime's box table and collector
// are kept out of them.
#define tolua_cclass(L, lname, name, base, col) Orvane::ScriptLifetime::RegisterClass(L, lname, name, base, col)

// The values the glue makes (results by value, constructors) are built in a
// box of their own; the push that follows claims it, or moves the value to
// the heap when it is not Lua's to own. The generator writes
// `Mtolua_new((T)(args))`, so the type reaches ORVANE_GLUE_NEW as its own
// parenthesised argument.
#undef Mtolua_new
#define Mtolua_new(EXP) ORVANE_GLUE_NEW EXP
#define ORVANE_GLUE_NEW(T) Orvane::ValueBox::Maker<T>{tolua_S}
#define tolua_register_gc(L, index) Orvane::ScriptLifetime::RegisterCollection(L, index)
#define tolua_isvaluenil(L, index, error) Orvane::ScriptLifetime::IsValueNil(L, index, error)

// The operators whose overload for the class itself is not tried first get a
// shortcut to it (OperatorShortcuts); the registrations are noted for that.
#include "bindings/operatorshortcuts.h"
#define tolua_function(L, name, func) Orvane::OperatorShortcuts::Register(L, name, func)

// Each glue function holds its state's record of the usertype checks that
// passed (UserTypeCache), so a check seen before costs one comparison.
#include "bindings/usertypecache.h"
#define tolua_isusertype(L, index, type, def, error) Orvane::UserTypeCache::IsUserType(L, index, type, def, error)
// A table's ".c_instance" is read raw, never through script code
// (TableInstance).
#include "bindings/tableinstance.h"
#define tolua_tousertype(L, index, def) Orvane::TableInstance::ToUserType(L, index, def)

// Variable accessors check their object before they read or write it
// (FieldAccess): a script can call them from the class table with anything.
#include "bindings/fieldaccess.h"
#define tolua_variable(L, name, get, set) Orvane::FieldAccess::Register(L, name, get, set)
#define tolua_array(L, name, get, set) Orvane::FieldAccess::RegisterArray(L, name, get, set)
