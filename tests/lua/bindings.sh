#!/usr/bin/env bash
# What a script hands the script API that the engine's classes must never see
# as it stands: index and slot numbers outside what an object holds, the
# runtime's own entries in the class tables, numbers no int can hold. Each
# case runs the real orvane executable (some also under -sandbox) and expects
# script errors the script catches, the game going on, and no sanitizer
# report.
# Usage: bindings.sh <orvane executable> <source root> <case> <map writer>
WORK_TAG=bindings
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
WRITER="${4:-}"

skip_without_display
cp -r "$SOURCE_ROOT/starter/Shaders" "$SOURCE_ROOT/starter/Materials" .
expect_clean() { expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic"; }

case "$CASE" in
script_indexes)
  # Every index or slot a script passes is checked before the engine's own
  # check, which ends the game (or ignores the call) for its own callers.
  # Brushes have no script constructor; their faces are checked in the
  # bindings' brush test.
  main_lua <<'LUA'
local window = Window:Create("indexes", 0, 0, 64, 48, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
local pivot = Pivot:Create()
local box = Model:Box()
local material = Material:Create()
local gui = GUI:Create(context)
local base = gui:GetBase()
local cases = {
  {"child past the end", function() return pivot:GetChild(5) end},
  {"child below zero", function() return pivot:GetChild(-1) end},
  {"surface past the end", function() return box:GetSurface(1) end},
  {"surface below zero", function() return box:GetSurface(-1) end},
  {"material texture", function() return material:GetTexture(40) end},
  {"material set texture", function() return material:SetTexture(nil, 32) end},
  {"material texture path", function() return material:SetTexture("rock.tex", -1) end},
  {"animation sequence", function() return pivot:RemoveAnimationSequence(-1) end},
  {"select item", function() return base:SelectItem(0) end},
  {"item text", function() return base:GetItemText(3) end},
  {"item image", function() return base:GetItemImage(0) end},
  {"set item image", function() return base:SetItemImage(-2, nil) end},
  {"widget child", function() return base:GetChild(0) end},
  {"entity color", function() return pivot:GetColor(7) end},
  {"entity set color", function() return pivot:SetColor(Vec4(1), 7) end},
  {"entity set color numbers", function() return pivot:SetColor(1, 1, 1, 1, -1) end},
  {"entity intensity", function() return pivot:GetIntensity(3) end},
  {"entity set intensity", function() return pivot:SetIntensity(1, 5) end},
  {"context color", function() return context:GetColor(2) end},
  {"lua index", function() return Interpreter:ToString(99) end},
  {"context color texture", function() return context:SetColorTexture(nil) end},
  {"context depth texture", function() return context:SetDepthTexture(nil) end},
}
for _, case in ipairs(cases) do print(case[1], pcall(case[2])) end
-- Within range the calls answer as they always have.
pivot:SetColor(0.5, 0.25, 1, 1, 3)
print("in range", box:GetSurface(0) ~= nil, pivot:GetColor(3).x, material:GetTexture(31), pcall(base.SelectItem, base, -1))
material:Release()
print("the game goes on")
LUA
  run
  expect_status 0
  for line in "child past the end	false	Child index 5 is out of range." \
    "child below zero	false	Child index -1 is out of range." \
    "surface past the end	false	Surface index 1 is out of range." \
    "surface below zero	false	Surface index -1 is out of range." \
    "material texture	false	Texture index 40 is out of range." \
    "material set texture	false	Texture index 32 is out of range." \
    "material texture path	false	Texture index -1 is out of range." \
    "animation sequence	false	Animation sequence -1 is out of range." \
    "select item	false	Item index 0 is out of range." \
    "item text	false	Item index 3 is out of range." \
    "item image	false	Item index 0 is out of range." \
    "set item image	false	Item index -2 is out of range." \
    "widget child	false	Child index 0 is out of range." \
    "entity color	false	Color index 7 is out of range." \
    "entity set color	false	Color index 7 is out of range." \
    "entity set color numbers	false	Color index -1 is out of range." \
    "entity intensity	false	Intensity index 3 is out of range." \
    "entity set intensity	false	Intensity index 5 is out of range." \
    "context color	false	Color index 2 is out of range." \
    "lua index	false	Stack index 99 is out of range." \
    "context color texture	false	Can't call SetColor() for a graphics context" \
    "context depth texture	false	Can't call SetDepth() for a graphics context" \
    "in range	true	0.5	nil	true" \
    "the game goes on"; do
    expect_line "$line"
  done
  expect_no_match "^Error: Can't call"
  expect_clean
  ;;
hidden_fields)
  # Class tables are scripts' globals; what the binding runtime keeps there
  # (box tables, collectors, the collection event, variable accessors) must
  # not let a script end or reach memory it does not own.
  main_lua <<'LUA'
local window = Window:Create("hidden", 0, 0, 64, 48, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
local found = {}
for _, class in ipairs({"Object", "Entity", "Pivot", "Vec3", "Mat4", "Quat", "AABB", "Plane"}) do
  for _, key in ipairs({".collector", "tolua_ubox"}) do
    local value = _G[class][key]
    if type(value) == "function" or type(value) == "table" then found[#found + 1] = class .. key end
  end
end
print("reachable", #found, table.concat(found, " "))
-- The collection event, called on values the script still holds: each is
-- then gone from its box, as after its last Release.
local values = {Vec3(1, 2, 3), Mat4(), Quat(), AABB(), Plane(0, 1, 0, 0)}
for _, value in ipairs(values) do
  print("event", tolua.type(value), pcall(value.__gc, value))
end
print("after event", pcall(values[1].Length, values[1]))
-- The sandbox makes no userdata of the script's own.
print("proxy event", newproxy == nil or pcall(Vec3.__gc, newproxy(true)))
local pivot = Pivot:Create()
print("entity event", pcall(Entity.__gc, pivot))
-- Variable accessors take only an object of their class.
local v = Vec3(1, 2, 3)
v:SetUserData(v)
local get, set = rawget(Vec3, ".get"), rawget(Vec3, ".set")
print("set other", pcall(set.x, Pivot:Create(), 5))
print("get other", pcall(get.x, Mat4()))
print("set address", pcall(set.y, v:GetUserData(), 5))
print("get table instance", pcall(get.x, {[".c_instance"] = v:GetUserData()}))
print("get class table", pcall(get.z, Vec3))
print("values kept", v.x, v.y, v.z)
-- An array's elements outlive nothing: the object's box is checked each time.
local light = DirectionalLight:Create()
local ranges = light.shadowstagerange
print("array", ranges[0] > 0)
print("array kept", rawequal(light.shadowstagerange, ranges), rawequal(light.shadowstagerange, light.shadowstagerange))
light:Release()
print("released array", pcall(function() return ranges[0] end))
print("forged array", pcall(getmetatable(ranges).__index, {[".self"] = v:GetUserData()}, 0))
-- Outside the sandbox the registry is the script's too; its collectors act
-- only for the engine's collection event.
if debug.getregistry ~= nil then
  local w = Vec3(4, 5, 6)
  local called = 0
  for _, collector in pairs(debug.getregistry().orvane_collectors or {}) do
    collector(w)
    called = called + 1
  end
  print("registry collectors", called > 0, w.x, w.y, w.z)
end
collectgarbage()
collectgarbage()
print("the game goes on")
LUA
  for mode in -sandbox ""; do
    # shellcheck disable=SC2086
    run $mode
    expect_status 0
    expect_line "reachable	0	"
    for type in Vec3 Mat4 Quat AABB Plane; do expect_line "event	$type	true"; done
    expect_line "after event	false	invalid 'self' in function 'Length'"
    expect_line "proxy event	true"
    expect_line "entity event	true"
    expect_line "set other	false	invalid 'self' in accessing variable 'x'"
    expect_line "get other	false	invalid 'self' in accessing variable 'x'"
    expect_line "set address	false	invalid 'self' in accessing variable 'y'"
    expect_line "get table instance	false	invalid 'self' in accessing variable 'x'"
    expect_line "get class table	false	invalid 'self' in accessing variable 'z'"
    expect_line "values kept	1	2	3"
    expect_line "array	true"
    expect_line "array kept	true	true"
    expect_line "released array	false	invalid 'self' in accessing variable 'shadowstagerange'"
    expect_line "forged array	false	invalid 'self' in accessing variable 'shadowstagerange'"
    expect_line "the game goes on"
    expect_clean
  done
  expect_line "registry collectors	true	4	5	6"
  ;;
float_arguments)
  # Numbers no int holds (NaN, 1e300) reach the hand-written calls as they
  # reach the generated ones: through the glue's checked conversion (NaN is
  # 0, the rest held to int's range), never a plain cast.
  main_lua <<'LUA'
local window = Window:Create("floats", 0, 0, 64, 48, Window.Hidden)
local context = Context:Create(window)
local texture = Texture:Create(4, 4)
local nan, huge = 0 / 0, 1e300
local function show(x) return x ~= x and "nan" or tostring(x) end
for _, a in ipairs({{nan, 0, 0}, {0, nan, 0}, {0, 0, nan}, {huge, 0, 0}, {-huge, 0, 0}, {0, 0, huge}}) do
  local pixels = texture:GetPixels("", a[1], a[2], a[3])
  print("pixels", show(a[1]), show(a[2]), show(a[3]), pixels and #pixels or "nil")
end
for _, samples in ipairs({huge, nan}) do
  local other = Window:Create("samples", 0, 0, 64, 48, Window.Hidden)
  local made = Context:Create(other, samples)
  print("context", show(samples), made ~= nil)
  Context:SetCurrent(context)
  if made ~= nil then made:Release() end
  other:Release()
end
local world = World:Create()
local floor = Pivot:Create()
local shape = Shape:Box(0, 0, 0, 0, 0, 0, 20, 1, 20)
floor:SetShape(shape)
shape:Release()
floor:SetPosition(0, -0.5, 0)
floor:SetCollisionType(Collision.Scene)
floor:SetNavigationMode(true)
print("navigation", world:BuildNavMesh(nan, 1), world:BuildNavMesh(huge, 1))
print("the game goes on")
LUA
  run
  expect_status 0
  expect_line "pixels	nan	0	0	64"
  expect_line "pixels	0	nan	0	64"
  expect_line "pixels	0	0	nan	64"
  expect_line "pixels	1e+300	0	0	nil"
  expect_line "pixels	-1e+300	0	0	nil"
  expect_line "pixels	0	0	1e+300	nil"
  expect_match "^context	1e\+300	(true|false)$"
  expect_match "^context	nan	true$"
  expect_match "^navigation	(true|false)	(true|false)$"
  expect_line "the game goes on"
  expect_clean
  ;;
number_conversions)
  # Numbers no whole-number type holds, where the glue or the engine once
  # converted them with a plain cast or added saturated ints: Workshop ids,
  # the int fields bound as floats, the shadow stages' index, the mouse,
  # font sizes, widget edges and slider ranges.
  main_lua <<'LUA'
local window = Window:Create("numbers", 0, 0, 64, 48, Window.Hidden)
local context = Context:Create(window)
local gui = GUI:Create(context)
local base = gui:GetBase()
local nan = 0 / 0
print("file type", FileSystem:GetFileType("Scripts/Main.lua", -1), FileSystem:GetFileType("Scripts/Main.lua", nan),
  FileSystem:GetFileType("Scripts/Main.lua", 1e300))
print("font", Font:Load("Fonts/none.ttf", 12, 1, 0, 0, -1), Font:Load("Fonts/none.ttf", 12, 1, 0, 0, 1e300))
print("sound", Sound:Load("Sound/none.wav", 0, -1), Sound:Load("Sound/none.wav", 0, nan))
print("execute", Interpreter:ExecuteFile("Scripts/none.lua", -1), Interpreter:ExecuteFile("Scripts/none.lua", -1e300))
local a, b, c = iVec2(0, 0), iVec2(0, 0), iVec2(0, 0)
a.x = nan
a.y = 1e300
b.width = -1e300
c.r = 2.9999999
print("ivec2", a.x, a.y, b.width, c.r)
local padding = base:GetPadding()
padding.z = 1e300
padding.w = nan
padding.x = -1e300
print("ivec4", padding.z, padding.w, padding.x)
local light = DirectionalLight:Create()
print("stage huge", pcall(function() return light.shadowstagerange[1e300] end))
print("stage below", pcall(function() return light.shadowstagerange[-1e300] end))
print("stage set huge", pcall(function() light.shadowstagerange[1e300] = 1 end))
print("stage nan", light.shadowstagerange[nan] == light.shadowstagerange[0])
window:SetMousePosition(nan, 1e300, 0)
window:SetMousePosition(-1e300, nan, nan)
-- Far places with a small size: the window's edges go past int's range.
window:SetLayout(1e300, 1e300, 64, 48)
window:SetLayout(-1e300, -1e300, 64, 48)
context:SetColor(1, 1, 1)
context:DrawText("far", 1e300, 1e300, 1e300, 1e300)
context:DrawText("far", -1e300, -1e300, 1e300, 1e300, Text.Center + Text.VCenter)
print("font size", base:SetFont("Fonts/none.ttf", 1e300), base:SetFont("Fonts/none.ttf", nan))
local far = Widget:Create(1e300, -1e300, 1e300, 1e300, base)
far:SetAlignment(1, 1, 1, 1)
print("far widget", far:GetPosition(true).x, far:GetSize(true).x, gui:GetWidgetAtPoint(-2147483648, 2147483647) ~= nil)
gui:Redraw(0, 0, 64, 48)
local slider = Widget:Slider(0, 0, 40, 10, base)
slider:SetRange(-2147483647, 2147483647)
slider:SetSliderValue(2147483647)
print("slider", slider:GetRange().x, slider:GetRange().y, slider:GetSliderValue())
slider:SetRange(2147483647, -2147483648)
slider:SetSliderValue(-1)
print("slider reversed", slider:GetSliderValue())
light:Release()
print("the game goes on")
LUA
  for mode in -sandbox ""; do
    # shellcheck disable=SC2086
    run $mode
    expect_status 0
    for line in "file type	0	1	1	Scripts/Main.lua" "font	nil	nil	Fonts/none.ttf" "sound	nil	nil	Sound/none.wav" \
      "execute	false	false	Scripts/none.lua" \
      "ivec2	0	2147483647	-2147483648	3" "ivec4	2147483647	0	-2147483648" \
      "stage nan	true" \
      "font size	false	false	Fonts/none.ttf" "slider	-2147483647	2147483647	2147483647" "the game goes on"; do
      expect_line "$line"
    done
    for name in huge below "set huge"; do expect_match "^stage $name	false	.*: array indexing out of range\.$"; done
    expect_match "^far widget	-?[0-9]+	-?[0-9]+	(true|false)$"
    expect_match "^slider reversed	-?[0-9]+$"
    expect_clean
  done
  ;;
number_sweep)
  # Every bound call that takes a number, given the numbers no whole-number
  # type holds; the argument types come from the package files.
  fail_details() { echo "---- last calls ----"; grep "^sweep" "$OUTPUT" | tail -5; }
  {
    echo "local PACKAGES = [==["
    cat "$SOURCE_ROOT"/bindings/*.pkg
    echo "]==]"
    cat "$SOURCE_ROOT/tests/lua/bindingsweep.lua"
  } | main_lua
  mkdir -p Maps
  "$WRITER" Maps/brushes.map sliver || fail "writer"
  # The conversions are the glue's own, sandbox or not; outside it more of
  # the calls (files, streams) reach the engine.
  run
  expect_status 0
  expect_line "undeclared	0	"
  expect_line "sweep calls	true"
  expect_line "the sweep is done"
  # Every declaration that takes a number was called, or is skipped with
  # its reason.
  for what in "no object for" "not bound" "skips without a declaration or reason" "not swept"; do
    expect_line "$what	0	"
  done
  expect_clean
  ;;
table_instances)
  # A table stands for its ".c_instance" in every argument check; a value
  # released inside one is refused as a released bare value is.
  main_lua <<'LUA'
local world = World:Create()
local e = Pivot:Create()
local v = Vec3(1, 2, 3)
local kept = Vec3(4, 5, 6)
e:SetPosition({[".c_instance"] = kept})
print("live", e:GetPosition().x)
v:Release()
print("bare", pcall(e.SetPosition, e, v))
print("table", pcall(e.SetPosition, e, {[".c_instance"] = v}))
local lookup = setmetatable({}, {__index = function(_, key) if key == ".c_instance" then return v end end})
print("looked up", pcall(e.SetPosition, e, lookup))
local m = Mat4()
m:Release()
print("matrix", pcall(e.SetMatrix, e, {[".c_instance"] = m}))
print("position", e:GetPosition().x)
print("the game goes on")
LUA
  for mode in -sandbox ""; do
    # shellcheck disable=SC2086
    run $mode
    expect_status 0
    expect_line "live	4"
    expect_match "^bare	false	.*SetPosition"
    expect_match "^table	false	.*SetPosition"
    expect_match "^looked up	false	.*SetPosition"
    expect_match "^matrix	false	.*SetMatrix"
    expect_line "position	4"
    expect_line "the game goes on"
    expect_clean
  done
  ;;
table_lookups)
  # A table whose ".c_instance" only its __index gives is refused, and the
  # lookup never runs: run inside the checks it would release an argument
  # already checked, or the object whose field is being set.
  main_lua <<'LUA'
local world = World:Create()
local lookups = 0
local function lookup(value, victim)
  return setmetatable({}, {__index = function(_, key)
    if key ~= ".c_instance" then return nil end
    lookups = lookups + 1
    victim:Release()
    return value
  end})
end
local function report(name, ok, message)
  print(name, ok, (tostring(message):find("error in function", 1, true) or
    tostring(message):find("invalid type in variable assignment", 1, true)) ~= nil)
end
local a = Vec3(1, 2, 3)
local plane = Plane(0, 1, 0, 0)
report("plane line", pcall(plane.IntersectsLine, plane, a, lookup(Vec3(0, -1, 0), a), Vec3(0)))
local v = Vec3(1, 2, 3)
report("box", pcall(AABB, v, lookup(Vec3(4, 5, 6), v)))
local from = Vec3(0, 5, 0)
report("pick", pcall(world.Pick, world, from, lookup(Vec3(0, -5, 0), from), PickInfo()))
local point = Vec3(1, 0, 0)
report("transform", pcall(Transform.Point, Transform, point, Mat4(), lookup(Mat4(), point)))
local e = Pivot:Create()
report("entity field", pcall(function() e.position = lookup(Vec3(7, 8, 9), e) end))
local info = PickInfo:new()
report("pick field", pcall(function() info.position = lookup(Vec3(7, 8, 9), info) end))
print("lookups", lookups)
print("entity", e:GetPosition().x, info.position.x)
e:Release()
info:Release()
world:Release()
print("the game goes on")
LUA
  for mode in -sandbox ""; do
    # shellcheck disable=SC2086
    run $mode
    expect_status 0
    for name in "plane line" box pick transform "entity field" "pick field"; do
      expect_line "$name	false	true"
    done
    expect_line "lookups	0"
    expect_line "entity	0	0"
    expect_line "the game goes on"
    expect_clean
  done
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "ok ($CASE)"
