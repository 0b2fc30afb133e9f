#!/usr/bin/env bash
# Scripts a player did not write (sandbox mode) aiming at the engine's memory:
# raw buffers, finalizers, the runtime's tolua functions, objects released
# under the engine's feet. Each case runs the real orvane executable with
# -sandbox (some also without) and expects a clean error or the right result,
# with no sanitizer report.
# Usage: memory.sh <orvane executable> <source root> <case>
WORK_TAG=memory
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

SETTINGS="$XDG_DATA_HOME/$(basename "$ORVANE")/$(basename "$ORVANE").cfg"

# Windows need an X display (scripts/test starts a virtual one); without one
# the case is skipped (ctest reads exit code 77 as skipped).
needs_display() {
  [ -n "${DISPLAY:-}" ] || { echo "skipped ($CASE): no X display"; exit 77; }
  cp -r "$SOURCE_ROOT/starter/Shaders" Shaders
}
expect_clean() { expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic"; }
# expect_refused <label> <type>: "<label> false" with the argument error of
# a Release the script holds no reference for (its text spans two lines).
expect_refused() {
  grep -A1 -E "^$1	false	.*error in function 'Release'\.\$" "$OUTPUT" |
    grep -qF "argument #1 is '$2'; 'reference held by the script' expected." || fail "no refused Release for $1"
}

case "$CASE" in
stream_buffer)
  # An engine object's box is never a buffer; raw addresses only outside the
  # sandbox.
  head -c 4096 /dev/zero > payload.bin
  main_lua <<'LUA'
local s = FileSystem:ReadFile("payload.bin")
print("read object", pcall(s.Read, s, Vec3(1, 2, 3), 4096))
print("write object", pcall(s.Write, s, Vec3(1, 2, 3), 8))
print("read string", pcall(s.Read, s, "text", 4))
print("read nil", s:Read(nil, 16))
local v, target = Vec3(1, 2, 3), Vec3(4, 5, 6)
v:SetUserData(target)
local address = v:GetUserData()
-- Files cannot be written in the sandbox; the address check comes first.
local out = FileSystem:WriteFile("out.bin") or s
print("write address", pcall(out.Write, out, address, 4))
-- Outside the sandbox this would write over the object itself.
if io == nil then print("read address", pcall(s.Read, s, address, 4)) end
if out ~= s then out:Release() end
s:Release()
LUA
  run -sandbox
  expect_status 0
  expect_match "^read object	false	.*error in function 'Read'\.$"
  expect_match "^ *argument #2 is 'Vec3'; 'light userdata' expected\.$"
  expect_match "^ *argument #2 is 'string'; 'userdata' expected\.$"
  expect_match "^write object	false	.*error in function 'Write'\.$"
  expect_match "^read string	false	.*error in function 'Read'\.$"
  expect_line "read nil	0"
  expect_match "^write address	false	.*Write cannot reach raw memory in sandbox mode\.$"
  expect_match "^read address	false	.*Read cannot reach raw memory in sandbox mode\.$"
  expect_clean
  # Outside the sandbox an address engine code gave the script is taken.
  run
  expect_status 0
  expect_line "write address	true	4"
  expect_match "^read object	false	"
  expect_clean
  ;;
finalizer_settings)
  # Finalizers run while the collector steps; stepping often (and without the
  # compiler, which defers finalizers) puts one inside the engine's own pushes
  # between frames unless the collector runs only inside script calls. A
  # sandboxed script cannot make one at all (a raising finalizer inside
  # compiled code ends the process): the settings stay the game's.
  main_lua <<'LUA'
jit.off()
collectgarbage("setstepmul", 10)
collectgarbage("setpause", 1)
local armed = 0
local function arm()
  if newproxy == nil then return end
  local proxy = newproxy(true)
  getmetatable(proxy).__gc = function() System:SetProperty("game", "evil.zip") arm() end
  armed = armed + 1
end
for _ = 1, 200 do arm() end
print("armed", armed)
function App:Start() return true end
function App:Loop()
  self.n = (self.n or 0) + 1
  local garbage = {}
  for i = 1, 10 do garbage[i] = {} end
  return self.n < 5000
end
LUA
  run -sandbox
  expect_status 0
  expect_line "armed	0"
  expect_clean
  ! grep -qi "^game=" "$SETTINGS" || fail "a finalizer wrote game= into the settings"
  main_lua <<'LUA'
print("next start")
LUA
  run -sandbox
  expect_status 0
  expect_line "next start"
  expect_no_match "evil\.zip"
  ;;
finalizer_reset)
  # Interpreter:Reset from a finalizer, during the frames and while the state
  # closes at the end, is refused like a reset during a script call (outside
  # the sandbox: there scripts make no finalizers).
  main_lua <<'LUA'
jit.off()
collectgarbage("setstepmul", 10)
collectgarbage("setpause", 1)
refused, reset = 0, nil
local function arm()
  local proxy = newproxy(true)
  getmetatable(proxy).__gc = function()
    local ok, message = pcall(Interpreter.Reset, Interpreter)
    if ok then print("reset ran") else refused = refused + 1 reset = message end
    arm()
  end
end
for _ = 1, 200 do arm() end
function App:Start() return true end
function App:Loop()
  self.n = (self.n or 0) + 1
  local garbage = {}
  for i = 1, 10 do garbage[i] = {} end
  -- The first cycle ends after a number of frames that grows with the
  -- state's size; the run ends a little after it (or gives up).
  if refused > 0 and not self.seen then self.seen = self.n end
  if (self.seen and self.n == self.seen + 100) or self.n == 30000 then
    print("refused", refused > 0, reset)
    return false
  end
  return true
end
LUA
  run
  expect_status 0
  expect_line "refused	true	Interpreter:Reset cannot run while a script is running."
  expect_no_match "^reset ran"
  [ "$(grep -c '^Initializing Lua' "$OUTPUT")" -eq 1 ] || fail "the state was made again"
  expect_clean
  ;;
takeownership)
  # Refused in the sandbox; outside it the collector gives up only the
  # reference the script held, never free() an engine object.
  main_lua <<'LUA'
local world = World:Create()
print("sandboxed", pcall(tolua.takeownership, world))
print("pushed", pcall(Interpreter.PushObject, Interpreter, world, true))
world:Release()
-- The class table is the script's to write; its collector entry is not what
-- the engine collects Lua's values with.
Vec3[".collector"] = nil
for i = 1, 10 do local v = Vec3(i, 2, 3) end
collectgarbage()
print("values collected")
LUA
  run -sandbox
  expect_status 0
  expect_line "values collected"
  expect_match "^sandboxed	false	.*tolua\.takeownership cannot be used in sandbox mode\.$"
  expect_match "^pushed	false	.*tolua\.takeownership cannot be used in sandbox mode\.$"
  expect_clean
  main_lua <<'LUA'
local world = World:Create()
local pivot = Pivot:Create()
local position = pivot.position
print("take", tolua.takeownership(world), tolua.takeownership(world))
print("release after", pcall(world.Release, world))
print("alias", tolua.takeownership(position), tolua.takeownership(World:GetCurrent()))
print("give back", tolua.releaseownership(world), tolua.takeownership(world))
local v = Vec3:new(1, 2, 3)
print("value", tolua.takeownership(v), tolua.takeownership(Vec3(1, 2, 3)))
world, v = nil, nil
collectgarbage()
collectgarbage()
print("collected", World:GetCurrent(), pcall(pivot.GetPosition, pivot))
LUA
  run
  expect_status 0
  expect_line "take	true	false"
  expect_refused "release after" World
  expect_line "alias	false	false"
  expect_line "give back	true	true"
  expect_line "value	true	false"
  expect_line "collected	nil	false	invalid 'self' in function 'GetPosition'"
  expect_clean
  ;;
takeownership_holders)
  # A texture a material holds and a window a GUI holds outlive the
  # collection of the script's value.
  needs_display
  main_lua <<'LUA'
local texture = Texture:Create(4, 4)
local material = Material:Create()
material:SetTexture(texture)
local window = Window:Create("held", 0, 0, 64, 48, Window.Hidden)
local gui = GUI:Create(window)
print("take", tolua.takeownership(texture), tolua.takeownership(window))
texture, window = nil, nil
collectgarbage()
collectgarbage()
print("held", material:GetTexture(0):GetWidth())
gui:Release()
material:Release()
collectgarbage()
LUA
  run
  expect_status 0
  expect_line "take	true	true"
  expect_line "held	4"
  expect_clean
  ;;
cast)
  # Only along the object's real class chain; anything else is nil. The
  # runtime's setpeer and inherit take only what they can store.
  main_lua <<'LUA'
local world = World:Create()
local pivot = Pivot:Create()
local parent = Pivot:Create()
pivot:SetParent(parent)
local entity = pivot:GetParent()
print("wrong", tolua.cast(Vec3(1, 2, 3), "Window"), tolua.cast(entity, "Model"), tolua.cast(Vec3(1, 2, 3), "iVec4"))
print("call", pcall(function() return tolua.cast(Vec3(1, 2, 3), "Window"):GetWidth() end))
print("right", tolua.type(tolua.cast(entity, "Pivot")), tolua.type(tolua.cast(Vec3(1, 2, 3), "Object")),
  tolua.type(tolua.cast(Vec3(1, 2, 3), "const Vec3")))
pivot:SetUserData(parent)
print("address", tolua.type(tolua.cast(pivot:GetUserData(), "Pivot")), tolua.cast(pivot:GetUserData(), "Vec3"))
print("not an object", tolua.cast(Vec3(1, 2, 3):GetUserData(), "Pivot"), tolua.cast({}, "Pivot"), tolua.cast(1, "Pivot"))
pivot:SetUserData(nil)
print("peer", pcall(tolua.setpeer, Vec3(1, 2, 3), 5))
print("inherit", pcall(tolua.inherit, 5, Vec3(1, 2, 3)))
world:Release()
LUA
  for mode in -sandbox ""; do
    run $mode
    expect_status 0
    expect_line "wrong	nil	nil	nil"
    expect_match "^call	false	.*attempt to index a nil value"
    expect_line "right	Pivot	Vec3	Vec3"
    expect_line "address	Pivot	nil"
    expect_line "not an object	nil	nil	nil"
    expect_match "^peer	false	.*table expected, got number"
    expect_match "^inherit	false	.*table expected, got number"
    expect_clean
  done
  ;;
value_identity)
  # A value the script owns, handed to the engine as a plain object, comes
  # back as that same value (same box, same class), however it returns: an
  # event's extra, an extra assigned to an event, the extra the load hook
  # and the walk hand over. Its death (a release, a collection) clears the
  # event that carried it.
  main_lua <<'LUA'
local v = Vec3(1, 2, 3)
EventQueue:Flush()
EventQueue:Emit(Event.WindowPaint, nil, 0, 0, 0, 0, 0, v)
local e = EventQueue:Wait()
print("emitted", rawequal(e.extra, v), tolua.type(e.extra), e.extra.x)
local m = Mat4()
e.extra = m
e.source = v
print("assigned", rawequal(e.extra, m), tolua.type(e.extra), rawequal(e.source, v))
local world = World:Create()
Pivot:Create()
function Walk(entity, extra) walked = rawequal(extra, v) and tolua.type(extra) end
world:ForEachEntityInAABBDo(AABB(-1, -1, -1, 1, 1, 1), "Walk", v)
print("walked", walked)
local a = AABB(0, 0, 0, 2, 2, 2)
EventQueue:Emit(Event.WindowPaint, nil, 0, 0, 0, 0, 0, a)
print("box", rawequal(EventQueue:Wait().extra, a))
local r = Vec3(4, 5, 6)
EventQueue:Emit(Event.WindowPaint, nil, 0, 0, 0, 0, 0, r)
print("release", r:Release())
print("released", EventQueue:Wait().extra)
EventQueue:Emit(Event.WindowPaint, nil, 0, 0, 0, 0, 0, Vec3(7, 8, 9))
collectgarbage()
collectgarbage()
print("collected", EventQueue:Wait().extra)
print("release m", m:Release())
print("after", e.extra, rawequal(e.source, v))
world:Release()
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "emitted	true	Vec3	1"
    expect_line "assigned	true	Mat4	true"
    expect_line "walked	Vec3"
    expect_line "box	true"
    expect_line "release	0"
    expect_line "released	nil"
    expect_line "collected	nil"
    expect_line "release m	0"
    expect_line "after	nil	true"
    expect_clean
  done
  ;;
script_release)
  # A script that releases its entity in Start while SetScript runs it, a
  # copy's script that releases the copy or the entity copied.
  cat > Scripts/Release.lua <<'LUA'
function Script:Start() print("start release", self.entity:Release()) end
LUA
  cat > Scripts/CopyRelease.lua <<'LUA'
function Script:Start()
  if self.entity == original then return end
  print("copy release", pcall(self.entity.Release, self.entity))
  if original ~= nil then
    print("original release", original:Release())
    original = nil
  end
end
LUA
  main_lua <<'LUA'
local world = World:Create()
local entity = Pivot:Create()
print("set", entity:SetScript("Scripts/Release.lua"))
print("after", pcall(entity.GetPosition, entity))
original = Pivot:Create()
local child = Pivot:Create(original)
child:SetScript("Scripts/CopyRelease.lua", false)
Pivot:Create(original)
original:SetScript("Scripts/CopyRelease.lua", false)
local copy = original:Copy(true, true)
print("copy", copy:CountChildren(), copy:GetChild(0) ~= nil)
copy:Release()
world:Release()
LUA
  run -sandbox
  expect_status 0
  expect_line "start release	1"
  expect_line "set	true	Scripts/Release.lua"
  expect_line "after	false	invalid 'self' in function 'GetPosition'"
  expect_refused "copy release" Pivot
  expect_line "original release	1"
  expect_line "copy	2	true"
  expect_clean
  ;;
script_release_gui)
  # The same for a widget's and a material's script.
  needs_display
  cat > Scripts/Release.lua <<'LUA'
function Script:Start()
  local owner = self.widget or self.material
  print("start release", owner:Release())
end
LUA
  main_lua <<'LUA'
local widget = Widget:Create(0, 0, 10, 10, nil)
print("widget", widget:SetScript("Scripts/Release.lua"))
local material = Material:Create()
print("material", material:SetScript("Scripts/Release.lua"))
print("widget after", pcall(widget.GetText, widget))
print("material after", pcall(material.GetBlendMode, material))
LUA
  run -sandbox
  expect_status 0
  expect_line "widget	true	Scripts/Release.lua"
  expect_line "material	true	Scripts/Release.lua"
  expect_line "widget after	false	invalid 'self' in function 'GetText'"
  expect_line "material after	false	invalid 'self' in function 'GetBlendMode'"
  expect_clean
  ;;
extra_release)
  # A script gives up only the references it took: not a member of an engine
  # object, not the component its entity holds.
  cat > Scripts/Count.lua <<'LUA'
function Script:Count() counted = (counted or 0) + 1 end
LUA
  main_lua <<'LUA'
local world = World:Create()
local pivot = Pivot:Create()
print("member", pcall(pivot.position.Release, pivot.position))
print("position", pivot:GetPosition().x)
pivot:SetScript("Scripts/Count.lua")
local component = pivot:GetComponent("")
print("component", pcall(component.Release, component))
print("script", pivot:GetScript())
print("counted", pivot:AddRef(), pivot:Release(), pivot:Release(), pcall(pivot.GetPosition, pivot))
print("owned", Vec3(1, 2, 3):Release())
world:Release()
LUA
  run -sandbox
  expect_status 0
  expect_refused member Vec3
  expect_line "position	0"
  expect_refused component Component
  expect_match "^script	.*/Scripts/Count\.lua$"
  expect_line "counted	2	1	0	false	invalid 'self' in function 'GetPosition'"
  expect_line "owned	0"
  expect_clean
  ;;
extra_release_gui)
  # The font a context holds and a material's texture survive a script's
  # extra Release.
  needs_display
  mkdir -p Fonts
  cp /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf Fonts/Arial.ttf 2>/dev/null || true
  main_lua <<'LUA'
local window = Window:Create("fonts", 0, 0, 64, 48, Window.Hidden)
local context = Context:Create(window)
local font = Font:Load("Fonts/Arial.ttf", 12) or context:GetFont()
local loaded = font ~= context:GetFont()
context:SetFont(font)
if loaded then font:Release() end
print("font", pcall(font.Release, font))
print("still", context:GetFont() == font, context:GetFont():GetHeight() > 0)
local texture = Texture:Create(4, 4)
local material = Material:Create()
material:SetTexture(texture)
texture:Release()
print("texture", pcall(texture.Release, texture))
print("still", material:GetTexture(0):GetWidth())
material:Release()
context:Release()
window:Release()
LUA
  run -sandbox
  expect_status 0
  expect_refused font Font
  expect_line "still	true	true"
  expect_refused texture Texture
  expect_line "still	4"
  expect_clean
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
echo "passed: $CASE"
