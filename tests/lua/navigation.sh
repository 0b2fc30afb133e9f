#!/usr/bin/env bash
# Navigation scripts run by the real orvane executable: a world's navigation
# mesh built from box shapes or a terrain with trees, and a character walking
# through the crowd on the game clock, checked by what the game prints and how it ends (a sanitizer or
# leak report ends it with a failing status). With a display the navigation
# geometry comes from surfaces, so those cases open a window; a server's
# cases gather it without one.
# Usage: navigation.sh <orvane executable> <source root> <case> <map writer>
WORK_TAG=navigation
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
WRITER="${4:-}"
expect_clean() { expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic"; }
# run_bounded [arguments...]: as run, but a game that hangs is ended after
# five minutes and fails the case instead of the whole run (a server's walks
# build whole meshes, and take half a minute on a busy machine under the
# sanitizers).
run_bounded() {
  timeout 300 "$ORVANE" "$@" >"$OUTPUT" 2>&1
  STATUS=$?
  [ "$STATUS" -ne 124 ] || fail "the game hung"
}
# A server's cases run without a display; the rest open windows.
case "$CASE" in
headless_*) unset DISPLAY ;;
*) [ -n "${DISPLAY:-}" ] || { echo "skipped ($CASE): no X display"; exit 77; } ;;
esac

# The renderer's shaders and the navigation material come from the starter.
cp -r "$SOURCE_ROOT/starter/Shaders" "$SOURCE_ROOT/starter/Materials" .

# A 40 × 40 floor with a wall across it at x = 0 from z = -14 to 6, and a
# terrain with a ridge to climb.
cat > Scripts/Room.lua <<'LUA'
function Block(x, y, z, sx, sy, sz)
  local block = Pivot:Create()
  local shape = Shape:Box(0, 0, 0, 0, 0, 0, sx, sy, sz)
  block:SetShape(shape)
  shape:Release()
  block:SetPosition(x, y, z)
  block:SetCollisionType(Collision.Scene)
  block:SetNavigationMode(true)
  return block
end

function Room()
  Block(0, -0.5, 0, 40, 1, 40)
  return Block(0, 1.5, -4, 1, 3, 20)
end

-- A 64 × 64 terrain with a ridge 3.2 high along z at x = 0, on ground 0.8 high.
function Ridge()
  local terrain = Terrain:Create(64)
  terrain:SetScale(1, 8, 1)
  for x = 0, 63 do
    local h = 0.1 + 0.4 * math.exp(-((x - 32) ^ 2) / 100)
    for z = 0, 63 do terrain:SetHeight(x, z, h) end
  end
  return terrain
end
-- A walker of mass 1 standing at (x, y, z).
function Character(x, y, z)
  local walker = Pivot:Create()
  walker:SetPosition(x, y, z)
  walker:SetMass(1)
  walker:SetPhysicsMode(Entity.CharacterPhysics)
  return walker
end
LUA

case "$CASE" in
walk_around)
  # The character walks around the wall's end to its goal and stops there;
  # it never stands inside the wall.
  main_lua <<'LUA'
import "Scripts/Room.lua"
local window = Window:Create("navigation", 0, 0, 64, 64)
local context = Context:Create(window)
local world = World:Create()
local wall = Room()
print("navigation mode", wall:GetNavigationMode())
print("built", world:BuildNavMesh())
-- The mesh shows to a camera in navigation debug mode.
local camera = Camera:Create()
camera:SetPosition(0, 20, -25)
camera:SetRotation(40, 0, 0)
camera:SetDebugNavigationMode(true)
world:Render()
context:Sync(false)
local walker = Pivot:Create()
walker:SetPosition(-5, 0, 0)
print("not a character", walker:GoToPoint(5, 0, 0))
-- A character without mass never moves.
walker:SetMass(1)
walker:SetPhysicsMode(Entity.CharacterPhysics)
print("going", walker:GoToPoint(Vec3(5, 0, 0), 6, 20))
local farthest, inside = 0, false
-- At most 30 seconds of fixed game time, in frames of 16 ms.
for _ = 1, 1875 do
  Time:Step(60)
  world:Update()
  local p = walker:GetPosition(true)
  farthest = math.max(farthest, p.z)
  if math.abs(p.x) < 0.5 and p.z > -14 and p.z < 6 then inside = true end
  if (p - Vec3(5, 0, 0)):Length() < 0.2 then break end
end
local p = walker:GetPosition(true)
print("around the wall", farthest > 6, inside)
print("arrived", math.abs(p.x - 5) < 0.2, math.abs(p.z) < 0.2)
walker:Stop()
world:Release()
context:Release()
window:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "navigation mode	true"
  expect_line "built	true"
  expect_no_match "Error: Failed to load material"
  expect_line "not a character	false"
  expect_line "going	true"
  expect_line "around the wall	true	false"
  expect_line "arrived	true	true"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
terrain_walk)
  # A character sent across a terrain climbs the ridge that spans it (there
  # is no way around), keeps its feet on the ground, passes the tree standing
  # in its way and stops at its goal. Bodies pass through the trees (nothing
  # answers their collision type), so only the navigation mesh can lead the
  # walker around one.
  main_lua <<'LUA'
import "Scripts/Room.lua"
local window = Window:Create("navigation", 0, 0, 64, 64)
local context = Context:Create(window)
local world = World:Create()
local terrain = Ridge()
local layer = VegetationLayer:Create()
local tree = Model:Box(1, 4, 1)
local shape = Shape:Box(0, 0, 0, 0, 0, 0, 1, 4, 1)
tree:SetShape(shape)
shape:Release()
layer:SetModel(tree)
tree:Release()
layer:SetScale(1, 1)
layer:SetCollisionType(40)
local m = layer:GetInstanceMatrix(-2, 0)
local trunk = Vec3(m[3].x, 0, m[3].z)
layer:SetVisibility(trunk.x, trunk.z, true)
print("built", world:BuildNavMesh())
local camera = Camera:Create()
camera:SetPosition(0, 30, -40)
camera:SetRotation(35, 0, 0)
world:Render()
context:Sync(false)
local walker = Pivot:Create()
walker:SetPosition(trunk.x - 8, terrain:GetElevation(trunk.x - 8, trunk.z), trunk.z)
walker:SetMass(1)
walker:SetPhysicsMode(Entity.CharacterPhysics)
local goal = Vec3(24, terrain:GetElevation(24, trunk.z), trunk.z)
print("going", walker:GoToPoint(goal, 6, 20))
local highest, offground, nearest = -100, 0, 100
-- At most 60 seconds of fixed game time, in frames of 16 ms.
for _ = 1, 3750 do
  Time:Step(60)
  world:Update()
  local p = walker:GetPosition(true)
  highest = math.max(highest, p.y)
  offground = math.max(offground, math.abs(p.y - terrain:GetElevation(p.x, p.z)))
  nearest = math.min(nearest, math.sqrt((p.x - trunk.x) ^ 2 + (p.z - trunk.z) ^ 2))
  if math.abs(p.x - goal.x) < 0.2 and math.abs(p.z - goal.z) < 0.2 then break end
end
local p = walker:GetPosition(true)
print("over the ridge", highest > 3.7)
print("on the ground", offground < 0.25)
print("around the tree", nearest > 0.9)
print("arrived", math.abs(p.x - goal.x) < 0.2, math.abs(p.z - goal.z) < 0.2)
print("measured", highest, offground, nearest, p.x, p.y, p.z)
walker:Stop()
world:Release()
context:Release()
window:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "built	true"
  expect_line "going	true"
  expect_line "over the ridge	true"
  expect_line "on the ground	true"
  expect_line "around the tree	true"
  expect_line "arrived	true	true"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
sleep_releases_world)
  # A scene of another world size replaces the navigation mesh as it loads;
  # the old mesh puts the walking character to sleep, and its "Sleep" script
  # lets the world go. The load finishes, the world goes after it and
  # nothing reads its lists once it is gone.
  mkdir -p Maps
  "$WRITER" Maps/wide.map sample 42 "" 2048 || fail "writer"
  cat > Scripts/Sleeper.lua <<'LUA'
function Script:Sleep()
  if world == nil then return end
  local w = world
  world = nil
  w:Release()
  released = true
end
LUA
  main_lua <<'LUA'
import "Scripts/Room.lua"
local window = Window:Create("navigation", 0, 0, 64, 64)
local context = Context:Create(window)
world = World:Create()
Room()
print("built", world:BuildNavMesh())
local walker = Pivot:Create()
walker:SetPosition(-5, 0, 0)
walker:SetMass(1)
walker:SetPhysicsMode(Entity.CharacterPhysics)
walker:SetScript("Scripts/Sleeper.lua")
print("going", walker:GoToPoint(Vec3(-5, 0, 10), 3, 8))
for _ = 1, 10 do
  Time:Step()
  world:Update()
end
print("loaded", Map:Load("Maps/wide.map"))
print("released", released == true, World:GetCurrent() == nil)
collectgarbage()
context:Release()
window:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "built	true"
    expect_line "going	true"
    expect_line "loaded	true	Maps/wide.map"
    expect_line "released	true	true"
    expect_line "finished"
    expect_clean
  done
  ;;
follow_in_wake)
  # A sleeping walker sent to a point wakes, and its "Wake" script makes it
  # follow a leader meanwhile: the walk to the point wins, and the walker is
  # on the leader's list of followers only while it follows it. The leader
  # then goes: released by the game, with its world, or by the walker's own
  # "Sleep" script; the game goes on in each case instead of hanging.
  cat > Scripts/Walker.lua <<'LUA'
function Script:Wake()
  if not nested then
    nested = true
    print("nested follow", self.entity:Follow(leader, 3, 8))
  end
end
function Script:Sleep()
  if releaseonsleep and leader ~= nil then
    local l = leader
    leader = nil
    l:Release()
  end
end
LUA
  main_lua <<'LUA'
import "Scripts/Room.lua"
local window = Window:Create("navigation", 0, 0, 64, 64)
local context = Context:Create(window)
local endings = {
  release = function(walker) local l = leader leader = nil l:Release() end,
  world = function(walker) local w = world world = nil w:Release() end,
  -- No path there: the walker stops and falls asleep.
  sleep = function(walker)
    releaseonsleep = true
    walker:GoToPoint(Vec3(500, 0, 500), 3, 8)
  end,
}
for _, name in ipairs({"release", "world", "sleep"}) do
  nested, releaseonsleep = false, false
  world = World:Create()
  Room()
  world:BuildNavMesh()
  leader = Pivot:Create()
  leader:SetPosition(-5, 0, 10)
  local walker = Pivot:Create()
  walker:SetPosition(-5, 0, 0)
  walker:SetMass(1)
  walker:SetPhysicsMode(Entity.CharacterPhysics)
  walker:SetScript("Scripts/Walker.lua")
  -- Nowhere to go: the walker falls asleep, so the next walk wakes it.
  print(name, "unreachable", walker:GoToPoint(Vec3(500, 0, 500), 3, 8))
  print(name, "going", walker:GoToPoint(Vec3(-10, 0, -10), 3, 8), nested)
  for _ = 1, 10 do
    Time:Step()
    world:Update()
  end
  local goal = Vec3(-10, 0, -10)
  local before = (walker:GetPosition(true) - goal):Length()
  endings[name](walker)
  print(name, "leader gone", leader == nil)
  if world ~= nil then
    for _ = 1, 60 do
      Time:Step()
      world:Update()
    end
    -- The leader's end stops only its followers.
    if name == "release" then
      print(name, "still walking", (walker:GetPosition(true) - goal):Length() < before - 1)
    end
    world:Release()
    world = nil
  end
end
collectgarbage()
context:Release()
window:Release()
print("finished")
LUA
  run_bounded -sandbox
  expect_status 0
  for name in release world sleep; do
    expect_line "$name	unreachable	false"
    expect_line "$name	going	true	true"
  done
  [ "$(grep -cxF "nested follow	true" "$OUTPUT")" -eq 3 ] || fail "the nested follows did not all start"
  expect_line "release	leader gone	true"
  expect_line "release	still walking	true"
  expect_line "sleep	leader gone	true"
  expect_line "finished"
  expect_clean
  ;;
headless_walk)
  # A dedicated server has no graphics driver: its navigation mesh is built
  # from the same triangles without surfaces, and a walker crosses a scene's
  # floor, a floor of script shapes (around the wall on it) and a terrain.
  mkdir -p Maps
  "$WRITER" Maps/walkway.map walkway || fail "writer"
  main_lua <<'LUA'
import "Scripts/Room.lua"
local function walk(name, world, from, to)
  print(name, "built", world:BuildNavMesh())
  local walker = Pivot:Create()
  walker:SetPosition(from)
  walker:SetMass(1)
  walker:SetPhysicsMode(Entity.CharacterPhysics)
  local going = walker:GoToPoint(to, 6, 20)
  -- At most 30 seconds of fixed game time, in frames of 16 ms.
  for _ = 1, 1875 do
    Time:Step(60)
    world:Update()
    local p = walker:GetPosition(true)
    if math.abs(p.x - to.x) < 0.2 and math.abs(p.z - to.z) < 0.2 then break end
  end
  local p = walker:GetPosition(true)
  print(name, "going", going, "arrived", math.abs(p.x - to.x) < 0.2 and math.abs(p.z - to.z) < 0.2)
  walker:Stop()
end

local world = World:Create()
print("loaded", (Map:Load("Maps/walkway.map")))
walk("scene", world, Vec3(-8, 0, -8), Vec3(8, 0, 8))
world:Release()

world = World:Create()
Room()
walk("shapes", world, Vec3(-5, 0, 0), Vec3(5, 0, 0))
world:Release()

world = World:Create()
local terrain = Ridge()
walk("terrain", world, Vec3(-16, terrain:GetElevation(-16, 0), 0), Vec3(16, terrain:GetElevation(16, 0), 0))
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run_bounded $mode
    expect_status 0
    expect_line "loaded	true"
    for name in scene shapes terrain; do
      expect_line "$name	built	true"
      expect_line "$name	going	true	arrived	true"
    done
    expect_line "finished"
    expect_clean
  done
  ;;
headless_walkers)
  # Characters made before the mesh is built walk once it is; targets above
  # and below the floor are walked to the floor under or over them, and a
  # target out of reach or a walker that stands nowhere answers false. A
  # scene's world far too large for navigation keeps tiles of bounded size
  # and says so, and a walker on its floor is sent off.
  mkdir -p Maps
  for size in 1e6 3e10 1e30; do
    "$WRITER" "Maps/huge$size.map" walkway "$size" || fail "writer"
  done
  main_lua <<'LUA'
import "Scripts/Room.lua"
local function run(world, frames, walker, to)
  for _ = 1, frames do
    Time:Step(60)
    world:Update()
  end
  local p = walker:GetPosition(true)
  return math.abs(p.x - to.x) < 0.3 and math.abs(p.z - to.z) < 0.3
end

local world = World:Create()
Block(0, -0.5, 0, 30, 1, 30)
local early = Character(-5, 0, 0)
local nowhere = Character(40, 0, 0)
print("built", world:BuildNavMesh())
print("early going", early:GoToPoint(5, 0, -3, 6, 20))
print("nowhere going", nowhere:GoToPoint(0, 0, 0, 6, 20))
print("early arrived", run(world, 200, early, Vec3(5, 0, -3)))
early:Release()
nowhere:Release()
world:Release()

for _, h in ipairs({-2, 1.5, 3.5}) do
  world = World:Create()
  Block(0, -0.5, 0, 30, 1, 30)
  world:BuildNavMesh()
  local walker = Character(0, 0, 0)
  local going = walker:GoToPoint(0, h, -8, 6, 20)
  print("height " .. h, going, run(world, 200, walker, Vec3(0, 0, -8)))
  walker:Release()
  world:Release()
end
world = World:Create()
Block(0, -0.5, 0, 30, 1, 30)
world:BuildNavMesh()
local walker = Character(0, 0, 0)
print("out of reach", walker:GoToPoint(0, 4, -8, 6, 20))
local eyes = Pivot:Create()
eyes:SetPosition(0, 1.6, -6)
print("following", walker:Follow(eyes, 6, 20))
print("under the eyes", run(world, 200, walker, Vec3(0, 0, -6)))
walker:Release()
eyes:Release()
world:Release()

for _, size in ipairs({"1e6", "3e10", "1e30"}) do
  world = World:Create()
  print("loaded " .. size, (Map:Load("Maps/huge" .. size .. ".map")))
  world:Update()
  print("built " .. size, world:BuildNavMesh())
  walker = Character(-8, 0, -8)
  print("going " .. size, walker:GoToPoint(8, 0, 8, 6, 20))
  walker:Release()
  world:Release()
end
print("finished")
LUA
  for mode in "" -sandbox; do
    run_bounded $mode
    expect_status 0
    expect_line "built	true"
    expect_line "early going	true"
    expect_line "nowhere going	false"
    expect_line "early arrived	true"
    for h in -2 1.5 3.5; do expect_line "height $h	true	true"; done
    expect_line "out of reach	false"
    expect_line "following	true"
    expect_line "under the eyes	true"
    for size in 1e+06 3e+10 1e+30; do
      expect_line "Error: World size $size is too large for navigation; the navigation mesh covers the middle 8192 units."
    done
    for size in 1e6 3e10 1e30; do
      expect_line "loaded $size	true"
      expect_line "built $size	true"
      expect_line "going $size	true"
    done
    expect_line "finished"
    expect_clean
  done
  ;;
headless_odd_numbers)
  # A scene whose world is smaller than a navigation tile's one cell still
  # gets a mesh of whole cells, built without a number beyond range; a
  # terrain scale that is no number or far past any world is refused, as a
  # scene's is, and the terrain keeps the scale it had.
  mkdir -p Maps
  "$WRITER" Maps/small.map walkway 4 || fail "writer"
  main_lua <<'LUA'
local world = World:Create()
print("loaded", (Map:Load("Maps/small.map")))
print("built", world:BuildNavMesh())
world:Release()
world = World:Create()
local terrain = Terrain:Create(64)
terrain:SetScale(2, 8, 2)
terrain:SetNavigationMode(true)
local kept = 0
for _, bad in ipairs({0 / 0, math.huge, -math.huge, 1e30, -2e7}) do
  for axis = 1, 3 do
    local scale = {2, 8, 2}
    scale[axis] = bad
    terrain:SetScale(scale[1], scale[2], scale[3])
    local s = terrain:GetScale()
    if s.x == 2 and s.y == 8 and s.z == 2 then kept = kept + 1 end
  end
end
print("kept", kept)
print("terrain built", world:BuildNavMesh())
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run_bounded $mode
    expect_status 0
    expect_line "loaded	true"
    expect_line "built	true"
    expect_line "kept	15"
    expect_line "terrain built	true"
    [ "$(grep -cxF "Error: Terrain scale out of range." "$OUTPUT")" -eq 15 ] || fail "not every scale was refused"
    expect_line "finished"
    expect_clean
  done
  ;;
headless_same_walks)
  # The same game walks the same way in every run: copies of one game run
  # side by side (plain and with -sandbox, each having drawn a different
  # count of random numbers first, as a client's particles do) print the
  # same positions to the bit. Its blocks and terrain are new when the mesh
  # is built, and another block placed during the walk rebuilds tiles on
  # threads under the walkers.
  main_lua <<'LUA'
import "Scripts/Room.lua"
import "Scripts/Draws.lua"
for _ = 1, draws do Math:Random() end
local function character(p)
  local walker = Pivot:Create()
  walker:SetPosition(p)
  walker:SetMass(1)
  walker:SetPhysicsMode(Entity.CharacterPhysics)
  return walker
end
local world = World:Create()
local terrain = Ridge()
for i = 0, 11 do Block(-22 + i * 4, 1, 6 + (i % 3) * 4, 1, 2, 1) end
print("built", world:BuildNavMesh())
local function ground(x, z) return Vec3(x, terrain:GetElevation(x, z), z) end
local walker = character(ground(-25, -25))
local follower = character(ground(-28, -20))
print("going", walker:GoToPoint(ground(25, 25), 6, 20), follower:Follow(walker, 6, 20))
for frame = 1, 300 do
  Time:Step(60)
  world:Update()
  if frame == 30 then Block(0, 1, -10, 2, 2, 2) end
  if frame % 60 == 0 then
    for _, e in ipairs({walker, follower}) do
      local p = e:GetPosition(true)
      print(string.format("frame %d %.17g %.17g %.17g", frame, p.x, p.y, p.z))
    end
  end
end
world:Release()
print("finished")
LUA
  # Each copy in a game folder of its own.
  copies=""
  for copy in 0 1 2 3 4; do
    mkdir -p "../copy$copy"
    cp -r Scripts Shaders Materials "../copy$copy/"
    echo "draws = $((copy * 3))" > "../copy$copy/Scripts/Draws.lua"
    copies="$copies $copy"
  done
  for copy in $copies; do
    mode=""
    [ "$copy" -ge 3 ] && mode=-sandbox
    (cd "../copy$copy" && timeout 300 "$ORVANE" $mode > "../copy$copy.txt" 2>&1; echo "status $?" >> "../copy$copy.txt") &
  done
  wait
  cp ../copy0.txt "$OUTPUT"
  expect_line "status 0"
  expect_line "built	true"
  expect_line "going	true	true"
  expect_line "finished"
  expect_clean
  [ "$(grep -c '^frame ' "$OUTPUT")" -eq 10 ] || fail "the walk printed no positions"
  for copy in $copies; do
    grep '^frame ' "../copy$copy.txt" > "../walk$copy.txt"
    cmp -s ../walk0.txt "../walk$copy.txt" || { cp "../copy$copy.txt" "$OUTPUT"; diff ../walk0.txt "../walk$copy.txt"; fail "copy $copy walked elsewhere"; }
  done
  ;;
headless_far_walks)
  # Walkers reach their targets in worlds whose navigation cells are near a
  # unit high, as at 1024, also while the tiles under them and their targets
  # are rebuilt; the fastest pace a walker follows its agent at is walked,
  # and one past it or with no pace at all is refused with its line.
  mkdir -p Maps
  for size in 1024 8192 1e9; do
    "$WRITER" "Maps/way$size.map" walkway "$size" || fail "writer"
  done
  main_lua <<'LUA'
import "Scripts/Room.lua"
local function walk(world, walker, to, frames)
  for frame = 1, frames do
    Time:Step(60)
    world:Update()
    -- A block beside the target's path rebuilds the tiles under both.
    if frame == 2 then Block(7, 0.5, 2, 1, 1, 1) end
  end
  local p = walker:GetPosition(true)
  return math.sqrt((p.x - to.x) ^ 2 + (p.z - to.z) ^ 2) < 0.05
end
for _, size in ipairs({"8192", "1e9"}) do
  local world = World:Create()
  Map:Load("Maps/way" .. size .. ".map")
  print("built " .. size, world:BuildNavMesh())
  local walker = Character(-4, 0, -4)
  local going = walker:GoToPoint(4, 0, 4, 6, 20)
  print("arrived " .. size, going, walk(world, walker, Vec3(4, 0, 4), 200))
  world:Release()
end
local world = World:Create()
Map:Load("Maps/way1024.map")
world:BuildNavMesh()
local walker = Character(-4, 0, 0)
local going = walker:GoToPoint(4, 0, 0, 60, 120)
print("fastest", going, walk(world, walker, Vec3(4, 0, 0), 240))
local leader = Pivot:Create()
leader:SetPosition(-4, 0, 0)
print("no pace", walker:GoToPoint(-4, 0, 0, 0, 8), walker:Follow(leader, -1, 8), walker:Follow(leader, 3, 0))
print("too fast", walker:GoToPoint(-4, 0, 0, 1e6, 1e6), walker:Follow(leader, 61, 8))
world:Release()
print("finished")
LUA
  # Both modes side by side: each walk takes its seconds of game time.
  (timeout 300 "$ORVANE" > ../plain.txt 2>&1; echo "status $?" >> ../plain.txt) &
  (timeout 300 "$ORVANE" -sandbox > ../sandbox.txt 2>&1; echo "status $?" >> ../sandbox.txt) &
  wait
  for mode in plain sandbox; do
    cp "../$mode.txt" "$OUTPUT"
    expect_line "status 0"
    for size in 8192 1e9; do
      expect_line "built $size	true"
      expect_line "arrived $size	true	true"
    done
    expect_line "fastest	true	true"
    expect_line "no pace	false	false	false"
    expect_line "too fast	false	false"
    [ "$(grep -cxF "Error: Character speed out of range." "$OUTPUT")" -eq 5 ] || fail "not every pace was refused"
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
