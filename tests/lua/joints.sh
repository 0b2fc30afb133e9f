#!/usr/bin/env bash
# Joint, character and vehicle scripts run by the real orvane executable on the
# game clock, checked by what the game prints and how it ends (a sanitizer or
# leak report ends it with a failing status).
# Usage: joints.sh <orvane executable> <source root> <case>
WORK_TAG=joints
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

cp "$SOURCE_ROOT/tests/lua/physicsbodies.lua" Scripts/Scene.lua
cat >> Scripts/Scene.lua <<'LUA'

function MakeBlock(x, y, z, w, h, d)
  local block = Pivot:Create()
  local shape = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
  block:SetShape(shape)
  shape:Release()
  block:SetPosition(x, y, z)
  block:SetCollisionType(Collision.Scene)
  return block
end
LUA

case "$CASE" in
character_walk)
  # A character driven by SetInput walks across the floor and up a step.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
MakeBlock(0, -0.5, 0, 40, 1, 40)
MakeBlock(0, 0.2, 6, 4, 0.4, 4)
local player = Pivot:Create()
player:SetMass(1)
player:SetPhysicsMode(Entity.CharacterPhysics)
print("mode", player:GetPhysicsMode(), player:GetCollisionType())
print("defaults", pcall(player.SetInput, player, 0, 3))
print("too few", pcall(player.SetInput, player, 0))
local up = StepUntil(world, function() local p = player:GetPosition(true) return p.z > 5 and p.y > 0.35 end, 10,
  function() player:SetInput(0, 3) end)
local p = player:GetPosition(true)
print("up the step", up, string.format("%.1f", p.y), player:GetAirborne(), player:GetCrouched())
print("go to point", player:GoToPoint(1, 0, 1), player:Follow(nil), player:GetCharacterControllerAngle())
player:Stop()
local rigid = Pivot:Create()
print("not a character", rigid:GoToPoint(Vec3(1, 0, 1)), rigid:GetAirborne())
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "mode	2	3"
  expect_line "defaults	true"
  expect_line "too few	false	error in function 'SetInput'."
  expect_line "up the step	true	0.4	false	false"
  expect_line "go to point	false	false	0"
  expect_line "not a character	false	false"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
character_hooks)
  # The ground a character stands on loses its shape in its own collision
  # hook, which also makes new bodies around it: the walker, whose last ground
  # cast named that body, falls to the floor below.
  cat > Scripts/Ground.lua <<'LUA'
function Script:Collision(other, position, normal, speed)
  if removed then return end
  removed = true
  self.entity:SetShape(nil)
  for i = 1, 10 do MakeBox(i - 5, 3, 3) end
end
LUA
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
MakeFloor()
local ground = MakeBlock(0, 1, 0, 4, 0.4, 4)
ground:SetScript("Scripts/Ground.lua")
local player = Pivot:Create()
player:SetMass(1)
player:SetPosition(0, 1.3, 0)
player:SetPhysicsMode(Entity.CharacterPhysics)
local fell = StepUntil(world, function() return removed and player:GetPosition(true).y < 0.05 end, 10,
  function() player:SetInput(0, 1) end)
print("fell to the floor", fell, string.format("%.1f", player:GetPosition(true).y))
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "fell to the floor	true	0.0"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
character_ground)
  # Where a character comes to rest its feet are on the ground, as a box's
  # bottom is: after a fall, a jump, a climb onto a step and a walk up a
  # ramp. Frames of 22 ms on the game clock run one or two steps each, so the
  # entity is placed between steps when the character falls asleep.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local slope = 10
local function RampHeight(z)
  return math.max(0, (z - 4) * math.tan(math.rad(slope)) + 0.1 / math.cos(math.rad(slope)))
end
-- The foot is a cylinder of 0.9 times the radius: on a ramp its rim touches.
local rim = 0.9 * 0.4 * math.tan(math.rad(slope))
local world = World:Create()
MakeBlock(0, -0.5, 0, 40, 1, 40)
MakeBlock(0, 0.2, 6, 4, 0.4, 4)
MakeBlock(10, 0, 4, 4, 0.2, 8):SetRotation(-slope, 0, 0)
local box = MakeBox(-8.5, 3, 0)
local cases = {
  {name = "fall", at = {-10, 3, 0}, ground = function(p) return 0 end},
  {name = "jump", at = {-5, 0, 0}, jump = 6, ground = function(p) return 0 end},
  {name = "step", at = {0, 0, 2}, walk = 5.5, ground = function(p) return 0.4 end},
  {name = "ramp", at = {10, 0, 1}, walk = 5.5, ground = function(p) return RampHeight(p.z) + rim end},
}
for _, case in ipairs(cases) do
  case.player = Pivot:Create()
  case.player:SetPosition(case.at[1], case.at[2], case.at[3])
  case.player:SetMass(1)
  case.player:SetPhysicsMode(Entity.CharacterPhysics)
  case.top = -1
end
for frame = 1, 300 do
  for _, case in ipairs(cases) do
    local p = case.player:GetPosition(true)
    if case.walk then case.player:SetInput(0, p.z < case.walk and 2 or 0) end
    if case.jump and frame == 30 then case.player:SetInput(0, 0, 0, case.jump) end
  end
  Time:Step(45)
  world:Update()
  for _, case in ipairs(cases) do case.top = math.max(case.top, case.player:GetPosition(true).y) end
end
for _, case in ipairs(cases) do
  local p = case.player:GetPosition(true)
  local off = p.y - case.ground(p)
  print(case.name, math.abs(off) < 0.01, string.format("%.3f", off), case.top > case.at[2] + 0.5 == (case.jump ~= nil))
end
print("box", string.format("%.2f", box:GetPosition(true).y))
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_match "^fall	true	[-0-9.]+	true$"
  expect_match "^jump	true	[-0-9.]+	true$"
  expect_match "^step	true	[-0-9.]+	true$"
  expect_match "^ramp	true	[-0-9.]+	true$"
  expect_line "box	0.50"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
joint_api)
  # Joints as scripts make and drive them, and the creators' refusals.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
local door = MakeBox(0, 2, 2)
door:SetGravityMode(false)
local hinge = Joint:Hinge(0, 2, 0, 0, 1, 0, door)
print("hinge", hinge:GetClassName(), hinge:GetMotorSpeed(), hinge:LimitsEnabled(), hinge:MotorEnabled())
hinge:SetLimits(-45, 45)
local limits = hinge:GetLimits()
print("limits", limits.x, limits.y, limits ~= hinge:GetLimits())
hinge:EnableLimits()
hinge:SetMotorSpeed(90)
hinge:EnableMotor()
hinge:SetAngle(90)
StepUntil(world, function() return hinge:GetAngle() > 44 end, 10)
print("angle", string.format("%.0f", hinge:GetAngle()))
print("nil child", Joint:Ball(0, 0, 0, nil))
print("fixed without parent", Joint:Fixed(0, 0, 0, door))
print("target without matrix", pcall(hinge.SetTargetMatrix, hinge))
print("kinematic without entity", pcall(Joint.Kinematic, Joint, 1, 2, 3))
local kinematic = Joint:Kinematic(0, 2, 2, door)
kinematic:SetTargetMatrix(Mat4())
hinge:Release()
kinematic:Release()
door:Release()
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "hinge	Joint	10	false	false"
  expect_line "limits	-45	45	true"
  expect_line "angle	45"
  expect_line "nil child	nil"
  expect_line "Error: Joint child is null."
  expect_line "fixed without parent	nil"
  expect_line "Error: Fixed joint parent is null."
  expect_line "target without matrix	false	error in function 'SetTargetMatrix'."
  expect_line "kinematic without entity	false	error in function 'Kinematic'."
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
vehicle_api)
  # A vehicle as scripts build and drive it.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
MakeBlock(0, -0.5, 0, 400, 1, 400)
local car = MakeBody(0, 1.2, 0, 2, 1, 4, 200)
local vehicle = Vehicle:Create(car)
print("created", vehicle:GetClassName(), Vehicle:Create(car))
print("without class", pcall(Vehicle.Create, car))
print("tires", vehicle:AddTire(1, -0.3, 1.5, 10, 0.5, 0.3, true), vehicle:AddTire(-1, -0.3, 1.5, 10, 0.5, 0.3, nil, 200, 2000, 0.5))
print("no steering flag", pcall(vehicle.AddTire, vehicle, 1, -0.3, -1.5, 10, 0.5, 0.3))
vehicle:AddTire(1, -0.3, -1.5, 10, 0.5, 0.3, false, 200, 2000, 0.5)
vehicle:AddTire(-1, -0.3, -1.5, 10, 0.5, 0.3, false, 200, 2000, 0.5)
print("build without axle", vehicle:Build())
print("gear ratios from a table", pcall(vehicle.SetGearRatio, vehicle, {3, 2, 1}, 3))
print("short torque curve", pcall(vehicle.SetTorqueCurve, vehicle, 1, 2, 3))
vehicle:AddAxle(0.9, 1.9)
vehicle:AddAxle(2, 3)
print("build", vehicle:Build(), vehicle:Build(), vehicle:CountTires(), vehicle:GetEngineRunning())
local m = vehicle:GetTireMatrix(0)
m[3][0] = 99
print("tire matrix copy", vehicle:GetTireMatrix(0)[3][0] ~= 99)
vehicle:SetEngineRunning(true)
vehicle:SetHandBrakes(0)
StepUntil(world, function() return vehicle:GetSpeed() > 20 end, 10, function() vehicle:SetAcceleration(1) end)
print("driving", vehicle:GetSpeed() > 20, vehicle:GetGear() >= 1, vehicle:GetRPM() > 0, car:GetPosition(true).z > 1)
car:Release()
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "created	Vehicle	nil"
  expect_line "without class	false	error in function 'Create'."
  expect_line "tires	0	1"
  expect_line "no steering flag	false	error in function 'AddTire'."
  expect_line "build without axle	false"
  expect_line "gear ratios from a table	false	error in function 'SetGearRatio'."
  expect_line "short torque curve	false	error in function 'SetTorqueCurve'."
  expect_line "build	true	false	4	false"
  expect_line "tire matrix copy	true"
  expect_line "driving	true	true	true	true"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
vehicle_slip)
  # Two cars, one the mirror image of the other, slid sideways at the same
  # speed, one toward +x and one toward -x: each tire slips alike on both,
  # near 1 for a slide square across, whichever way it goes.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
MakeBlock(0, -0.5, 0, 400, 1, 400)
local function Car(x)
  local car = MakeBody(x, 1.2, 0, 2, 1, 4, 200)
  local vehicle = Vehicle:Create(car)
  vehicle:AddTire(1, -0.3, 1.5, 10, 0.5, 0.3, true, 200, 2000, 0.5)
  vehicle:AddTire(-1, -0.3, 1.5, 10, 0.5, 0.3, true, 200, 2000, 0.5)
  vehicle:AddTire(1, -0.3, -1.5, 10, 0.5, 0.3, false, 200, 2000, 0.5)
  vehicle:AddTire(-1, -0.3, -1.5, 10, 0.5, 0.3, false, 200, 2000, 0.5)
  vehicle:AddAxle(0, 1)
  vehicle:AddAxle(2, 3)
  vehicle:Build()
  vehicle:SetHandBrakes(0)
  return car, vehicle
end
local right, rightcar = Car(-20)
local left, leftcar = Car(20)
local steps = 0
StepUntil(world, function() steps = steps + 1 return steps >= 60 end, 2)
right:SetVelocity(5.48, 0, 0, true)
left:SetVelocity(-5.48, 0, 0, true)
steps = 0
StepUntil(world, function() steps = steps + 1 return steps >= 1 end, 1)
for i = 0, 3 do
  -- The mirror of tire i is its neighbour across the axle.
  local mirror = i % 2 == 0 and i + 1 or i - 1
  local a, b = rightcar:GetTireSlip(i), leftcar:GetTireSlip(mirror)
  print("tire", i, math.abs(a - b) < 0.02, a > 0.95, b > 0.95, string.format("%.3f %.3f", a, b))
end
right:Release()
left:Release()
world:Release()
print("finished")
LUA
  for mode in "" "-sandbox"; do
    run $mode
    expect_status 0
    for i in 0 1 2 3; do expect_match "^tire	$i	true	true	true	"; done
    expect_line "finished"
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Error:"
  done
  ;;
character_bounds)
  # What a script hands a walker stays within what a body can do: a jump past
  # the fastest a body moves is refused with the input's line, one at it is
  # taken, and jumps given frame after frame stay bounded; a heavy walker
  # shoves a light box along no faster than it walks.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
MakeFloor()
local function Walker(x, mass)
  local walker = Pivot:Create()
  walker:SetPosition(x, 0, -10)
  walker:SetMass(mass)
  walker:SetPhysicsMode(Entity.CharacterPhysics)
  return walker
end
local jumps = {{"1e5", 1e5}, {"1e6", 1e6}, {"1e30", 1e30}, {"3e38", 3e38}, {"1e5 every frame", 1e5, true}}
for i, jump in ipairs(jumps) do jump.walker, jump.highest, jump.fastest = Walker(i * 3 - 15, 1), 0, 0 end
local pusher = Walker(10, 1000)
-- A crate twice as wide as high slides before it tips.
local box = MakeBody(10, 0.5, -7.5, 2, 1, 2, 1)
StepUntil(world, function() return false end, 5 / 60)
for _, jump in ipairs(jumps) do jump.walker:SetInput(0, 0, 0, jump[2]) end
local finite = true
local function number(v) return v.x == v.x and v.y == v.y and v.z == v.z and math.abs(v.x + v.y + v.z) < 1e30 end
local shoved = 0
StepUntil(world, function() return false end, 2.5, function()
  pusher:SetInput(0, 3)
  for _, jump in ipairs(jumps) do
    if jump[3] then jump.walker:SetInput(0, 0, 0, jump[2]) end
    local p, v = jump.walker:GetPosition(true), jump.walker:GetVelocity()
    finite = finite and number(p) and number(v)
    jump.highest = math.max(jump.highest, p.y)
    jump.fastest = math.max(jump.fastest, v:Length())
  end
  local v = box:GetVelocity()
  shoved = math.max(shoved, math.sqrt(v.x * v.x + v.z * v.z))
end)
for _, jump in ipairs(jumps) do
  print("jump " .. jump[1], jump.highest > 1000, jump.highest < 0.05, jump.fastest <= 1e5 * 1.0001)
end
print("finite", finite)
print("shoved", shoved > 1, shoved <= 3.06, box:GetPosition(true).z > -4, box:GetPosition(true).y < 0.6)
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "jump 1e5	true	false	true"
    expect_line "jump 1e6	false	true	true"
    expect_line "jump 1e30	false	true	true"
    expect_line "jump 3e38	false	true	true"
    expect_line "jump 1e5 every frame	true	false	true"
    expect_line "finite	true"
    expect_line "shoved	true	true	true	true"
    expect_line "finished"
    expect_match "^Error: Character input out of range\.$"
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  done
  ;;
character_stops)
  # A walker a script drives is stopped by what it meets however it is sent:
  # walked at 1e5 or pushed at 1e4 into a wall, jumped at 200 into a ceiling,
  # dropped from 200 onto the floor; a push against its walk moves it the way
  # it pushes; asleep on a lift that starts down it rides it; walking into a
  # box of its own mass it never draws the box back. A second rider's wake,
  # run from inside its step, leaves character mode and collects: the game
  # goes on with it a body on the lift.
  cat > Scripts/LeavesOnWake.lua <<'LUA'
function Script:Wake()
  self.entity:SetPhysicsMode(Entity.RigidBodyPhysics)
  collectgarbage()
  leftonwake = true
end
LUA
  main_lua <<'LUA'
import "Scripts/Scene.lua"
local world = World:Create()
MakeFloor(1000)
local function Walker(x, y, z)
  local walker = Pivot:Create()
  walker:SetPosition(x, y, z)
  walker:SetMass(1)
  walker:SetPhysicsMode(Entity.CharacterPhysics)
  return walker
end
-- Walls with their near face at z = 10, a ceiling whose underside is at 3.
MakeBlock(-10, 5, 12, 4, 10, 4)
MakeBlock(-4, 5, 12, 4, 10, 4)
MakeBlock(2, 3.5, 0, 4, 1, 4)
local walked, pushed, jumper = Walker(-10, 0, 8), Walker(-4, 0, 8), Walker(2, 0, 0)
local dropped = Walker(8, 200, 0)
-- Each on a row of its own: the pushed one goes far along it.
local against, alone = Walker(20, 0, -20), Walker(20, 0, -30)
local lift = MakeBlock(40, 20, 0, 4, 0.2, 4)
lift:SetMass(1)
lift:SetPhysicsMode(Entity.KinematicPhysics)
local rider = Walker(40.5, 20.1, 0.5)
local leaver = Walker(38.5, 20.1, -0.5)
leaver:SetScript("Scripts/LeavesOnWake.lua")
local box = MakeBody(50, 0.5, 2, 1, 1, 1, 1)
local shover = Walker(50, 0, 0)
StepUntil(world, function() return false end, 0.5, function()
  against:SetInput(-90, 3)
  alone:SetInput(-90, 3)
end)
pushed:AddForce(0, 0, 1e4)
jumper:SetInput(0, 0, 0, 200)
local from, other = against:GetPosition(true).x, alone:GetPosition(true).x
against:AddForce(100, 0, 0)
lift:SetVelocity(0, -2, 0)
local farthest, highest, lowest, drawn, first = 0, 0, 0, 0, nil
StepUntil(world, function() return false end, 5, function()
  walked:SetInput(0, 1e5, 0, 0, false, 1e5, 1e5)
  against:SetInput(-90, 3)
  alone:SetInput(-90, 3)
  shover:SetInput(0, 3)
  farthest = math.max(farthest, walked:GetPosition(true).z, pushed:GetPosition(true).z)
  highest = math.max(highest, jumper:GetPosition(true).y)
  lowest = math.min(lowest, dropped:GetPosition(true).y)
  drawn = math.max(drawn, 2 - box:GetPosition(true).z)
  if first == nil and against:GetPosition(true).x ~= from then
    first = (against:GetPosition(true).x - from) - (alone:GetPosition(true).x - other)
  end
end)
print("walls", farthest < 9.85)
print("ceiling", highest < 1.25)
print("landed", lowest > -0.3, math.abs(dropped:GetPosition(true).y) < 0.02, dropped:GetAirborne())
print("pushed", first ~= nil and first > 0)
print("lift", math.abs(rider:GetPosition(true).y - (lift:GetPosition(true).y + 0.1)) < 0.05)
print("box", drawn < 0.02)
print("left on wake", leftonwake == true, leaver:GetPhysicsMode())
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "walls	true"
    expect_line "ceiling	true"
    expect_line "landed	true	true	false"
    expect_line "pushed	true"
    expect_line "lift	true"
    expect_line "box	true"
    expect_line "left on wake	true	1"
    expect_line "finished"
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Error:"
  done
  ;;
character_ragdoll)
  # Walkers that turn into rigid bodies from their own "Collision" or
  # "UpdatePhysics" function: one alone, two side by side in the same steps,
  # one from its physics update. The game goes on and each body comes to rest
  # on the floor, also in sandbox mode.
  cat > Scripts/Walker.lua <<'LUA'
function Script:Ragdoll()
  if self.entity:GetPhysicsMode() ~= Entity.CharacterPhysics then return end
  self.entity:SetPhysicsMode(Entity.RigidBodyPhysics)
  turned = turned + 1
end
function Script:Collision(other, position, normal, speed)
  if self.entity:GetKeyValue("hook") == "Collision" then self:Ragdoll() end
end
function Script:UpdatePhysics()
  self.steps = (self.steps or 0) + 1
  if self.entity:GetKeyValue("hook") == "UpdatePhysics" and self.steps == 30 then self:Ragdoll() end
end
LUA
  main_lua <<'LUA'
import "Scripts/Scene.lua"
turned = 0
local world = World:Create()
MakeFloor()
local walkers = {}
for i, at in ipairs({{-10, "Collision"}, {0, "Collision"}, {1, "Collision"}, {10, "UpdatePhysics"}}) do
  local walker = Pivot:Create()
  local shape = Shape:Box(0, 0.9, 0, 0, 0, 0, 0.8, 1.8, 0.8)
  walker:SetShape(shape)
  shape:Release()
  walker:SetMass(1)
  walker:SetPosition(at[1], 0, 0)
  walker:SetKeyValue("hook", at[2])
  walker:SetPhysicsMode(Entity.CharacterPhysics)
  walker:SetScript("Scripts/Walker.lua")
  walkers[i] = walker
end
-- Frames of one step each on the game clock, a second past the last turn.
local frames, after = 0, 0
while frames < 600 and (turned < #walkers or after < 60) do
  frames = frames + 1
  if turned == #walkers then after = after + 1 end
  Time:Step(60)
  world:Update()
end
for i, walker in ipairs(walkers) do
  local y = walker:GetPosition(true).y
  print("walker", walker:GetKeyValue("hook"), walker:GetPhysicsMode(), math.abs(y) < 0.02, string.format("%.3f", y))
end
world:Release()
print("finished")
LUA
  for mode in "" "-sandbox"; do
    run $mode
    expect_status 0
    [ "$(grep -cE "^walker	Collision	1	true	" "$OUTPUT")" -eq 3 ] || fail "$mode: a walker turned in its collision is no body at rest"
    expect_match "^walker	UpdatePhysics	1	true	"
    expect_line "finished"
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Error:"
  done
  ;;
character_wake)
  # A box dropped on a character that has fallen asleep wakes it and is held
  # up by it: never does the box sink into the character it stands over. It
  # ends on the character or beside it on the floor. A box that
  # rests beside the character from the start wakes it not.
  cat > Scripts/Sleeper.lua <<'LUA'
function Script:Sleep() sleeps = sleeps + 1 end
function Script:Wake()
  wakes = wakes + 1
  -- The worst a woken character can do: leave character mode and fill the
  -- world around it.
  if self.entity:GetKeyValue("worst") == "1" then
    self.entity:SetPhysicsMode(Entity.RigidBodyPhysics)
    for i = 1, 5 do MakeBox(9 + i * 1.5, 0.5, 3) end
  end
end
LUA
  main_lua <<'LUA'
import "Scripts/Scene.lua"
sleeps, wakes = 0, 0
local world = World:Create()
MakeFloor()
local player = Pivot:Create()
player:SetScript("Scripts/Sleeper.lua")
player:SetMass(1)
player:SetPhysicsMode(Entity.CharacterPhysics)
-- A box at rest beside it wakes it no more than the floor does.
MakeBox(-0.95, 0.5, 0)
local worst = Pivot:Create()
local shape = Shape:Box(0, 0.9, 0, 0, 0, 0, 0.8, 1.8, 0.8)
worst:SetShape(shape)
shape:Release()
worst:SetPosition(10, 0, 0)
worst:SetKeyValue("worst", "1")
worst:SetScript("Scripts/Sleeper.lua")
worst:SetMass(1)
worst:SetPhysicsMode(Entity.CharacterPhysics)
local frames = 0
while sleeps < 2 and frames < 120 do
  frames = frames + 1
  Time:Step(60)
  world:Update()
end
print("asleep", sleeps > 0, wakes)
-- The box's bottom starts 0.2 over the character's head (1.8 high).
local box = MakeBox(0, 2.5, 0)
MakeBox(10, 2.5, 0)
local clearance = 1
for frame = 1, 180 do
  Time:Step(60)
  world:Update()
  local b, p = box:GetPosition(true), player:GetPosition(true)
  local apart = math.sqrt((b.x - p.x) ^ 2 + (b.z - p.z) ^ 2)
  if apart < 0.5 then clearance = math.min(clearance, (b.y - 0.5) - (p.y + 1.8)) end
end
print("held up", clearance > -0.15, string.format("%.2f", clearance))
print("woken", wakes > 0)
local y = box:GetPosition(true).y
print("box on the floor or the character", math.abs(y - 0.5) < 0.05 or math.abs(y - player:GetPosition(true).y - 2.3) < 0.1)
print("worst", worst:GetPhysicsMode(), math.abs(worst:GetPosition(true).y) < 0.02)
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "asleep	true	0"
  expect_match "^held up	true	"
  expect_line "woken	true"
  expect_line "box on the floor or the character	true"
  expect_line "worst	1	true"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
