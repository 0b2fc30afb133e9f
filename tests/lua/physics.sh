#!/usr/bin/env bash
# Physics scripts run by the real orvane executable: bodies, shapes, the fixed
# step on the game clock, collisions, triggers, "Overlap" and picks, checked by
# what the game prints and how it ends (a sanitizer or leak report ends it
# with a failing status).
# Usage: physics.sh <orvane executable> <source root> <case>
WORK_TAG=physics
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
expect_clean() { expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic"; }
needs_display() { [ -n "${DISPLAY:-}" ] || { echo "skipped ($CASE): no X display"; exit 77; }; }

# Shared by the cases: a floor and the loop that steps the world on fixed
# game time until a condition holds or the time runs out.
cp "$SOURCE_ROOT/tests/lua/physicsbodies.lua" Scripts/Scene.lua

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
body_rules)
  # What a body does with torques, forces, a moved support, fast motion and
  # its contacts: torques come in degrees; a force on a sleeping body wakes
  # it and calls "Wake" once; moving a static body wakes what rests on it
  # and nothing else; swept collision stops what would pass a thin wall in
  # one step; a contact takes the smaller friction and the product of the
  # elasticities.
  cat > Scripts/Waker.lua <<'LUA'
function Script:Wake() wakes = (wakes or 0) + 1 end
LUA
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
local g = 25
world:SetGravity(0, -g, 0)
local floor = MakeFloor()
floor:SetFriction(0.2, 0.2)
floor:SetElasticity(0.5)
local function Loose(x, y, z)
  local box = MakeBox(x, y, z)
  box:SetGravityMode(false)
  box:SetMass(1, 0, 0, 0, 1, 1, 1)
  return box
end
local function Ball(x, y, z, size)
  local ball = Pivot:Create()
  local shape = Shape:Sphere(0, 0, 0, 0, 0, 0, size, size, size)
  ball:SetShape(shape)
  shape:Release()
  ball:SetPosition(x, y, z)
  ball:SetMass(1)
  ball:SetCollisionType(Collision.Prop)
  return ball
end
-- 57.29578 degree units are one library unit: one step of 60 times that
-- turns a body of unit inertia at one radian a second.
local turns = {}
for axis = 1, 3 do
  local torque = {0, 0, 0}
  torque[axis] = 57.29578 * 60
  turns[axis] = Loose(axis * 3, 5, -15)
  turns[axis]:AddTorque(torque[1], torque[2], torque[3])
end
local slides = {}
for i, friction in ipairs({0.6, 0.1}) do
  local box = MakeBox(-15, 0.5, -12 + i * 3)
  box:SetFriction(friction, friction)
  box:SetVelocity(5, 0, 0)
  slides[i] = {box = box, friction = math.min(friction, 0.2)}
end
local bounces = {}
for i, elasticity in ipairs({1, 0.6}) do
  local ball = Ball(-10 + i * 3, 2.25, 12, 0.5)
  ball:SetElasticity(elasticity)
  bounces[i] = {ball = ball, elasticity = elasticity * 0.5, falling = true, top = 0}
end
local shots = {}
for i, swept in ipairs({true, false}) do
  local ball = Ball(10, 5, 5 + i * 3, 0.2)
  ball:SetGravityMode(false)
  ball:SetSweptCollisionMode(swept)
  ball:SetVelocity(300, 0, 0)
  shots[i] = {ball = ball, swept = swept}
end
local wall = Pivot:Create()
local thin = Shape:Box(0, 0, 0, 0, 0, 0, 0.05, 2, 8)
wall:SetShape(thin)
thin:Release()
wall:SetPosition(15, 5, 6.5)
wall:SetCollisionType(Collision.Scene)
local platform = Pivot:Create()
local slab = Shape:Box(0, 0, 0, 0, 0, 0, 2, 0.2, 2)
platform:SetShape(slab)
slab:Release()
platform:SetPosition(10, 1.4, -5)
platform:SetCollisionType(Collision.Scene)
local riding = MakeBox(10, 2, -5)
local resting = MakeBox(5, 0.5, -5)
local woken = MakeBox(0, 0.5, -5)
woken:SetScript("Scripts/Waker.lua")
StepUntil(world, function()
  for _, b in ipairs(bounces) do
    local v = b.ball:GetVelocity().y
    if b.falling and v > 0 then b.falling = false end
    if not b.falling then b.top = math.max(b.top, b.ball:GetPosition(true).y - 0.25) end
  end
  return not (riding:Active() or resting:Active() or woken:Active() or slides[1].box:Active() or slides[2].box:Active())
end, 15)
for axis = 1, 3 do
  local omega = turns[axis]:GetOmega()
  print("torque", axis, string.format("%.2f %.2f %.2f", omega.x, omega.y, omega.z))
end
-- v² / (2 mu g); stepped at 1/60 s a slide ends v / 120 short of it.
for i, slide in ipairs(slides) do
  local wanted = 5 * 5 / (2 * slide.friction * g)
  local went = slide.box:GetPosition(true).x + 15
  print("friction", i, math.abs(went - wanted) < 0.03 * wanted, string.format("%.2f %.2f", went, wanted))
end
for i, b in ipairs(bounces) do
  local wanted = 2 * b.elasticity * b.elasticity
  print("elasticity", i, math.abs(b.top - wanted) < 0.05 * wanted, string.format("%.3f %.3f", b.top, wanted))
end
for i, shot in ipairs(shots) do
  print("swept", shot.swept, shot.ball:GetPosition(true).x < 15)
end
print("all asleep", riding:Active(), resting:Active(), woken:Active())
woken:AddForce(0, 1, 0)
woken:AddForce(0, 1, 0)
print("wake", woken:Active(), wakes)
platform:SetPosition(10, 1, -5)
print("support moved", riding:Active(), resting:Active())
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "torque	1	1.00 0.00 0.00"
  expect_line "torque	2	0.00 1.00 0.00"
  expect_line "torque	3	0.00 0.00 1.00"
  expect_match "^friction	1	true	"
  expect_match "^friction	2	true	"
  expect_match "^elasticity	1	true	"
  expect_match "^elasticity	2	true	"
  expect_line "swept	true	true"
  expect_line "swept	false	false"
  expect_line "all asleep	false	false	false"
  expect_line "wake	true	1"
  expect_line "support moved	true	false"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
slow_bodies)
  # A body sleeps only at rest: a pendulum released at 5 degrees swings on
  # with the period 2 pi sqrt(L / g) and out as far as it was let go, and a
  # body pushed once in empty space drifts on. Frames of 1 ms on the game
  # clock time the swings.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
local g, length, release = 25, 1, math.rad(5)
world:SetGravity(0, -g, 0)
local bob = Pivot:Create()
local ball = Shape:Sphere(0, 0, 0, 0, 0, 0, 0.1, 0.1, 0.1)
bob:SetShape(ball)
ball:Release()
bob:SetPosition(length * math.sin(release), 3 - length * math.cos(release), 0)
bob:SetMass(1)
bob:SetCollisionType(Collision.Prop)
local hinge = Joint:Hinge(0, 3, 0, 0, 0, 1, bob)
local drifter = MakeBox(5, 3, 0)
drifter:SetGravityMode(false)
drifter:AddForce(0.17 * 60, 0, 0)
local period = 2 * math.pi * math.sqrt(length / g)
local crossings, last, widest = {}, bob:GetPosition(true).x, 0
Time:Step(1000)
local start = Time:GetCurrent()
while Time:GetCurrent() - start < 6 * period * 1000 do
  Time:Step(1000)
  world:Update()
  local x = bob:GetPosition(true).x
  if last > 0 and x <= 0 then crossings[#crossings + 1] = Time:GetCurrent() end
  if #crossings >= 5 then widest = math.max(widest, math.abs(x)) end
  last = x
end
local timed = #crossings >= 5
for i = 2, #crossings do
  local measured = (crossings[i] - crossings[i - 1]) / 1000
  if math.abs(measured - period) > 0.02 * period then
    print("period", measured, "wanted", period)
    timed = false
  end
end
local swing = length * math.sin(release)
print("pendulum", timed, bob:Active(), math.abs(widest - swing) < 0.02 * swing)
local moved = drifter:GetPosition(true).x - 5
print("drifter", drifter:Active(), string.format("%.2f", drifter:GetVelocity().x), math.abs(moved - 0.17 * 6 * period) < 0.05)
hinge:Release()
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "pendulum	true	true	true"
  expect_line "drifter	true	0.17	true"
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
print("driver name", "[" .. driver:GetName() .. "]")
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
  expect_line "driver name	[]"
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
shape_extremes)
  # Sizes given negative are the lengths they name: every primitive with any
  # size negative rests on the floor where its positive twin does. With a
  # display (surfaces): a hull of points in a plane holds a box as the flat
  # piece it is, and a swept pick for any hit, of the world or of the model,
  # fills the pick as the closest one does, in the world's space.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
import "Scripts/Display.lua"
local world = World:Create()
MakeFloor()
local sizes = {{1, 2, 1}, {-1, 2, 1}, {1, -2, 1}, {1, 2, -1}, {-1, -2, -1}}
local bodies = {}
for i, builder in ipairs({"Box", "Cylinder", "Cone", "Sphere", "Capsule"}) do
  for j, size in ipairs(sizes) do
    local shape = Shape[builder](Shape, 0, 0, 0, 0, 0, 0, size[1], size[2], size[3])
    local body = Pivot:Create()
    body:SetShape(shape)
    shape:Release()
    body:SetPosition(i * 6 - 18, 3, j * 6 - 18)
    body:SetMass(1)
    body:SetCollisionType(Collision.Prop)
    bodies[#bodies + 1] = {twin = #bodies + 2 - j, body = body}
  end
end
StepUntil(world, function() return false end, 2)
local same = 0
for _, b in ipairs(bodies) do
  local y, twin = b.body:GetPosition(true).y, bodies[b.twin].body:GetPosition(true).y
  if y > 0.4 and math.abs(y - twin) < 0.01 then same = same + 1 end
end
print("negative sizes rest as positive", same)
-- A cone's scale below 0 on any axes is its magnitude: tilted 4 degrees, each
-- falls back onto its base beside its positive twin.
local cones = {}
for i, scale in ipairs({{-1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-2, -2, -2}, {1, -1, 1}}) do
  local shape = Shape:Cone()
  for j, sign in ipairs({1, -1}) do
    local cone = Pivot:Create()
    cone:SetShape(shape)
    cone:SetRotation(4, 0, 0)
    cone:SetPosition(i * 6 - 18, math.abs(scale[2]) / 2 + 0.02, 12 + j * 3)
    cone:SetScale(sign < 0 and scale[1] or math.abs(scale[1]), sign < 0 and scale[2] or math.abs(scale[2]),
      sign < 0 and scale[3] or math.abs(scale[3]))
    cone:SetMass(1)
    cone:SetCollisionType(Collision.Prop)
    cones[#cones + 1] = cone
  end
  shape:Release()
end
StepUntil(world, function() return false end, 1.5)
local standing = 0
for k = 1, #cones, 2 do
  local y, twin = cones[k + 1]:GetPosition(true).y, cones[k]:GetPosition(true).y
  if twin > 0.4 and math.abs(y - twin) < 0.002 then standing = standing + 1 end
end
print("cones scaled below 0 stand as their twins", standing)
if HasDisplay then
  local quad = Surface:Create()
  quad:AddVertex(-5, 0, -5)
  quad:AddVertex(5, 0, -5)
  quad:AddVertex(5, 0, 5)
  quad:AddVertex(-5, 0, 5)
  quad:AddTriangle(0, 2, 1)
  quad:AddTriangle(0, 3, 2)
  local flat = Shape:ConvexHull(quad)
  quad:Release()
  local plate = Pivot:Create()
  plate:SetShape(flat)
  flat:Release()
  plate:SetPosition(100, 0, 0)
  plate:SetCollisionType(Collision.Scene)
  local box = MakeBox(100, 3, 0.3)
  StepUntil(world, function() return false end, 2)
  print("on the flat hull", string.format("%.1f", box:GetPosition(true).y))
  local model = Model:Box(2, 2, 2)
  model:SetPosition(0, 2, 200)
  local function show(hit, info)
    return hit, info.entity == model, string.format("%.2f %.2f %.2f", info.position.x, info.position.y, info.position.z),
      string.format("%.2f", info.normal.y), info.triangle >= 0
  end
  for _, radius in ipairs({0, 0.5}) do
    for _, closest in ipairs({true, false}) do
      local info = PickInfo()
      print("world pick", radius, closest, show(world:Pick(Vec3(0.3, 12, 200.2), Vec3(0.3, -8, 200.2), info, radius, closest), info))
      info = PickInfo()
      print("model pick", radius, closest, show(model:Pick(Vec3(0.3, 12, 200.2), Vec3(0.3, -8, 200.2), info, radius, closest), info))
    end
  end
end
world:Release()
CloseDisplay()
print("finished")
LUA
  cat > Scripts/Display.lua <<'LUA'
HasDisplay = false
function CloseDisplay() end
LUA
  cat > Scripts/Window.lua <<'LUA'
local window = Window:Create("shapes", 0, 0, 64, 64)
local context = Context:Create(window)
HasDisplay = true
function CloseDisplay()
  context:Release()
  window:Release()
end
LUA
  # The sizes are the same with a display and without: one of the two runs.
  display="${DISPLAY:-}"
  [ -z "$display" ] || cp Scripts/Window.lua Scripts/Display.lua
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "negative sizes rest as positive	25"
    expect_line "cones scaled below 0 stand as their twins	5"
    if [ -n "$display" ]; then
      expect_line "on the flat hull	0.5"
      for radius in 0 0.5; do
        y=3.00
        [ "$radius" = 0 ] || y=3.50
        for closest in true false; do
          expect_line "world pick	$radius	$closest	true	true	0.30 $y 200.20	1.00	true"
          expect_line "model pick	$radius	$closest	true	true	0.30 $y 200.20	1.00	true"
        done
      done
    fi
    expect_line "finished"
    expect_clean
  done
  ;;
hostile_sizes)
  # Sizes and scales that are no number or lie far past any world never
  # reach the physics library's builders, where they crash its hull builder
  # (a round shape's support points, the volume of a body given mass, the
  # triangles navigation gathers): the builders print their line and build
  # nothing, a body takes nothing at such a scale, and the game goes on.
  # Without a display, and with one (debug surfaces) when there is one.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
import "Scripts/Display.lua"
local nan, inf = 0 / 0, math.huge
local world = World:Create()
local refused = 0
for _, builder in ipairs({"Box", "Cylinder", "Cone", "Sphere", "Capsule"}) do
  for _, bad in ipairs({nan, inf, -inf, 1e30}) do
    for slot = 1, 9 do
      local numbers = {0, 0, 0, 0, 0, 0, 1, 1, 1}
      numbers[slot] = bad
      if Shape[builder](Shape, unpack(numbers)) == nil then refused = refused + 1 end
    end
  end
end
print("refused", refused)
-- The reported case: a cone of no width given to a pivot with mass, in
-- navigation mode.
local pivot = Pivot:Create()
pivot:SetShape(Shape:Cone(0, 0, 0, 0, 0, 0, nan, 1, 1))
pivot:SetMass(1)
pivot:SetNavigationMode(true)
-- Sound shapes taken by an entity's scale out of range, with mass and in
-- navigation mode.
MakeFloor()
for _, scale in ipairs({Vec3(inf, 1, 1), Vec3(nan, 1, 1), Vec3(-1e30, 1, 1), Vec3(1, 1e30, 1), Vec3(-inf, -inf, -inf)}) do
  for _, make in ipairs({Shape.Cone, Shape.Sphere, Shape.Box}) do
    local e = Pivot:Create()
    local shape = make(Shape)
    e:SetShape(shape)
    shape:Release()
    e:SetScale(scale)
    e:SetMass(1)
    e:SetNavigationMode(true)
  end
end
print("built", world:BuildNavMesh())
print("stepped", not StepUntil(world, function() return false end, 0.5))
world:Release()
CloseDisplay()
print("finished")
LUA
  cat > Scripts/Display.lua <<'LUA'
function CloseDisplay() end
LUA
  cat > Scripts/Window.lua <<'LUA'
local window = Window:Create("sizes", 0, 0, 64, 64)
local context = Context:Create(window)
function CloseDisplay()
  context:Release()
  window:Release()
end
LUA
  displays=("")
  [ -z "${DISPLAY:-}" ] || displays+=("$DISPLAY")
  for display in "${displays[@]}"; do
    if [ -n "$display" ]; then
      export DISPLAY="$display"
      cp Scripts/Window.lua Scripts/Display.lua
    else
      unset DISPLAY
    fi
    for mode in "" -sandbox; do
      run $mode
      expect_status 0
      expect_line "refused	180"
      expect_line "built	true"
      expect_line "stepped	true"
      expect_line "finished"
      expect_match "^Error: Shape size out of range\.$"
      expect_match "^Error: Shape scale out of range\.$"
      expect_clean
    done
  done
  ;;
nonfinite_calls)
  # Numbers no body can take, handed to the lower of two stacked boxes (or to
  # the world, a joint or a character): refused with their line, or borne by
  # the step; what rests on the box stays a number and stays put.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
MakeFloor()
local calls = {
  {"mass nan", function(a) a:SetMass(0 / 0) end},
  {"mass -1", function(a) a:SetMass(-1) end},
  {"inertia -1", function(a) a:SetMass(1, 0, 0, 0, -1, 1, 1) end},
  {"elasticity inf", function(a) a:SetElasticity(1 / 0) end},
  {"gravity nan", function() world:SetGravity(0 / 0, -25, 0) end},
  {"velocity 1e30", function(a) a:SetVelocity(1e30, 1e30, 0) end},
  {"force 3e38", function(a) a:AddForce(0, 3e38, 0) end},
  {"ball nan", function(a) print("ball", Joint:Ball(0 / 0, 0.5, 0, a)) end},
  {"centre 1e20", function(a) a:SetMass(1, 1e20, 0, 0, 1, 1, 1) end},
}
local stacks = {}
for i, call in ipairs(calls) do
  local x = i * 3 - 15
  stacks[i] = {call = call, a = MakeBox(x, 0.5, 0), b = MakeBox(x, 2, 0), x = x}
end
local walker, neighbour = Pivot:Create(), Pivot:Create()
walker:SetPosition(0, 0, 8)
neighbour:SetPosition(0.9, 0, 8)
for _, character in ipairs({walker, neighbour}) do
  character:SetMass(1)
  character:SetPhysicsMode(Entity.CharacterPhysics)
end
-- A walker asked to speed up or slow down by less than nothing, and boxes
-- of a mass or inertia past what the library carries, let go in the air.
local backwards = Pivot:Create()
backwards:SetPosition(4, 0, 8)
backwards:SetMass(1)
backwards:SetPhysicsMode(Entity.CharacterPhysics)
local light, hard = MakeBox(8, 3, 8), MakeBox(11, 3, 8)
light:SetMass(1e-38)
hard:SetMass(1, 0, 0, 0, 1e20, 1e20, 1e20)
StepUntil(world, function() return false end, 5 / 60)
for _, stack in ipairs(stacks) do stack.call[2](stack.a) end
walker:SetInput(0 / 0, 1)
walker:SetInput(0, 1 / 0)
backwards:SetInput(0, 1, 0, 0, false, -1)
backwards:SetInput(0, 1, 0, 0, false, 1, -1e20)
StepUntil(world, function() return false end, 1)
local function finite(v) return v.x == v.x and v.y == v.y and v.z == v.z and math.abs(v.x + v.y + v.z) < 1e30 end
for _, stack in ipairs(stacks) do
  local p, q = stack.a:GetPosition(true), stack.b:GetPosition(true)
  print(stack.call[1], finite(p) and finite(q) and math.abs(q.y - 1.5) < 0.05 and math.abs(q.x - stack.x) < 0.05,
    stack.a:GetMass())
end
print("characters", finite(walker:GetPosition(true)) and finite(neighbour:GetPosition(true)))
print("backwards", (backwards:GetPosition(true) - Vec3(4, 0, 8)):Length() < 0.05)
print("light", math.abs(light:GetPosition(true).y - 0.5) < 0.02, light:GetMass() > 0 and light:GetMass() < 2e-38)
print("hard", math.abs(hard:GetPosition(true).y - 0.5) < 0.02, hard:GetMass())
print("gravity", world:GetGravity().y)
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "mass nan	true	1"
    expect_line "mass -1	true	1"
    expect_line "inertia -1	true	1"
    expect_line "elasticity inf	true	1"
    expect_line "gravity nan	true	1"
    expect_line "velocity 1e30	true	1"
    expect_line "force 3e38	true	1"
    expect_line "ball	nil"
    expect_line "ball nan	true	1"
    expect_line "centre 1e20	true	1"
    expect_line "backwards	true"
    expect_line "light	true	true"
    expect_line "hard	true	1"
    expect_match "^Error: Body center of mass out of range\.$"
    expect_line "characters	true"
    expect_line "gravity	-25"
    expect_line "finished"
    expect_match "^Error: Body mass out of range\.$"
    expect_match "^Error: Body inertia out of range\.$"
    expect_match "^Error: Body elasticity out of range\.$"
    expect_match "^Error: World gravity out of range\.$"
    expect_match "^Error: Body velocity out of range\.$"
    expect_match "^Error: Joint position out of range\.$"
    expect_match "^Error: Character input out of range\.$"
    expect_clean
  done
  ;;
motion_calls)
  # The script calls that steer a body toward a place or a turn, lift it in
  # the world's water, or report a collision by hand.
  cat > Scripts/Count.lua <<'LUA'
function Script:Collision() collisions = (collisions or 0) + 1 end
LUA
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
local function v(vector) return string.format("%.2f %.2f %.2f", vector.x, vector.y, vector.z) end
local box = MakeBox(0, 5, 0)
box:SetGravityMode(false)
-- The velocity that takes the body toward the point: (point - place) x 60 x strength.
for _, case in ipairs({
  {"numbers", function() box:PhysicsSetPosition(2, 5, 0) end},
  {"vector, strength 0.25", function() box:PhysicsSetPosition(Vec3(0, 6, 0), 0.25) end},
  {"local", function() box:PhysicsSetPosition(0, 0, -1, 1, false) end},
  {"there already", function() box:PhysicsSetPosition(0, 5, 0) end},
}) do
  box:SetVelocity(0, 0, 0)
  case[2]()
  print("position " .. case[1], v(box:GetVelocity()))
end
-- The turn reaches the goal in 1/strength seconds, in radians per second;
-- a positive yaw turns about +y, as SetOmega(0, 1, 0) does.
box:SetVelocity(0, 0, 0)
for _, case in ipairs({
  {"numbers", function() box:PhysicsSetRotation(0, 90, 0) end},
  {"vector", function() box:PhysicsSetRotation(Vec3(0, 90, 0), 0.5) end},
  {"quaternion", function() box:PhysicsSetRotation(Quat(Vec3(0, 90, 0))) end},
}) do
  box:SetOmega(0, 0, 0)
  case[2]()
  print("rotation " .. case[1], v(box:GetOmega()))
end
-- Without strength the turn never ends: the body stops turning.
box:SetOmega(0, 1, 0)
box:PhysicsSetRotation(0, 90, 0, 0)
print("rotation strength 0 stops", box:GetOmega():Length() == 0)
local without = Pivot:Create()
without:PhysicsSetPosition(1, 1, 1)
without:PhysicsSetRotation(0, 90, 0)
print("no body", v(without:GetVelocity()), v(without:GetOmega()))
without:Release()
box:Release()

-- Under the world's water, the lift beats gravity for the box that asks for it.
world:SetWaterHeight(20)
local lifted, sunk = MakeBox(-2, 5, 0), MakeBox(2, 5, 0)
local fell = StepUntil(world, function() return sunk:GetPosition(true).y < 4.5 end, 10,
  function() lifted:AddBuoyancyForce(0, -1, 0, 20) end)
print("sunk", fell, "lifted above", lifted:GetPosition(true).y > 5)

-- A collision reported by hand reaches no script: scripts hear of real ones.
lifted:SetScript("Scripts/Count.lua")
lifted:OnCollision(sunk, Vec3(0, 0, 0), Vec3(0, 1, 0), 3)
lifted:OnCollision(nil, Vec3(0, 0, 0), Vec3(0, 1, 0), 3)
print("collisions", collisions)
print("collision form", pcall(lifted.OnCollision, lifted, sunk))
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "position numbers	60.00 0.00 0.00"
  expect_line "position vector, strength 0.25	0.00 15.00 0.00"
  expect_line "position local	0.00 0.00 -60.00"
  expect_line "position there already	0.00 0.00 0.00"
  expect_line "rotation numbers	0.00 0.79 0.00"
  expect_line "rotation vector	0.00 0.79 0.00"
  expect_line "rotation quaternion	0.00 0.79 0.00"
  expect_line "rotation strength 0 stops	true"
  expect_line "no body	0.00 0.00 0.00	0.00 0.00 0.00"
  expect_line "sunk	true	lifted above	true"
  expect_line "collisions	nil"
  expect_match "^collision form	false	error in function 'OnCollision'\.$"
  expect_line "     argument #3 is '[no object]'; 'const Vec3' expected."
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
spin_in_own_space)
  # A body's spin read and set in its own space is carried as a vector: a
  # body spinning about world y and pitched 90 spins about its own -z; what
  # is set in its own space reads back the same; a scale changes no angle,
  # so the body's scale changes neither reading; plain and in sandbox mode.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
world:SetGravity(0, 0, 0)
-- Three decimals, a rounding error's sign dropped from zero.
local function n(x) return (string.format("%.3f", x):gsub("^%-(0%.000)$", "%1")) end
local function v(vector) return n(vector.x) .. " " .. n(vector.y) .. " " .. n(vector.z) end
for _, case in ipairs({{"yaw 90", 0, 90, 0}, {"yaw 45", 0, 45, 0}, {"pitch 90", 90, 0, 0}}) do
  local box = MakeBox(0, 5, 0)
  box:SetRotation(case[2], case[3], case[4])
  box:SetOmega(0, 1, 0)
  print(case[1], v(box:GetOmega(false)), v(box:GetOmega(true)))
  box:SetOmega(0, 1, 0, false)
  print(case[1] .. " set in own space", v(box:GetOmega(false)))
  box:Release()
end
local box = MakeBox(0, 5, 0)
box:SetRotation(31, -127, 64)
box:SetOmega(Vec3(0.7, -1.9, 2.6), false)
box:SetVelocity(Vec3(0.7, -1.9, 2.6), false)
print("round trip", v(box:GetOmega(false)), v(box:GetOmega()) == v(box:GetVelocity()))
box:Release()
for _, scale in ipairs({1, 2, 0.5}) do
  local scaled = MakeBox(0, 5, 0)
  scaled:SetScale(scale, scale, scale)
  scaled:SetOmega(0, 1, 0)
  local read = v(scaled:GetOmega(false))
  scaled:SetOmega(0, 1, 0, false)
  print("scale " .. scale, read, v(scaled:GetOmega(true)))
  scaled:Release()
end
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "yaw 90	0.000 1.000 0.000	0.000 1.000 0.000"
    expect_line "yaw 45	0.000 1.000 0.000	0.000 1.000 0.000"
    expect_line "pitch 90	0.000 0.000 -1.000	0.000 1.000 0.000"
    for turn in "yaw 90" "yaw 45" "pitch 90"; do expect_line "$turn set in own space	0.000 1.000 0.000"; done
    expect_line "round trip	0.700 -1.900 2.600	true"
    for scale in 1 2 0.5; do expect_line "scale $scale	0.000 1.000 0.000	0.000 1.000 0.000"; done
    expect_line "finished"
    expect_clean
  done
  ;;
tumbling)
  # A 1 x 2 x 3 box spun at 6 radians a second a little off its middle axis,
  # in empty space beside a static ball it never touches, tumbles over and
  # back (the tennis racket's turn) three
  # times in ten seconds, and each time it spins about that axis again its
  # angular momentum stands where it stood in the world and its energy is
  # what it was, within a percent; plain and in sandbox mode. (A frame shows
  # the body turned as it was up to a step before: read so, the momentum of
  # a body spinning about an axis is still its own, not so while it flips.)
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
world:SetGravity(0, 0, 0)
local box = MakeBody(0, 5, 0, 1, 2, 3, 1)
-- A static ball beside it, inside its broadphase box as it turns, out of
-- reach of its corners.
local ball = Pivot:Create()
local round = Shape:Sphere(0, 0, 0, 0, 0, 0, 1, 1, 1)
ball:SetShape(round)
round:Release()
ball:SetPosition(1.9, 6.9, 0)
ball:SetCollisionType(Collision.Scene)
local inertia = Vec3(13 / 12, 10 / 12, 5 / 12)
box:SetMass(1, 0, 0, 0, inertia.x, inertia.y, inertia.z)
box:SetOmega(0.12, 6, 0)
local function momentum()
  return Transform:Vector(box:GetOmega(false) * inertia, box, nil)
end
local function energy()
  local w = box:GetOmega(false)
  return (w * inertia):Dot(w) / 2
end
local start, energy0 = momentum(), energy()
local along = start:Normalize()
local turned, lost, flips, facing, read = 0, 0, 0, 1, 0
StepUntil(world, function()
  local now = Transform:Vector(0, 1, 0, box, nil):Dot(along)
  if (now < 0) ~= (facing < 0) then flips = flips + 1 end
  facing = now
  if math.abs(now) > 0.999 then
    read = read + 1
    turned = math.max(turned, (momentum() - start):Length() / start:Length())
    lost = math.max(lost, math.abs(energy() / energy0 - 1))
  end
  return false
end, 10)
print("momentum kept", read > 100, turned < 0.01)
print("energy kept", lost < 0.01)
print("flips", flips)
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "momentum kept	true	true"
    expect_line "energy kept	true"
    expect_line "flips	3"
    expect_line "finished"
    expect_clean
  done
  ;;
pick)
  # World:Pick hits the right model and triangle through the surfaces'
  # collision meshes, a swept one where the sphere meets them; Surface:Pick
  # and Extract work in the surface's space.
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
-- A swept pick stops where the sphere's centre meets the near box, on the
-- segment, so the far box behind it is never the answer.
local swept = PickInfo()
print("swept", world:Pick(Vec3(0.3, 0.2, -5), Vec3(0.3, 0.2, 20), swept, 0.5, true), swept.entity == near,
  string.format("%.2f %.2f %.2f", swept.position.x, swept.position.y, swept.position.z))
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
  expect_line "swept	true	true	0.30 0.20 3.50"
  expect_line "triangle faces the ray	true	true"
  expect_line "surface pick	true	-1.000"
  expect_line "extract	true"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
support_gone)
  # Bodies asleep on a floor that is hidden or released, a body asleep with
  # its gravity off when it comes on, and boxes asleep on still kinematic
  # platforms that then rise or go down fast: each wakes and goes where its
  # support sends it.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
local function Slab(x, z, w, h)
  local slab = Pivot:Create()
  local shape = Shape:Box(0, 0, 0, 0, 0, 0, w, h, w)
  slab:SetShape(shape)
  shape:Release()
  slab:SetPosition(x, -h / 2, z)
  slab:SetCollisionType(Collision.Scene)
  return slab
end
local hidden, released = Slab(-20, 0, 10, 1), Slab(20, 0, 10, 1)
local resting = {}
for _, x in ipairs({-20, 20}) do
  for i = -1, 1 do resting[#resting + 1] = MakeBox(x, 0.5, i * 2) end
end
local floating = MakeBox(0, 5, 20)
floating:SetGravityMode(false)
local platform = Slab(0, -20, 4, 0.2)
platform:SetMass(1)
platform:SetPhysicsMode(Entity.KinematicPhysics)
local rider = MakeBox(0, 0.5, -20)
-- Platforms going down at 3 units a second, by a velocity and led by
-- PhysicsSetPosition: their sleeping riders ride down with them.
local down, led = Slab(-20, -20, 4, 0.2), Slab(20, -20, 4, 0.2)
for _, slab in ipairs({down, led}) do
  slab:SetMass(1)
  slab:SetPhysicsMode(Entity.KinematicPhysics)
end
local riders = {MakeBox(-20, 0.5, -20), MakeBox(20, 0.5, -20)}
local all = {floating, rider, riders[1], riders[2]}
for _, box in ipairs(resting) do all[#all + 1] = box end
local asleep = StepUntil(world, function()
  for _, box in ipairs(all) do if box:Active() then return false end end
  return true
end, 6)
print("asleep", asleep)
hidden:Hide()
released:Release()
floating:SetGravityMode(true)
platform:SetVelocity(0, 1, 0)
down:SetVelocity(0, -3, 0)
StepUntil(world, function() return false end, 2, function()
  local at = led:GetPhysicsMatrix():GetTranslation()
  led:PhysicsSetPosition(at.x, at.y - 0.05, at.z, 1)
end)
local ridden = 0
for i, slab in ipairs({down, led}) do
  local gap = riders[i]:GetPosition(true).y - 0.5 - (slab:GetPosition(true).y + 0.1)
  if slab:GetPosition(true).y < -5 and math.abs(gap) < 0.1 then ridden = ridden + 1 end
end
print("ridden down", ridden)
local fell = 0
for _, box in ipairs(resting) do
  if box:GetPosition(true).y < -5 then fell = fell + 1 end
end
print("fell from the floors", fell)
print("fell without gravity", floating:GetPosition(true).y < 0)
print("carried up", rider:GetPosition(true).y > 2)
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "asleep	true"
    expect_line "fell from the floors	6"
    expect_line "fell without gravity	true"
    expect_line "carried up	true"
    expect_line "ridden down	2"
    expect_line "finished"
    expect_clean
  done
  ;;
kinematic_platform)
  # Kinematic platforms moved 4 units in 2 s by a velocity, or by
  # PhysicsSetPosition towards a point that goes as fast: each carries the box
  # riding on it, and the entity goes with its body, so that a box dropped
  # over the platform where it now stands lands on it and a box dropped where
  # it was falls to the floor.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
MakeFloor()
local platforms = {}
for i, form in ipairs({"velocity", "physicsposition"}) do
  local z = (i - 1) * 10
  local platform = Pivot:Create()
  local shape = Shape:Box(0, 0, 0, 0, 0, 0, 4, 0.2, 4)
  platform:SetShape(shape)
  shape:Release()
  platform:SetMass(1)
  platform:SetPosition(0, 1, z)
  platform:SetPhysicsMode(Entity.KinematicPhysics)
  platform:SetCollisionType(Collision.Scene)
  platforms[form] = {entity = platform, z = z, rider = MakeBox(0, 1.6, z)}
end
platforms.velocity.entity:SetVelocity(2, 0, 0)
for frame = 1, 120 do
  platforms.physicsposition.entity:PhysicsSetPosition(frame / 30, 1, 10)
  Time:Step(60)
  world:Update()
end
platforms.velocity.entity:SetVelocity(0, 0, 0)
for _, p in pairs(platforms) do
  p.at = p.entity:GetPosition(true)
  -- Beside the rider, over the platform.
  p.over = MakeBox(p.at.x, 2.5, p.z + 1.3)
  p.behind = MakeBox(-1, 2.5, p.z)
end
for frame = 1, 60 do
  platforms.physicsposition.entity:PhysicsSetPosition(4, 1, 10)
  Time:Step(60)
  world:Update()
end
local function near(v, x, y, reach) return math.abs(v.x - x) < (reach or 0.1) and math.abs(v.y - y) < 0.05 end
for _, form in ipairs({"velocity", "physicsposition"}) do
  local p = platforms[form]
  local at = p.entity:GetPosition(true)
  -- The game clock runs 16 ms frames here: a little less than 4 units.
  print(form, "platform", near(at, 4, 1, 0.3) and near(at, p.at.x, 1), string.format("%.2f %.2f", at.x, at.y))
  -- The rider slips while the platform gets going, but stays on it.
  print(form, "rider", near(p.rider:GetPosition(true), at.x, 1.6, 1.5))
  print(form, "over", near(p.over:GetPosition(true), at.x, 1.6))
  print(form, "behind", near(p.behind:GetPosition(true), -1, 0.5))
end
world:Release()
print("finished")
LUA
  run
  expect_status 0
  for form in velocity physicsposition; do
    expect_match "^$form	platform	true	"
    expect_line "$form	rider	true"
    expect_line "$form	over	true"
    expect_line "$form	behind	true"
  done
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
heavy_bodies)
  # Unit boxes of any finite mass rest on a static floor with a box of mass 1
  # on them, and a small box of mass 0.1 under a 2-unit box of mass 100 stays
  # between it and the floor; plain and in sandbox mode.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
for _, mass in ipairs({1e6, 3e7, 1e10, 1e20, 1e30}) do
  local world = World:Create()
  MakeFloor()
  local heavy = MakeBox(0, 0.5, 0)
  heavy:SetMass(mass)
  local top = MakeBox(0, 1.5, 0)
  StepUntil(world, function() return false end, 2)
  local low, high = heavy:GetPosition(true).y, top:GetPosition(true).y
  print(string.format("mass %g", mass), math.abs(low - 0.5) < 0.02, math.abs(high - 1.5) < 0.02, math.abs(heavy:GetMass() / mass - 1) < 1e-6)
  world:Release()
end
local world = World:Create()
MakeFloor()
local light = MakeBody(0.3, 0.3, 0.2, 0.5, 0.5, 0.5, 0.1)
local big = MakeBody(0.3, 1.6, 0.2, 2, 2, 2, 100)
StepUntil(world, function() return false end, 3)
print("light under heavy", math.abs(light:GetPosition(true).y - 0.25) < 0.02, math.abs(big:GetPosition(true).y - 1.5) < 0.03)
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for mass in 1e+06 3e+07 1e+10 1e+20 1e+30; do expect_line "mass $mass	true	true	true"; done
    expect_line "light under heavy	true	true"
    expect_line "finished"
    expect_clean
  done
  ;;
heavy_landings)
  # A heavy box dropped on a box of mass 1 leaves it where it lies, a heavy
  # box hangs by its joint, a box of a tiny inertia stands on the floor, and
  # gravity the world takes keeps a ball on it while a stronger one is
  # refused; plain and in sandbox mode.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
for _, mass in ipairs({1e6, 1e8}) do
  local world = World:Create()
  MakeFloor()
  local under = MakeBox(0, 0.5, 0)
  local dropped = MakeBox(0, 3, 0)
  dropped:SetMass(mass)
  local fastest, highest = 0, 0
  StepUntil(world, function()
    fastest = math.max(fastest, under:GetVelocity():Length())
    highest = math.max(highest, dropped:GetPosition(true).y)
    return false
  end, 1.5)
  local p = under:GetPosition(true)
  print(string.format("dropped %g", mass), fastest < 1, math.abs(p.x) + math.abs(p.z) < 0.05 and math.abs(p.y - 0.5) < 0.02,
    highest <= 3 and math.abs(dropped:GetPosition(true).y - 1.5) < 0.02)
  world:Release()
end
for _, kind in ipairs({"Ball", "Hinge"}) do
  local world = World:Create()
  MakeFloor()
  local hung = MakeBox(0, 5, 0)
  hung:SetMass(1e7)
  local below = MakeBox(0, 3.5, 0)
  if kind == "Ball" then
    Joint:Ball(0, 5, 0, hung)
    Joint:Ball(0, 4, 0, below, hung)
  else
    Joint:Hinge(0, 5, 0, 0, 0, 1, hung)
    Joint:Hinge(0, 4, 0, 0, 0, 1, below, hung)
  end
  StepUntil(world, function() return false end, 2)
  print("hung by " .. kind, math.abs(hung:GetPosition(true).y - 5) < 0.01, below:GetPosition(true).y > 3.4)
  world:Release()
end
local world = World:Create()
MakeFloor()
local spun = MakeBox(0.1, 1, 0.2)
spun:SetRotation(10, 20, 30)
spun:SetMass(1, 0, 0, 0, 1e-4, 1e-4, 1e-4)
StepUntil(world, function() return false end, 1.5)
print("inertia 1e-4", math.abs(spun:GetPosition(true).y - 0.5) < 0.02, spun:GetMass())
world:Release()
world = World:Create()
world:SetGravity(0, -1000, 0)
world:SetGravity(0, -1e4, 0)
MakeFloor()
local ball = Pivot:Create()
local round = Shape:Sphere()
ball:SetShape(round)
round:Release()
ball:SetPosition(0.1, 5, 0.2)
ball:SetMass(1)
ball:SetCollisionType(Collision.Prop)
StepUntil(world, function() return false end, 1)
print("gravity", world:GetGravity().y, math.abs(ball:GetPosition(true).y - 0.5) < 0.02, ball:GetPosition(true).y)
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for mass in 1e+06 1e+08; do expect_line "dropped $mass	true	true	true"; done
    expect_line "hung by Ball	true	true"
    expect_line "hung by Hinge	true	true"
    expect_line "inertia 1e-4	true	1"
    expect_match "^gravity	-1000	true	"
    expect_match "^Error: World gravity out of range\\.$"
    expect_line "finished"
    expect_clean
  done
  ;;
stack_pushed)
  # Three slabs 2 x 1 x 2 sliding at 2 units/s on a floor of the default
  # friction, the lowest pushed by its script at every physics step at 0.9
  # of the grip between them, up to 60 units/s: the upper two ride along on
  # it; plain and in sandbox mode.
  cat > Scripts/Push.lua <<'LUA'
function Script:UpdatePhysics()
  self.entity:AddForce(3 * (0.9 * 0.9 * 25 + 0.5 * 25), 0, 0)
end
LUA
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
local floor = MakeFloor(400)
local slabs = {}
for i = 1, 3 do slabs[i] = MakeBody(-190, i - 0.5, 0, 2, 1, 2, 1) end
StepUntil(world, function() return false end, 0.5)
for _, slab in ipairs(slabs) do slab:SetVelocity(2, 0, 0) end
slabs[1]:SetScript("Scripts/Push.lua")
local together = true
local fast = StepUntil(world, function() return slabs[1]:GetVelocity(true).x >= 60 end, 5, function()
  local low = slabs[1]:GetPosition(true)
  for i, slab in ipairs(slabs) do
    local at = slab:GetPosition(true)
    if math.abs(at.x - low.x) > 0.05 or math.abs(at.y - (i - 0.5)) > 0.05 then together = false end
  end
end)
local speeds = {}
for i, slab in ipairs(slabs) do speeds[i] = string.format("%.0f", slab:GetVelocity(true).x) end
print("stack", fast, together, table.concat(speeds, " "))
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_match "^stack	true	true	"
    expect_line "finished"
    expect_clean
  done
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
echo "passed: $CASE"
