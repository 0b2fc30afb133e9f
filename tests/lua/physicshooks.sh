#!/usr/bin/env bash
# Scripts that do the worst from inside the physics step: an "Overlap"
# function (called from the library's pair dispatch) or a "Collision"
# function takes its own body away, makes new bodies, copies itself, loads a
# scene, updates or releases the world, or raises an error. Run by the real
# orvane executable in sandbox mode (the error also without it); a sanitizer
# or leak report ends it with a failing status.
# Usage: physicshooks.sh <orvane executable> <source root> <case>
WORK_TAG=physicshooks
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
expect_clean() { expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic"; }

# A floor, boxes that each do one deed from the hook named in HOOK and answer
# what their "answer" key says, and the loop that steps the world on the game
# clock until a condition holds or the time runs out.
cp "$SOURCE_ROOT/tests/lua/physicsbodies.lua" Scripts/Scene.lua
cat >> Scripts/Scene.lua <<'LUA'

made = {}
done = {}
function Deed(entity, other)
  local name = entity:GetKeyValue("name")
  local deed = entity:GetKeyValue("deed")
  if done[name] then return end
  done[name] = true
  local p = entity:GetPosition(true)
  if deed == "mass" then entity:SetMass(0)
  elseif deed == "shape" then entity:SetShape(nil)
  elseif deed == "spawn" then
    -- Enough new pairs at once to make the library grow its pair array.
    for i = 1, 40 do made[#made + 1] = MakeBox(p.x, p.y + (i % 4) * 0.3, p.z, "spawned") end
  elseif deed == "copy" then made[#made + 1] = entity:Copy()
  elseif deed == "move" then entity:SetPosition(p.x, p.y + 3, p.z)
  elseif deed == "scale" then entity:SetScale(2, 2, 2)
  elseif deed == "kinematic" then entity:SetPhysicsMode(Entity.KinematicPhysics)
  elseif deed == "joint" then made[#made + 1] = Joint:Kinematic(p.x, p.y, p.z, entity)
  elseif deed == "other" then other:SetMass(0) other:SetShape(nil)
  elseif deed == "update" then print("nested update", pcall(world.Update, world))
  elseif deed == "map" then local loaded = Map:Load("Maps/none.map") print("map", loaded)
  elseif deed == "clear" then world:Clear() cleared = true
  elseif deed == "release" then world:Release() released = true
  end
end

-- In place of the shared stepper: it reads the global world at every step,
-- which a deed may clear or release. Fixed game time, as the shared one.
function StepUntil(done, seconds)
  for _ = 1, math.ceil(seconds * 60) do
    Time:Step(60)
    world:Update()
    if done() then return true end
  end
  return false
end

-- One box per deed over the floor, its "Overlap" answer in the key; the
-- boxes stand apart so that each meets only the floor.
function Boxes(deeds, answer)
  local boxes = {}
  for i, deed in ipairs(deeds) do
    local box = MakeBox((i - #deeds / 2) * 3, 0.6, 0, deed)
    box:SetKeyValue("deed", deed)
    box:SetKeyValue("answer", answer)
    box:SetScript("Scripts/Worst.lua")
    boxes[deed] = box
  end
  return boxes
end
LUA

cat > Scripts/Worst.lua <<'LUA'
function Script:Overlap(other)
  if HOOK == "Overlap" then Deed(self.entity, other) end
  local answer = self.entity:GetKeyValue("answer")
  return tonumber(answer)
end

function Script:Collision(other, position, normal, speed)
  if HOOK == "Collision" then Deed(self.entity, other) end
end
LUA

# The deeds that leave the world standing, from the hook named.
deeds_case() {
  main_lua <<LUA
import "Scripts/Scene.lua"
HOOK = "$1"
world = World:Create()
MakeFloor()
local deeds = {"mass", "shape", "spawn", "copy", "move", "scale", "kinematic", "joint", "update", "map"}
local boxes = Boxes(deeds, "1")
-- A box whose answer is 0 falls through the floor whatever it does meanwhile.
local ghost = MakeBox(0, 0.6, 6, "ghost")
ghost:SetKeyValue("deed", "spawn")
ghost:SetKeyValue("answer", "0")
ghost:SetScript("Scripts/Worst.lua")
StepUntil(function()
  for _, deed in ipairs(deeds) do if not done[deed] then return false end end
  return ghost:GetPosition(true).y < -3
end, 10)
local all = true
for _, deed in ipairs(deeds) do all = all and done[deed] == true end
print("every deed done", all)
print("made", #made > 40)
print("ghost fell through", ghost:GetPosition(true).y < -3)
-- The deeds took effect once the step was over.
StepUntil(function() return false end, 0.5)
print("static after mass 0", boxes.mass:GetMass(), boxes.mass:Active())
print("no shape", boxes.shape:GetShape())
print("kinematic", boxes.kinematic:GetPhysicsMode() == Entity.KinematicPhysics)
print("scaled box rests on the floor", math.abs(boxes.scale:GetPosition(true).y - 1) < 0.1)
world:Release()
print("finished")
LUA
  run -sandbox
  expect_status 0
  expect_line "every deed done	true"
  expect_line "made	true"
  expect_line "ghost fell through	true"
  expect_line "nested update	true"
  expect_line "Error: The physics of a world cannot be updated from inside its own update."
  expect_line "map	false"
  expect_line "static after mass 0	0	false"
  expect_line "no shape	nil"
  expect_line "kinematic	true"
  expect_line "scaled box rests on the floor	true"
  expect_line "finished"
  expect_clean
}

# The deeds that end the world, from the hook named; the game goes on.
ending_case() {
  main_lua <<LUA
import "Scripts/Scene.lua"
HOOK = "$1"
world = World:Create()
MakeFloor()
-- One of them takes the floor's body away from under all of them.
Boxes({"$2", "spawn", "mass", "other"}, "1")
StepUntil(function() return cleared or released end, 10)
print("ended", cleared or released)
if cleared then StepUntil(function() return false end, 0.2) world:Release() end
collectgarbage()
print("finished")
LUA
  run -sandbox
  expect_status 0
  expect_line "ended	true"
  expect_line "finished"
  expect_clean
}

# Each of twenty boxes landing on the floor calls "Collision" at every step;
# the calls are counted in the global calls, and the call that makes it 500
# raises an error when the global fail is set. The error ends the game, and
# the vectors the earlier calls were given go as they go when it ends
# normally: no leak either way, plain and in sandbox mode.
collision_error_case() {
  cat > Scripts/Failing.lua <<'LUA'
function Script:Collision(other, position, normal, speed)
  calls = calls + 1
  -- The last call's vector is kept: what the script holds goes back too.
  kept = normal
  if calls == 500 and fail then error("hook failed at call " .. calls) end
end
LUA
  for failing in true false; do
    main_lua <<LUA
import "Scripts/Scene.lua"
fail = $failing
calls = 0
world = World:Create()
MakeFloor()
for i = 1, 20 do MakeBox((i - 10) * 1.5, 0.6, 0):SetScript("Scripts/Failing.lua") end
StepUntil(function() return calls >= 500 end, 10)
print("calls", calls >= 500)
world:Release()
print("finished")
LUA
    for mode in "" -sandbox; do
      # shellcheck disable=SC2086
      run $mode
      if [ "$failing" = true ]; then
        expect_status 1
        expect_match '^Lua Error: [^|]*hook failed at call 500\|stack traceback:'
        expect_no_match "^finished"
      else
        expect_status 0
        expect_line "calls	true"
        expect_line "finished"
      fi
      expect_clean
    done
  done
}

case "$CASE" in
overlap_deeds) deeds_case Overlap ;;
collision_deeds) deeds_case Collision ;;
overlap_clear) ending_case Overlap clear ;;
overlap_release) ending_case Overlap release ;;
collision_release) ending_case Collision release ;;
collision_error) collision_error_case ;;
script_numbers)
  # Whole numbers from scripts beyond the int range reach vehicles and the
  # response table held to it; gears stop at the gear box.
  main_lua <<'LUA'
import "Scripts/Scene.lua"
world = World:Create()
MakeFloor()
local car = MakeBox(0, 1.2, 0, "car")
car:SetMass(200)
local vehicle = Vehicle:Create(car)
vehicle:AddTire(1, -0.3, 1.5, 10, 0.5, 0.3, true)
vehicle:AddTire(-1, -0.3, 1.5, 10, 0.5, 0.3, true)
vehicle:AddAxle(0, 1)
vehicle:AddAxle(2147483648, -1e300)
print("built", vehicle:Build())
vehicle:SetTransmissionMode(false)
vehicle:SetGear(2)
print("gear", vehicle:GetGear())
vehicle:SetGear(2147483647)
print("top gear", vehicle:GetGear())
vehicle:SetGear(1e300)
print("past the top", vehicle:GetGear())
vehicle:SetGear(-1e300)
print("below reverse", vehicle:GetGear())
vehicle:SetGear(0 / 0)
print("not a number", vehicle:GetGear())
-- A tire index lies in 0 ... CountTires - 1; past it is the script's error.
print("far tire slip", pcall(vehicle.GetTireSlip, vehicle, 4294967296))
print("far tire force", pcall(vehicle.GetTireLateralForce, vehicle, -1e300))
print("far tire matrix", pcall(vehicle.GetTireMatrix, vehicle, 1e300))
print("tire 7 matrix", pcall(vehicle.GetTireMatrix, vehicle, 7))
print("tire -1 slip", pcall(vehicle.GetTireSlip, vehicle, -1))
print("tire 2 force", pcall(vehicle.GetTireLateralForce, vehicle, 2))
print("last tire", vehicle:GetTireSlip(1), vehicle:GetTireLateralForce(1), vehicle:GetTireMatrix(1) ~= nil)
Collision:SetResponse(4294967296, 1, 1)
StepUntil(function() return false end, 0.1)
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
  # shellcheck disable=SC2086
  run $mode
  expect_status 0
  expect_line "built	true"
  expect_line "gear	2"
  expect_line "top gear	6"
  expect_line "past the top	6"
  expect_line "below reverse	6"
  expect_line "not a number	0"
  expect_line "Error: Axle tire index out of range."
  expect_line "far tire slip	false	Tire index 2147483647 is out of range."
  expect_line "far tire force	false	Tire index -2147483648 is out of range."
  expect_line "far tire matrix	false	Tire index 2147483647 is out of range."
  expect_line "tire 7 matrix	false	Tire index 7 is out of range."
  expect_line "tire -1 slip	false	Tire index -1 is out of range."
  expect_line "tire 2 force	false	Tire index 2 is out of range."
  expect_line "last tire	0	0	true"
  expect_line "Error: Collision type out of range (0 to 99): 2147483647, 1."
  expect_line "finished"
  expect_clean
  done
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
