#!/usr/bin/env bash
# What a script hands the script API that the engine's classes must never see
# as it stands: index and slot numbers outside what an object holds, the
# runtime's own entries in the class tables, numbers no int can hold. Each
# case runs the real orvane executable (some also under -sandbox) and expects
# script errors the script catches, the game going on, and no sanitizer
# report.
# Usage: bindings.sh <orvane executable> <source root> <case>
WORK_TAG=bindings
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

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
  print("event", tolua.type(value), pcall(getmetatable(value).__gc, value))
end
print("after event", pcall(values[1].Length, values[1]))
print("proxy event", pcall(Vec3.__gc, newproxy(true)))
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
*)
  fail "unknown case"
  ;;
esac
echo "ok ($CASE)"
