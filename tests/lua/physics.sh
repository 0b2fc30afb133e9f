#!/usr/bin/env bash
# Physics scripts run by the real orvane executable: bodies, shapes, the fixed
# step on the game clock, collisions, triggers, "Overlap" and picks, checked by
# what the game prints and how it ends (a sanitizer or leak report ends it
# with a failing status).
# Usage: physics.sh <orvane executable> <source root> <case>
WORK_TAG=physics
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
needs_display() { [ -n "${DISPLAY:-}" ] || { echo "skipped ($CASE): no X display"; exit 77; }; }

# Shared by the cases: a floor and the loop that steps the world on the real
# game clock until a condition holds or the time runs out.
cat > Scripts/Scene.lua <<'LUA'
function MakeFloor()
  local floor = Pivot:Create()
  local shape = Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 40)
  floor:SetShape(shape)
  shape:Release()
  floor:SetPosition(0, -0.5, 0)
  floor:SetCollisionType(Collision.Scene)
  floor:SetKeyValue("name", "floor")
  return floor
end

function MakeBox(x, y, z, name)
  local box = Pivot:Create()
  local shape = Shape:Box()
  box:SetShape(shape)
  shape:Release()
  box:SetPosition(x, y, z)
  box:SetMass(1)
  box:SetCollisionType(Collision.Prop)
  box:SetKeyValue("name", name or "box")
  return box
end

function StepUntil(world, done, seconds)
  local start = Time:Millisecs()
  Time:Update()
  while Time:Millisecs() - start < seconds * 1000 do
    Time:Update()
    world:Update()
    if done() then return true end
  end
  return false
end
LUA

case "$CASE" in
falling_boxes)
  # A floor and 100 boxes: every box lands, nobody ends below the floor, the
  # watched box reports its collision with the floor, and all come to rest.
  cat > Scripts/Watch.lua <<'LUA'
function Script:Collision(other, position, normal, speed)
  if hit == nil then
    hit = {other = other:GetKeyValue("name"), position = position, normal = normal, speed = speed}
  end
  hits = (hits or 0) + 1
end
LUA
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
local floor = MakeFloor()
local boxes = {}
for i = 0, 99 do
  boxes[#boxes + 1] = MakeBox((i % 10) * 1.6 - 8, 1 + (i % 7) * 0.5, math.floor(i / 10) * 1.6 - 8)
end
boxes[1]:SetScript("Scripts/Watch.lua")
local asleep = StepUntil(world, function()
  for _, box in ipairs(boxes) do if box:Active() then return false end end
  return true
end, 20)
local lowest = 100
for _, box in ipairs(boxes) do lowest = math.min(lowest, box:GetPosition(true).y) end
print("all asleep", asleep)
print("none below the floor", lowest > 0.45, lowest < 0.55)
print("collision with", hit and hit.other)
print("contact on the floor", hit and math.abs(hit.position.y) < 0.05)
-- Both entities of a contact get the same normal: up or down.
print("normal vertical", hit and math.abs(hit.normal.y) > 0.9)
print("speed", hit and hit.speed > 1)
print("mass and elasticity", boxes[1]:GetMass(), string.format("%.2f", boxes[1]:GetElasticity()))
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "all asleep	true"
  expect_line "none below the floor	true	true"
  expect_line "collision with	floor"
  expect_line "contact on the floor	true"
  expect_line "normal vertical	true"
  expect_line "speed	true"
  expect_line "mass and elasticity	1	0.40"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
trigger_overlap)
  # A trigger zone lets a character-typed box through and reports it; a box
  # whose "Overlap" answers 0 falls through the floor.
  cat > Scripts/Sensor.lua <<'LUA'
function Script:Collision(other, position, normal, speed)
  sensed = other:GetKeyValue("name")
  sensedat = {position.x, position.y, position.z, normal.x, normal.y, normal.z, speed}
end
LUA
  cat > Scripts/Ghost.lua <<'LUA'
function Script:Overlap(other) asked = (asked or 0) + 1 return 0 end
LUA
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
local floor = MakeFloor()
local zone = Pivot:Create()
local shape = Shape:Box(0, 0, 0, 0, 0, 0, 4, 1, 4)
zone:SetShape(shape)
shape:Release()
zone:SetPosition(0, 3, 0)
zone:SetCollisionType(Collision.Trigger)
zone:SetScript("Scripts/Sensor.lua")
local walker = MakeBox(0, 5, 0, "walker")
walker:SetCollisionType(Collision.Character)
local ghost = MakeBox(5, 2, 0, "ghost")
ghost:SetScript("Scripts/Ghost.lua")
StepUntil(world, function() return ghost:GetPosition(true).y < -5 and walker:GetPosition(true).y < 1 end, 10)
print("sensed", sensed)
print("trigger contact", table.concat(sensedat or {}, ","))
print("walker passed the zone", walker:GetPosition(true).y < 2.4)
print("ghost fell through", ghost:GetPosition(true).y < -5, asked ~= nil)
Collision:SetResponse(Collision.Debris, Collision.Debris, Collision.Collide)
print("debris response", PhysicsDriver:GetCurrent() ~= nil)
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "sensed	walker"
  expect_line "trigger contact	0,0,0,0,0,0,0"
  expect_line "walker passed the zone	true"
  expect_line "ghost fell through	true	true"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
clear_held)
  # A script holding a body's entity after World:Clear is refused, not a use
  # of freed memory; the world steps on without it.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
MakeFloor()
local box = MakeBox(0, 2, 0)
StepUntil(world, function() return false end, 0.2)
world:Clear()
print("held", pcall(function() return box:GetVelocity() end))
print("held", pcall(box.AddForce, box, 0, 10, 0))
StepUntil(world, function() return false end, 0.1)
world:Release()
collectgarbage()
print("finished")
LUA
  run
  expect_status 0
  expect_line "held	false	invalid 'self' in function 'GetVelocity'"
  expect_line "held	false	invalid 'self' in function 'AddForce'"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
api)
  # The driver, its alias class, shapes and bodies as scripts see them.
  main_lua <<'LUA'
local driver = PhysicsDriver:GetCurrent()
print("same driver", driver == PhysicsDriver:GetCurrent(), driver:GetClassName())
local made = NewtonDynamicsPhysicsDriver:Create()
PhysicsDriver:SetCurrent(made)
print("made current", PhysicsDriver:GetCurrent() == made)
PhysicsDriver:SetCurrent(driver)
print("set current without argument", pcall(PhysicsDriver.SetCurrent, PhysicsDriver))
made:Release()
print("box with ten numbers", pcall(Shape.Box, Shape, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10))
print("decomposition", Shape:ConvexDecomposition(nil), Shape:ConvexHull(nil))
local shape, path = Shape:Load("Shapes/missing.phy")
print("missing", shape, path)
local world = World:Create()
local pivot = Pivot:Create()
print("no body", string.format("%.2f", pivot:GetElasticity()), pivot:GetVelocity():Length(), pivot:Active())
pivot:SetMass(2)
print("mass", pivot:GetMass(), pivot:GetShape())
local box = Shape:Box()
pivot:SetShape(box)
print("shape", pivot:GetShape() == box)
print("mass form", pcall(pivot.SetMass, pivot, 1, 2))
world:Release()
box:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "same driver	true	NewtonDynamicsPhysicsDriver"
  expect_line "made current	true"
  expect_line "set current without argument	false	error in function 'SetCurrent'."
  expect_line "box with ten numbers	false	error in function 'Box'."
  expect_line "decomposition	nil	nil"
  expect_match '^Error: Failed to load shape ".*Shapes/missing.phy"$'
  expect_line "no body	0.40	0	false"
  expect_line "mass	2	nil"
  expect_line "shape	true"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
pick)
  # World:Pick hits the right model and triangle through the surfaces'
  # collision meshes; Surface:Pick and Extract work in the surface's space.
  needs_display
  main_lua <<'LUA'
local window = Window:Create("pick", 0, 0, 64, 64)
local context = Context:Create(window)
local world = World:Create()
local near = Model:Box(2)
near:SetPosition(0, 0, 5)
near:SetKeyValue("name", "near")
local far = Model:Box(2)
far:SetPosition(0, 0, 10)
local info = PickInfo()
print("pick", world:Pick(Vec3(0.3, 0.2, -5), Vec3(0.3, 0.2, 20), info, 0, true))
print("entity", info.entity == near, string.format("%.3f", info.position.z), info.normal.z < -0.99)
local surface = near:GetSurface(0)
local a = surface:GetTriangleVertex(info.triangle, 0)
print("triangle faces the ray", info.triangle >= 0, surface:GetVertexNormal(a).z < -0.99)
local local_pick = PickInfo()
print("surface pick", surface:Pick(Vec3(0, 0, -3), Vec3(0, 0, 3), local_pick), string.format("%.3f", local_pick.position.z))
local part = surface:Extract(AABB(-2, -2, -2, 2, -0.9, 2))
print("extract", part ~= nil and part:CountTriangles() >= 2)
if part ~= nil then part:Release() end
world:Release()
context:Release()
window:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "pick	true"
  expect_line "entity	true	4.000	true"
  expect_line "triangle faces the ray	true	true"
  expect_line "surface pick	true	-1.000"
  expect_line "extract	true"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
echo "passed: $CASE"
