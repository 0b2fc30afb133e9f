#!/usr/bin/env bash
# Scripts run by the real orvane executable that ask the core for the worst
# from inside the engine's walks and hooks (a collection, a level they never
# entered), nest the library functions that call back into Lua without end,
# and load one Workshop item's files of one name from two folders. Each
# expects the right result and no sanitizer report.
# Usage: core.sh <orvane executable> <source root> <case>
WORK_TAG=core
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
expect_clean() { expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic"; }

# Deed(entity) clears the world once and then does what DEED says.
cat > Scripts/Deed.lua <<'LUA'
function Deed(entity)
  if done then return end
  done = true
  World:GetCurrent():Clear()
  if DEED == "collect" then
    System:CollectGarbage()
  elseif DEED == "stray" then
    System:GCResume()
  elseif DEED == "balanced" then
    System:GCSuspend()
    System:CollectGarbage()
    System:GCResume()
  end
  -- The walk goes on over entities that must still be readable.
  print("deed done", DEED)
end
LUA
cat > Scripts/Doer.lua <<'LUA'
function Script:UpdateWorld() if HOOK == "UpdateWorld" then Deed(self.entity) end end
function Script:Collision() if HOOK == "Collision" then Deed(self.entity) end end
LUA

# The scene: a floor and falling boxes, each with the deed script, stepped on
# fixed game time until the deed is done.
scene_main() {
  cp "$SOURCE_ROOT/tests/lua/physicsbodies.lua" Scripts/Scene.lua
  main_lua <<LUA
import "Scripts/Scene.lua"
import "Scripts/Deed.lua"
HOOK, DEED = "$1", "$2"
local world = World:Create()
local floor = MakeFloor()
floor:SetScript("Scripts/Doer.lua")
for i = 1, 4 do
  local box = MakeBox(i * 1.5 - 3, 0.6, 0, "box")
  box:SetScript("Scripts/Doer.lua")
end
StepUntil(world, function() return done end, 5)
StepUntil(world, function() return false end, 0.1)
print("entities left", world:CountEntities())
world:Release()
collectgarbage()
print("finished")
LUA
}

# section_case <hook>: inside the hook's walk a script clears the world, then
# collects, or suspends, collects and resumes; plain and sandboxed. The
# cleared entities die when the walk is over, not under it.
section_case() {
  local deed mode
  for deed in collect balanced; do
    scene_main "$1" "$deed"
    for mode in plain -sandbox; do
      if [ "$mode" = plain ]; then run; else run "$mode"; fi
      expect_status 0
      expect_line "deed done	$deed"
      expect_line "entities left	0"
      expect_line "finished"
      expect_clean
    done
  done
}

# stray_case <hook>: a resume the script never suspended for, inside the
# walk, is the fatal depth error; it never ends the engine's section.
stray_case() {
  scene_main "$1" stray
  # The fatal end leaves the script state open, and with it the values it
  # owns (a collision's vectors): the leak check has nothing to say here.
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" run -sandbox
  expect_status 1
  expect_line "Error: System garbage collection depth error."
  expect_no_match "deed done"
  expect_clean
}

case "$CASE" in
update_collect) section_case UpdateWorld ;;
collision_collect) section_case Collision ;;
update_stray_resume) stray_case UpdateWorld ;;
collision_stray_resume) stray_case Collision ;;
library_nesting)
  # Library functions that call back into Lua, nested without end by a
  # sandboxed script: each ends in a script error the script can catch, never
  # in the end of the process, and nesting within the bound still works.
  main_lua <<'LUA'
-- The end is a script error: the engine's bound, or the runtime's own when
-- its Lua stack runs out first (sort, format).
local function report(name, ok, message)
  local text = tostring(message):gsub("^.*: ", "")
  print(name, ok, text == "Library calls into scripts nest too deep." or text == "stack overflow")
end
local function gsubs() return (string.gsub("a", "a", gsubs)) end
report("gsub", pcall(gsubs))
local replacements = {}
setmetatable(replacements, {__index = function() return (("a"):gsub("a", replacements)) end})
report("gsub table", pcall(string.gsub, "a", "a", replacements))
local function sorts() table.sort({3, 2, 1}, function(a, b) sorts() return a < b end) end
report("sort", pcall(sorts))
local function resumes() return assert(coroutine.resume(coroutine.create(resumes))) end
report("resume", pcall(resumes))
local function wraps() return coroutine.wrap(wraps)() end
report("wrap", pcall(wraps))
local shown = setmetatable({}, {})
getmetatable(shown).__tostring = function(self) return string.format("%s", self) end
report("format", pcall(string.format, "%s", shown))
-- Coroutines nested until the bound, each level calling the next from inside
-- its body: the error passes back through every level, which adds its
-- position to the message, so it comes back at once only from a small depth.
local depth = 0
local function wrapped() depth = depth + 1 return coroutine.wrap(function() wrapped() end)() end
local ok, message = pcall(wrapped)
print("wrapped bodies", ok, tostring(message):find("Library calls into scripts nest too deep.", 1, true) ~= nil,
  depth > 90 and depth <= 201)
-- Errors raised inside callbacks leave the bound where it was.
for _ = 1, 300 do pcall(string.gsub, "a", "a", function() error("inner") end) end
local function nest(n) if n == 0 then return "a" end return (string.gsub("a", "a", function() return nest(n - 1) end)) end
print("nested 90", pcall(nest, 90))
print("finished")
LUA
  run -sandbox
  expect_status 0
  for name in gsub "gsub table" sort resume wrap format; do
    expect_line "$name	false	true"
  done
  expect_line "nested 90	true	a"
  expect_line "wrapped bodies	false	true	true"
  expect_line "finished"
  expect_clean
  ;;
sandbox_finalizers)
  # A finalizer that raises while the collector steps inside compiled code
  # ends the process, so a sandboxed script gets no way to set one: no
  # newproxy, and the engine's values have metatables no script reaches,
  # through getmetatable or through their class tables. What a script adds
  # to a class is still found, and the engine's own collection goes on.
  main_lua <<'LUA'
print("proxy", pcall(function()
  local proxy = newproxy(true)
  getmetatable(proxy).__gc = function() error("x") end
end))
local value = Vec3(1, 2, 3)
print("metatable", getmetatable(value), getmetatable(Vec3), getmetatable(Entity))
print("set", pcall(function() getmetatable(value).__gc = function() error("x") end end))
print("replace", pcall(setmetatable, Vec3, {}))
Vec3.__gc = function() error("x") end
rawset(Mat4, "__gc", function() error("x") end)
rawset(Vec3, "Sum", function(self) return self.x + self.y + self.z end)
local kept, made = {}, 0
for i = 1, 1e6 do
  kept[i % 100] = {}
  if i % 100 == 0 then kept[i % 7] = Vec3(i) kept[i % 5] = Mat4() made = made + 1 end
end
print("made", made, value:Sum(), (value + Vec3(1)).x, tolua.type(value), tolua.type(Mat4()))
print("finished")
LUA
  run -sandbox
  expect_status 0
  expect_match "^proxy	false	"
  expect_line "metatable	false	false	false"
  expect_match "^set	false	"
  expect_match "^replace	false	.*protected metatable"
  expect_line "made	10000	6	2	Vec3	Mat4"
  expect_line "finished"
  expect_clean
  ;;
sandbox_runtime_hooks)
  # The compiler's hooks would run a sandboxed script's handler inside a
  # compile or a trace (a collection there ends the process), and its tuning
  # numbers reach the machine code allocator unchecked: the sandbox's jit
  # keeps its switches only. Each hostile use is tried when offered.
  main_lua <<'LUA'
print("hooks", type(jit.attach), type(jit.opt))
print("switches", type(jit.on), type(jit.off), type(jit.flush), type(jit.status), type(jit.version))
-- (Without the sandbox, io is there and the trusted script leaves the hook alone.)
if io == nil and jit.attach then jit.attach(function() collectgarbage() end, "bc") end
local sum = 0
for n = 1, 200 do sum = sum + assert(loadstring("local a = " .. n .. " return function(x) return x + a end"))()(n) end
jit.off()
jit.on()
jit.flush()
print("compiled", sum, (jit.status()))
print("finished")
LUA
  run -sandbox
  expect_status 0
  expect_line "hooks	nil	nil"
  expect_line "switches	function	function	function	function	string"
  expect_line "compiled	40200	true"
  expect_line "finished"
  expect_clean
  # Unsandboxed scripts keep the whole library.
  run
  expect_status 0
  expect_line "hooks	function	table"
  expect_line "finished"
  expect_clean
  ;;
workshop_sounds)
  # Two files of one Workshop item with one name in different folders are
  # two sounds: silence of half a second and of a second and a half.
  write_silence() {
    local bytes=$(($2 * 2))
    {
      printf 'RIFF'; u32 $((36 + bytes)); printf 'WAVE'
      printf 'fmt '; u32 16; u16 1; u16 1; u32 8000; u32 16000; u16 2; u16 16
      printf 'data'; u32 $bytes
      head -c "$bytes" /dev/zero
    } > "$1"
  }
  u32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
  u16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
  mkdir -p a b
  write_silence a/x.wav 4000
  write_silence b/x.wav 12000
  main_lua <<'LUA'
local first = Sound:Load("a/x.wav", 0, 5)
local second = Sound:Load("b/x.wav", 0, 5)
print("lengths", first:GetLength(), second:GetLength(), first ~= second)
local again = Sound:Load("A/X.wav", 0, 5)
print("same file", again == first)
for _, sound in ipairs({first, second, again}) do sound:Release() end
print("finished")
LUA
  run -sandbox
  expect_status 0
  expect_line "lengths	0.5	1.5	true"
  expect_line "same file	true"
  expect_line "finished"
  expect_clean
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
