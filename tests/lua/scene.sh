#!/usr/bin/env bash
# Scene scripts run by the real orvane executable: worlds, pivots, entity
# scripts and picking as a game drives them, checked by what it prints and how
# it ends (a sanitizer or leak report ends it with a failing status).
# Usage: scene.sh <orvane executable> <source root> <case>
WORK_TAG=scene
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

case "$CASE" in
script_order)
  # Start on attaching, UpdateWorld once per update, Delete when a script is
  # replaced or the world is cleared; an entity without the script's
  # UpdateWorld is not called.
  cat > Scripts/Logger.lua <<'LUA'
function Script:Start() note(self.entity:GetKeyValue("name"), "Start") end
function Script:UpdateWorld() note(self.entity:GetKeyValue("name"), "UpdateWorld") end
function Script:Delete() note(self.entity:GetKeyValue("name"), "Delete") end
function Script:Release() note(self.entity:GetKeyValue("name"), "Release") end
LUA
  cat > Scripts/Quiet.lua <<'LUA'
function Script:Start() note(self.entity:GetKeyValue("name"), "QuietStart") end
LUA
  main_lua <<'LUA'
events = {}
function note(name, what) events[#events + 1] = name .. "." .. what end
local world = World:Create()
local a = Pivot:Create()
a:SetKeyValue("name", "a")
a:SetScript("Scripts/Logger.lua")
local b = Pivot:Create(a)
b:SetKeyValue("name", "b")
b:SetScript("Scripts/Logger.lua")
world:Update()
b:SetScript("Scripts/Quiet.lua")
world:Update()
world:Clear()
print("order: " .. table.concat(events, ","))
world:Release()
print("current after release:", World:GetCurrent())
print("world after release:", pcall(world.Update, world))
LUA
  run
  expect_status 0
  expect_line "order: a.Start,b.Start,b.UpdateWorld,a.UpdateWorld,b.Delete,b.QuietStart,a.UpdateWorld,a.Delete"
  expect_line "current after release:	nil"
  expect_line "world after release:	false	invalid 'self' in function 'Update'"
  ;;
update_error)
  # The game's own handler shapes the report of a failing UpdateWorld.
  cat > Scripts/Broken.lua <<'LUA'
function Script:UpdateWorld() error("boom in UpdateWorld") end
LUA
  main_lua <<'LUA'
function LuaErrorHandler(message) return "handled: " .. tostring(message) end
local world = World:Create()
Pivot:Create():SetScript("Scripts/Broken.lua")
world:Update()
print("went on after the error")
LUA
  run
  expect_status 1
  expect_match '^Lua Error: handled: \[string "[^"]*(Broken\.lua|\.\.\.)"\]:1: boom in UpdateWorld'
  expect_no_match "went on after the error"
  ;;
animation_edges)
  # Blend times at the ends of the number range: the blend's end is held to
  # what the game clock's int holds, and the entity animates on.
  main_lua <<'LUA'
local world = World:Create()
local e = Pivot:Create()
for _ = 1, 3 do Time:Step(60) world:Update() end
print("clock runs", Time:GetCurrent() > 0)
e:PlayAnimation(0, 1, 1e30)
e:PlayAnimation(0, 2, -1e30)
e:PlayAnimation(0, 3, 2147483647, 1)
for _ = 1, 3 do Time:Step(60) world:Update() end
e:StopAnimation()
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "clock runs	true"
    expect_line "finished"
    expect_no_match "runtime error|Sanitizer"
  done
  ;;
clear_held)
  # Scripts keep their values after World:Clear; the entities are gone and
  # any later use of them is refused, not a use of freed memory. A script may
  # clear the world while its own entity is being started or updated.
  cat > Scripts/Clearing.lua <<'LUA'
function Script:Start() if self.entity:GetKeyValue("when") == "start" then World:GetCurrent():Clear() end end
function Script:UpdateWorld() World:GetCurrent():Clear() end
LUA
  main_lua <<'LUA'
local world = World:Create()
local root = Pivot:Create()
local kid = Pivot:Create(root)
root:AddRef()
held = {root, kid}
world:Clear()
print("entities left:", world:CountEntities())
for i, entity in ipairs(held) do
  print(i, pcall(function() return entity:GetClassName() end))
  print(i, pcall(function() return entity:GetPosition() end))
end
collectgarbage()
collectgarbage()
local again = Pivot:Create()
print("new pivot:", again:GetClassName(), world:CountEntities())
local starter = Pivot:Create()
starter:SetKeyValue("when", "start")
starter:SetScript("Scripts/Clearing.lua")
print("cleared in Start:", world:CountEntities(), pcall(function() return starter:GetClassName() end))
local updaters = {Pivot:Create(), Pivot:Create()}
for _, entity in ipairs(updaters) do entity:SetScript("Scripts/Clearing.lua") end
world:Update()
print("cleared in UpdateWorld:", world:CountEntities(), pcall(function() return updaters[2]:GetClassName() end))
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "entities left:	0"
  expect_line "1	false	invalid 'self' in function 'GetClassName'"
  expect_line "2	false	invalid 'self' in function 'GetClassName'"
  expect_line "1	false	invalid 'self' in function 'GetPosition'"
  expect_line "new pivot:	Pivot	1"
  expect_line "cleared in Start:	0	false	invalid 'self' in function 'GetClassName'"
  expect_line "cleared in UpdateWorld:	0	false	invalid 'self' in function 'GetClassName'"
  expect_line "finished"
  ;;
pivot_hierarchy)
  # Build a hierarchy of pivots, move and turn it, pick it, clear the world.
  main_lua <<'LUA'
-- Rounded to thousandths, with no sign on a zero.
local function r(x) return math.floor(x * 1000 + 0.5) / 1000 + 0 end
local function show(label, v) print(string.format("%s %.3f %.3f %.3f", label, r(v.x), r(v.y), r(v.z))) end
-- Values the script made are collected before the end, so the run ends
-- with nothing of the scene left on the heap.
do
  local world = World:Create()
  local root = Pivot:Create()
  local arm = Pivot:Create(root)
  local hand = Pivot:Create(arm)
  arm:SetPosition(0, 0, 2)
  hand:SetPosition(0, 0, 1)
  root:Move(10, 0, 0)
  root:Turn(0, 90, 0)
  show("hand", hand:GetPosition(true))
  show("hand local", hand:GetPosition())
  print("children", root:CountChildren(), arm:CountChildren(), arm:GetChild(0) == hand, hand:GetParent() == arm)
  hand:SetPickMode(Entity.SpherePick)
  local p = hand:GetPosition(true)
  local info = PickInfo()
  print("pick", world:Pick(p.x, p.y + 10, p.z, p.x, p.y - 10, p.z, info, 0, true))
  print("picked hand", info.entity == hand)
  show("hit", info.position)
  local miss = PickInfo()
  print("pick beside", world:Pick(Vec3(p.x + 3, 10, p.z), Vec3(p.x + 3, -10, p.z), miss), miss.entity)
  root:Turn(0, -90, 0)
  show("hand back", hand:GetPosition(true))
  world:Clear()
  print("after clear", world:CountEntities(), pcall(function() return hand:GetPosition() end))
  print("record after clear", info.entity)
end
collectgarbage()
collectgarbage()
World:GetCurrent():Release()
print("done", World:GetCurrent())
LUA
  run
  expect_status 0
  expect_line "hand 13.000 0.000 0.000"
  expect_line "hand local 0.000 0.000 1.000"
  expect_line "children	1	1	true	true"
  expect_line "pick	true"
  expect_line "picked hand	true"
  expect_line "hit 13.000 0.500 0.000"
  expect_line "pick beside	false	nil"
  expect_line "hand back 10.000 0.000 3.000"
  expect_line "after clear	0	false	invalid 'self' in function 'GetPosition'"
  expect_line "record after clear	nil"
  expect_line "done	nil"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
moves_keep_boxes)
  # Entities moved by parenting or an unlock are picked where they are;
  # a copy of a child stays where it was made at its first turn.
  main_lua <<'LUA'
local function r(x) return math.floor(x * 1000 + 0.5) / 1000 + 0 end
do
  local world = World:Create()
  local parent = Pivot:Create()
  parent:SetPosition(300, 0, 0)
  local e = Pivot:Create()
  e:SetPickMode(Entity.SpherePick)
  e:SetPosition(5, 0, 0)
  e.parent = parent
  local box = e:GetAABB()
  print("parented box", r(box.min.x), r(box.max.x))
  local info = PickInfo()
  print("pick", world:Pick(305, 10, 0, 305, -10, 0, info, 0, true), info.entity == e)
  parent:LockMatrix()
  parent:SetPosition(-50, 0, 0)
  parent:UnlockMatrix(2)
  print("unlocked box", r(e:GetAABB().min.x), r(parent:GetAABB(Entity.RecursiveAABB).max.x))
  parent:SetScale(2)
  local child = Pivot:Create(parent)
  child:SetPosition(1, 0, 0)
  local copy = child:Copy(false, false)
  copy:Turn(0, 90, 0)
  print("copy", r(copy:GetPosition(true).x), r(copy:GetScale(true).x))
  world:Release()
end
collectgarbage()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "parented box	304.5	305.5"
    expect_line "pick	true	true"
    expect_line "unlocked box	-45.5	-44.5"
    expect_line "copy	-48	2"
    expect_line "finished"
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  done
  ;;
copy_workshop_script)
  # A copy of an entity whose script came with a Workshop id keeps that
  # script's class: the file runs once, releasing the copy leaves the class
  # to the original, and a later entity attaches the same script.
  cat > Scripts/W.lua <<'LUA'
chunkruns = (chunkruns or 0) + 1
function Script:Cleanup() print("cleanup W") end
LUA
  main_lua <<'LUA'
local world = World:Create()
local e = Pivot:Create()
print("attached", (e:SetScript("Scripts/W.lua", true, 123)))
local copy = e:Copy()
print("copy", chunkruns, copy:GetScript() == e:GetScript())
copy:Release()
copy = nil
collectgarbage()
collectgarbage()
print("class after release", W ~= nil)
local f = Pivot:Create()
print("later attach", f:SetScript("Scripts/W.lua", true, 123), chunkruns)
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "attached	true"
  expect_line "copy	1	true"
  expect_line "class after release	true"
  expect_line "later attach	true	1"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Error:"
  ;;
copy_uncopyable)
  # Children whose class makes no copy (listeners, joints, terrains,
  # vegetation layers) are left out of a copy or an instance of their
  # parent; the rest is copied. Terrains need the graphics driver.
  skip_without_display
  copy_starter_shaders
  main_lua <<'LUA'
local window = Window:Create("copies", 0, 0, 64, 48)
local context = Context:Create(window)
local world = World:Create()
local p = Pivot:Create()
p:SetKeyValue("name", "parent")
Listener:Create(p)
local kept = Pivot:Create(p)
kept:SetKeyValue("name", "kept")
Listener:Create(kept)
local terrain = Terrain:Create(64)
terrain:AddVegetationLayer():SetParent(p)
terrain:SetParent(p)
local body = Pivot:Create()
body:SetMass(1)
Joint:Ball(0, 0, 0, body):SetParent(p)
print("source", p:CountChildren(), kept:CountChildren())
for _, how in ipairs({"Copy", "Instance"}) do
  local copy = p[how](p)
  print(how, copy:CountChildren(), (copy:GetChild(0):GetKeyValue("name")), copy:GetChild(0):CountChildren())
  copy:Release()
end
world:Release()
context:Release()
window:Release()
print("finished")
LUA
  for mode in "" "-sandbox"; do
    run $mode
    expect_status 0
    expect_line "source	5	1"
    expect_line "Copy	1	kept	0"
    expect_line "Instance	1	kept	0"
    expect_line "finished"
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  done
  ;;
copy_script_properties)
  # A copy of a hierarchy owns its script properties: an entity property
  # naming a part of the copied tree names the copy's part (already in
  # Start), one naming an entity outside stays, and vectors are copied by
  # value.
  cat > Scripts/Door.lua <<'LUA'
Script.target = nil --entity Target
Script.other = nil --entity Other
Script.tint = nil --color Tint
Script.offset = nil --vec3 Offset
Script.size = nil --vec2 Size
function Script:Start()
  local e = self.entity
  local top = e
  while top:GetParent() ~= nil do top = top:GetParent() end
  local hinge = e:FindChild("hinge")
  local own = self.target == (hinge or top)
  starts[#starts + 1] = e:GetKeyValue("name") .. (own and " own" or " foreign")
end
LUA
  main_lua <<'LUA'
starts = {}
local world = World:Create()
local outside = Pivot:Create()
local door = Pivot:Create()
door:SetKeyValue("name", "door")
local hinge = Pivot:Create(door)
hinge:SetKeyValue("name", "hinge")
local knob = Pivot:Create(hinge)
knob:SetKeyValue("name", "knob")
door:SetScript("Scripts/Door.lua", false)
door.script.target = hinge
door.script.other = outside
door.script.tint = Vec4(1, 0.5, 0, 1)
door.script.offset = Vec3(1, 2, 3)
door.script.size = Vec2(4, 5)
knob:SetScript("Scripts/Door.lua", false)
knob.script.target = door
for _, how in ipairs({"Copy", "Instance"}) do
  starts = {}
  local a = door[how](door)
  local b = door[how](door)
  print(how, "starts", table.concat(starts, ","))
  print(how, "parts", a.script.target == a:FindChild("hinge"), b.script.target == b:FindChild("hinge"),
    a:FindChild("knob").script.target == a, a.script.other == outside)
  a.script.tint.x = 0.25
  a.script.offset.y = 7
  a.script.size.x = 9
  print(how, "values", b.script.tint.x, door.script.tint.x, b.script.offset.y, door.script.offset.y,
    b.script.size.x, door.script.size.x)
  local shallow = door[how](door, false)
  print(how, "alone", shallow.script.target == hinge, shallow:CountChildren())
  a:Release()
  b:Release()
  shallow:Release()
end
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "Copy	starts	knob own,door own,knob own,door own"
  expect_line "Copy	parts	true	true	true	true"
  expect_line "Copy	values	1	1	2	2	4	4"
  expect_line "Copy	alone	true	0"
  expect_line "Instance	starts	knob own,door own,knob own,door own"
  expect_line "Instance	parts	true	true	true	true"
  expect_line "Instance	values	1	1	2	2	4	4"
  expect_line "Instance	alone	true	0"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
skybox_extension)
  # A world's sky loads only from a path whose extension is exactly "tex" or
  # "mat": the same texture under an upper-case extension is not loaded.
  skip_without_display
  main_lua <<'LUA'
local function int(v)
  return string.char(v % 256, math.floor(v / 256) % 256, math.floor(v / 65536) % 256, math.floor(v / 16777216) % 256)
end
-- A 4x4 RGBA texture with its full chain of three levels.
local function writetex(path)
  local parts = {"TEX\0", int(1), int(1), int(2), int(4), int(4), int(1), int(0), int(0), int(0), int(0), int(0), int(3)}
  for _, side in ipairs({4, 2, 1}) do
    parts[#parts + 1] = int(side) .. int(side) .. int(side * side * 4) .. string.rep("\200", side * side * 4)
  end
  local f = io.open(path, "wb")
  f:write(table.concat(parts))
  f:close()
end
-- The sandbox has no io: its run reads the files the plain run wrote.
if io ~= nil then
  writetex("sky.tex")
  writetex("SKY.TEX")
end
local world = World:Create()
print("upper", world:SetSkybox("SKY.TEX"), world:GetSkybox())
print("lower", world:SetSkybox("sky.tex"), world:GetSkybox() ~= nil)
print("upper again", world:SetSkybox("SKY.TEX"), world:GetSkybox():GetPath():match("[^/]*$"))
-- nil is an empty path: it loads nothing and leaves the sky as it was.
local sky = world:GetSkybox()
print("nil", world:SetSkybox(nil))
print("kept", world:GetSkybox() == sky)
-- The world's release lets go of the texture, which only the sky held.
world:Release()
print("texture", pcall(function() return sky:GetRefCount() end))
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "upper	false	nil"
    expect_line "lower	true	true"
    expect_line "upper again	false	sky.tex"
    expect_line "nil	false	"
    expect_line "kept	true"
    expect_line "texture	false	invalid 'self' in function 'GetRefCount'"
    expect_no_match 'Loading texture ".*SKY\.TEX"'
    expect_line "finished"
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  done
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
echo "passed: $CASE"
