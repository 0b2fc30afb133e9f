#!/usr/bin/env bash
# Terrain scripts run by the real orvane executable with the starter's shaders:
# a terrain made, shaped, painted, rendered, collided with and picked, checked
# by what the game prints and how it ends (a sanitizer or leak report ends it
# with a failing status).
# Usage: terrain.sh <orvane executable> <source root> <case>
WORK_TAG=terrain
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
# A server's cases run without a display (run_headless); the rest open windows.
case "$CASE" in
headless_*) ;;
*) skip_without_display ;;
esac
copy_starter_shaders
# The terrain's patches are navigation geometry: the tiles an edit touches are
# rebuilt, and their debug meshes take the navigation material.
cp "$SOURCE_ROOT/starter/Materials/Common/NavMesh.mat" Materials/Common/

case "$CASE" in
headless_trees)
  # A server's navigation goes round a tree of a vegetation layer: the
  # layer's collision is made from its model's shape without any surface.
  main_lua <<'LUA'
local world = World:Create()
local terrain = Terrain:Create(64)
terrain:SetScale(1, 8, 1)
for x = 0, 63 do
  for z = 0, 63 do terrain:SetHeight(x, z, 0.1) end
end
local layer = VegetationLayer:Create()
local tree = Model:Create()
local shape = Shape:Box(0, 2, 0, 0, 0, 0, 1, 4, 1)
tree:SetShape(shape)
shape:Release()
layer:SetModel(tree)
tree:Release()
layer:SetScale(1, 1)
layer:SetCollisionType(40)
local m = layer:GetInstanceMatrix(0, 1)
local trunk = Vec3(m[3].x, 0, m[3].z)
layer:SetVisibility(trunk.x, trunk.z, true)
print("built", world:BuildNavMesh())
local walker = Pivot:Create()
walker:SetPosition(trunk.x - 8, terrain:GetElevation(trunk.x - 8, trunk.z), trunk.z)
walker:SetMass(1)
walker:SetPhysicsMode(Entity.CharacterPhysics)
local goal = Vec3(trunk.x + 8, terrain:GetElevation(trunk.x + 8, trunk.z), trunk.z)
print("going", walker:GoToPoint(goal, 6, 20))
local nearest = 100
-- At most 20 seconds of fixed game time, in frames of 16 ms.
for _ = 1, 1250 do
  Time:Step(60)
  world:Update()
  local p = walker:GetPosition(true)
  nearest = math.min(nearest, math.sqrt((p.x - trunk.x) ^ 2 + (p.z - trunk.z) ^ 2))
  if math.abs(p.x - goal.x) < 0.2 and math.abs(p.z - goal.z) < 0.2 then break end
end
local p = walker:GetPosition(true)
print("around the tree", nearest > 0.9)
print("arrived", math.abs(p.x - goal.x) < 0.2, math.abs(p.z - goal.z) < 0.2)
print("measured", nearest, p.x, p.z)
walker:Stop()
-- A body meets the same tree.
Collision:SetResponse(40, Collision.Prop, Collision.Collide)
local ball = Pivot:Create()
local sphere = Shape:Sphere()
ball:SetShape(sphere)
sphere:Release()
ball:SetCollisionType(Collision.Prop)
ball:SetMass(1)
local ground = terrain:GetElevation(trunk.x, trunk.z)
ball:SetPosition(trunk.x, ground + 6, trunk.z)
for _ = 1, 90 do
  Time:Step(60)
  world:Update()
end
print("on the tree", math.abs(ball:GetPosition(true).y - (ground + 4.5)) < 0.1, ball:GetPosition(true).y - ground)
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run_headless $mode
    expect_status 0
    expect_line "built	true"
    expect_line "going	true"
    expect_line "around the tree	true"
    expect_line "arrived	true	true"
    expect_match "^on the tree	true	"
    expect_line "finished"
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic"
  done
  ;;
script_api)
  main_lua <<'LUA'
local window = Window:Create("terrain", 0, 0, 96, 64)
local context = Context:Create(window)
local world = World:Create()
world:SetTerrainQuality(0)
local terrain = Terrain:Create(64, true)
print("create", terrain ~= nil, Terrain:Create(64) == nil, Terrain:Create(100) == nil)
print("found", world:CountEntities(Object.TerrainClass), world:GetEntity(0, Object.TerrainClass) == terrain)
terrain:SetScale(1, 20, 1)
for x = 0, 63 do
  for z = 0, 63 do terrain:SetHeight(x, z, 0.25 + x * 0.002) end
end
terrain:SetHeight(3, 4, 0.5)
print("height", math.abs(terrain:GetHeight(3, 4) - 32768 / 65535) < 1e-7, terrain:GetHeight(-1, 0), terrain:GetHeight(2.9, 4) == terrain:GetHeight(2, 4))
terrain:SetHeight(3, 4, 0.25 + 3 * 0.002, nil)
print("elevation needs its flag", pcall(terrain.SetElevation, terrain, 1, 2, 3) == false)
terrain:SetElevation(1, 2, 5.2, false)
local loaded, path = terrain:LoadHeightmap("Missing.raw")
print("load", loaded, path)
local slope = terrain:GetSlope(0, 0)
print("slope", slope > 1 and slope < 3, terrain:GetNormal(0, 0).y > 0.99)
local grass = Texture:Create(4, 4)
terrain:SetLayerTexture(0, grass)
terrain:SetLayerTexture(1, grass, 0)
terrain:SetLayerAlpha(1, 5, 6, 0.5)
terrain:SetLayerAlpha(1, 0.25)
terrain:SetLayerScale(1, 4, 8)
terrain:SetTextureStageDistance(32, 2)
print("layer", terrain:GetLayerTexture(1) == grass, terrain:GetLayerTexture(0, 3) == nil, terrain:GetLayerScale(1).y, terrain:GetLayerScale(16).x)
grass:Release()
local camera = Camera:Create()
camera:SetPosition(0, 30, -40)
camera:SetRotation(30, 0, 0)
world:Render()
context:Sync(false)
world:Render()
context:Sync(false)
local ball = Pivot:Create()
local shape = Shape:Sphere()
ball:SetShape(shape)
shape:Release()
ball:SetCollisionType(Collision.Prop)
ball:SetPosition(2, 15, 3)
ball:SetMass(1)
ball:SetFriction(10, 10)
-- Three seconds of fixed game time, in frames of 16 ms.
for _ = 1, 188 do
  Time:Step(60)
  world:Update()
end
local p = ball:GetPosition(true)
print("rests", math.abs(p.y - (terrain:GetElevation(p.x, p.z) + 0.5)) < 0.1)
local info = PickInfo()
print("pick", world:Pick(Vec3(-10.5, 50, -7.25), Vec3(-10.5, -50, -7.25), info, 0, true), info.entity == terrain)
print("picked at", math.abs(info.position.y - terrain:GetElevation(-10.5, -7.25)) < 0.01)
world:Release()
context:Release()
window:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "create	true	true	true"
  expect_line "found	1	true"
  expect_line "height	true	0	true"
  expect_line "elevation needs its flag	true"
  expect_line "load	false	Missing.raw"
  expect_line "slope	true	true"
  expect_line "layer	true	true	8	0"
  expect_line "rests	true"
  expect_line "pick	true	true"
  expect_line "picked at	true"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Failed to"
  ;;
vegetation)
  # A layer of box trees: made, filled, collided with and picked, then the
  # terrain takes it along when the world goes.
  main_lua <<'LUA'
local window = Window:Create("vegetation", 0, 0, 96, 64)
local context = Context:Create(window)
local world = World:Create()
print("no terrain", VegetationLayer:Create() == nil)
local terrain = Terrain:Create(64)
local layer = VegetationLayer:Create()
local second = terrain:AddVegetationLayer()
print("layers", terrain:CountVegetationLayers(), terrain:GetVegetationLayer(0) == layer, layer:GetSeed(), second:GetSeed(), terrain:GetVegetationLayer(2) == nil)
print("defaults", layer:GetDensity(), layer:GetViewDistance(), layer:GetBillboardDistance(), layer:GetBillboardMode())
local tree = Model:Box(1, 4, 1)
local shape = Shape:Box(0, 0, 0, 0, 0, 0, 1, 4, 1)
tree:SetShape(shape)
shape:Release()
for x = -32, 31 do
  for z = -32, 31 do layer:SetVisibility(x, z, true) end
end
print("visible", layer:GetVisibility(3, 4), second:GetVisibility(3, 4), layer:GetVisibility(500, 0))
layer:SetModel(tree)
tree:Release()
local loaded, path = layer:SetModel("Models/none.mdl")
print("missing model", loaded, path)
layer:SetCollisionType(40)
Collision:SetResponse(40, Collision.Prop, Collision.Collide)
local m = layer:GetInstanceMatrix(1, 1)
local top = 2 * layer:GetInstanceScale(1, 1).y
local ball = Pivot:Create()
local sphere = Shape:Sphere()
ball:SetShape(sphere)
sphere:Release()
ball:SetCollisionType(Collision.Prop)
ball:SetPosition(m[3].x, top + 4, m[3].z)
ball:SetMass(1)
-- Two seconds of fixed game time, in frames of 16 ms.
for _ = 1, 125 do
  Time:Step(60)
  world:Update()
end
print("stops on the tree", math.abs(ball:GetPosition(true).y - (top + 0.5)) < 0.1)
local info = PickInfo()
local hit = layer:Pick(Vec3(m[3].x, 50, m[3].z), Vec3(m[3].x, -50, m[3].z), info, 0, true)
print("pick", hit, info.entity == layer, math.abs(info.position.y - top) < 0.01, math.abs(info.position.x - m[3].x) < 0.01)
local found = PickInfo()
print("world pick", world:Pick(Vec3(m[3].x, 50, m[3].z), Vec3(m[3].x, -50, m[3].z), found, 0, true), found.entity == layer)
print("filtered", layer:Pick(Vec3(m[3].x, 50, m[3].z), Vec3(m[3].x, -50, m[3].z), info, 0, true, false, Collision.Scene))
print("copy", layer:Copy() == nil, layer:GetClassName())
world:Release()
context:Release()
window:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "no terrain	true"
  expect_line "layers	2	true	0	1	true"
  expect_line "defaults	8	100	30	true"
  expect_line "visible	true	false	false"
  expect_line "missing model	false	Models/none.mdl"
  expect_line "stops on the tree	true"
  expect_line "pick	true	true	true	true"
  expect_line "world pick	true	true"
  expect_line "filtered	false"
  expect_line "copy	true	VegetationLayer"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
odd_queries)
  # What a script can ask of a terrain and a new vegetation layer, in the
  # sandbox: queries before anything built the layer's table, positions that
  # are no number or far away, and the layer weights read back.
  main_lua <<'LUA'
local window = Window:Create("queries", 0, 0, 96, 64)
local context = Context:Create(window)
local world = World:Create()
local terrain = Terrain:Create(64)
terrain:SetScale(1, 10, 1)
local layer = VegetationLayer:Create()
layer:SetVisibility(0, 0, true)
layer:SetModel(Model:Box())
local m = layer:GetInstanceMatrix(0, 0)
local s = layer:GetInstanceScale(0, 0)
print("new layer", s.x >= 0.75 and s.x <= 1.25, math.abs(m[3].x) <= 4)
local fresh = VegetationLayer:Create()
local c = fresh:GetInstanceColor(3, 4)
local t = VegetationLayer:Create():GetInstanceScale(3, 4)
print("fresh layers", c.x == c.y and c.x >= 0 and c.x <= 1, t.x >= 0.75 and t.x <= 1.25)
print("fresh pick", VegetationLayer:Create():Pick(Vec3(0, 50, 0), Vec3(0, -50, 0), PickInfo(), 0, true))
local nan, big = 0 / 0, 1e30
local sane = true
for _, p in ipairs({{nan, 0}, {0, nan}, {big, 0}, {-big, big}, {math.huge, -math.huge}}) do
  local n = terrain:GetNormal(p[1], p[2])
  sane = sane and n.y > 0.99 and terrain:GetSlope(p[1], p[2]) < 1 and terrain:GetElevation(p[1], p[2]) == 0
  sane = sane and not layer:GetVisibility(p[1], p[2])
  layer:SetVisibility(p[1], p[2], true)
  layer:GetInstanceMatrix(p[1], p[2])
end
print("odd positions", sane)
local grass = Texture:Create(4, 4)
terrain:SetLayerTexture(0, grass)
terrain:SetLayerTexture(1, grass)
print("weights", terrain:GetLayerAtPoint(5, 6), terrain:GetLayerAlpha(1, 5, 6))
terrain:SetLayerAlpha(1, 5, 6, 0.75)
print("painted", terrain:GetLayerAtPoint(5, 6), terrain:GetLayerAlpha(1, 5, 6), terrain:GetLayerAtPoint(6, 5), terrain:GetLayerAtPoint(64, 0))
grass:Release()
world:Release()
context:Release()
window:Release()
print("finished")
LUA
  run -sandbox
  expect_status 0
  expect_line "new layer	true	true"
  expect_line "fresh layers	true	true"
  expect_line "fresh pick	false"
  expect_line "odd positions	true"
  expect_line "weights	0	false"
  expect_line "painted	1	true	0	-1"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
far_and_flat)
  # Patches drawn at scales and distances that leave no usable distance: a
  # scale of 0, NaN, negative or tiny, a camera a thousand billion units off
  # or at no number, an orthographic camera with a zoom that is no number;
  # each still picks one of the five meshes and places its texture levels.
  main_lua <<'LUA'
local window = Window:Create("lod", 0, 0, 96, 64)
local context = Context:Create(window)
local world = World:Create()
local terrain = Terrain:Create(64)
local camera = Camera:Create()
camera:SetRange(0.1, 1e13)
camera:SetRotation(90, 0, 0)
local nan = 0 / 0
local cases = {
  {0, 1, 1, 10}, {nan, 1, 1, 10}, {-1, 1, 1, 10}, {1e-30, 1, 1, 10}, {1, 1, 1, 1e12}, {1, 1, 1, 1e13},
}
for i, c in ipairs(cases) do
  terrain:SetScale(c[1], c[2], c[3])
  camera:SetPosition(0, c[4], 0)
  world:Render()
  context:Sync(false)
  print("drawn", i)
end
terrain:SetScale(1, 1, 1)
-- A camera at no number, or beyond what an int counts, still places the
-- terrain's texture levels.
for i, p in ipairs({nan, 1e30, -1e30}) do
  camera:SetPosition(p, 10, p)
  world:Render()
  context:Sync(false)
  print("camera drawn", i)
end
camera:SetPosition(0, 10, 0)
camera:SetProjectionMode(2)
camera:SetZoom(nan)
world:Render()
context:Sync(false)
world:Release()
context:Release()
window:Release()
print("finished")
LUA
  run -sandbox
  expect_status 0
  for i in 1 2 3 4 5 6; do expect_line "drawn	$i"; done
  for i in 1 2 3; do expect_line "camera drawn	$i"; done
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
layer_settings)
  # The layer settings a script reaches, as a table of alike calls: each
  # starts at its default on every layer, a set reaches only its own layer
  # (modes truncated to whole numbers), and a layer outside 0-15 takes
  # nothing and answers zero.
  main_lua <<'LUA'
local window = Window:Create("layers", 0, 0, 96, 64)
local context = Context:Create(window)
local world = World:Create()
local terrain = Terrain:Create(64)
local function same(value, expected)
  if type(expected) == "number" then return type(value) == "number" and math.abs(value - expected) < 1e-5 end
  return math.abs(value.x - expected[1]) < 1e-5 and math.abs(value.y - expected[2]) < 1e-5 and math.abs(value.z - expected[3]) < 1e-5
end
-- name, default, the values set, what is read back, what a missing layer answers
local settings = {
  {"Displacement", 0.1, {0.75}, 0.75, 0},
  {"TextureLookupMode", 1, {3}, 3, 0},
  {"TextureMappingMode", 0, {2.9}, 2, 0},
  {"SlopeConstraints", {0, 90, 5}, {10, 40, 2}, {10, 40, 2}, {0, 0, 0}},
  {"HeightConstraints", {0, 10000, 5}, {-5, 120, 1.5}, {-5, 120, 1.5}, {0, 0, 0}},
}
for _, s in ipairs(settings) do
  local get, set = terrain["GetLayer" .. s[1]], terrain["SetLayer" .. s[1]]
  local defaults = same(get(terrain, 0), s[2]) and same(get(terrain, 15), s[2])
  set(terrain, 15, unpack(s[3]))
  local kept = same(get(terrain, 15), s[4]) and same(get(terrain, 14), s[2])
  set(terrain, 16, unpack(s[3]))
  set(terrain, -1, unpack(s[3]))
  local outside = same(get(terrain, 16), s[5]) and same(get(terrain, -1), s[5]) and same(get(terrain, 0), s[2])
  print(s[1], defaults, kept, outside)
end
world:Release()
context:Release()
window:Release()
print("finished")
LUA
  run
  expect_status 0
  for name in Displacement TextureLookupMode TextureMappingMode SlopeConstraints HeightConstraints; do
    expect_line "$name	true	true	true"
  done
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
released_under_a_model)
  # A terrain, or one of its vegetation layers, drawn beside a model and
  # released while the model stays: the frames after draw the model alone,
  # with the camera that saw them and with one made after the release.
  main_lua <<'LUA'
local window = Window:Create("release", 0, 0, 96, 64)
local context = Context:Create(window)
local function frames(count)
  for i = 1, count do
    world:Update()
    world:Render()
    context:Sync(false)
  end
end
-- what goes, and whether the camera is made anew after it went
for _, case in ipairs({{"terrain", false}, {"terrain", true}, {"layer", false}}) do
  world = World:Create()
  local camera = Camera:Create()
  camera:SetPosition(0, 10, -20)
  local terrain = Terrain:Create(64, true)
  local layer = VegetationLayer:Create()
  local tree = Model:Box()
  layer:SetModel(tree)
  tree:Release()
  for x = -8, 8 do
    for z = -8, 8 do layer:SetVisibility(x, z, true) end
  end
  local box = Model:Box()
  frames(5)
  if case[1] == "terrain" then terrain:Release() else layer:Release() end
  if case[2] then
    camera:Release()
    camera = Camera:Create()
    camera:SetPosition(0, 10, -20)
  end
  frames(5)
  print("drawn after the release", case[1], case[2], world:CountEntities(Object.TerrainClass))
  world:Release()
end
context:Release()
window:Release()
print("finished")
LUA
  run -sandbox
  expect_status 0
  expect_line "drawn after the release	terrain	false	0"
  expect_line "drawn after the release	terrain	true	0"
  expect_line "drawn after the release	layer	false	1"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
held_through_clear|headless_held_through_clear)
  # A terrain a script holds by a reference of its own when its world clears
  # or goes: the clear gives back every reference of the world's entities,
  # the terrain's and its patches' in any order, and the script's hold is
  # refused afterwards, not a use of freed memory; the world then takes a
  # new terrain. With a display and without, plain and in sandbox mode.
  main_lua <<'LUA'
for _, resolution in ipairs({64, 256}) do
  for _, ending in ipairs({"clear", "release"}) do
    local world = World:Create()
    local terrain = Terrain:Create(resolution)
    terrain:AddRef()
    terrain:SetHeight(3, 5, 0.5)
    local name = resolution .. " " .. ending
    if ending == "clear" then
      world:Clear()
      print(name, "terrains", world:CountEntities(Object.TerrainClass), world:CountEntities())
    else
      world:Release()
    end
    print(name, "height", pcall(terrain.GetHeight, terrain, 3, 5))
    print(name, "release", pcall(terrain.Release, terrain))
    if ending == "clear" then
      local again = Terrain:Create(resolution)
      print(name, "again", again ~= nil, again:GetHeight(3, 5))
      world:Release()
    end
    collectgarbage()
  end
end
print("finished")
LUA
  runner=run
  [ "$CASE" = headless_held_through_clear ] && runner=run_headless
  for mode in "" -sandbox; do
    "$runner" $mode
    expect_status 0
    for resolution in 64 256; do
      expect_line "$resolution clear	terrains	0	0"
      expect_line "$resolution clear	again	true	0"
      for ending in clear release; do
        expect_line "$resolution $ending	height	false	invalid 'self' in function 'GetHeight'"
        expect_line "$resolution $ending	release	false	invalid 'self' in function 'Release'"
      done
    done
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
