#!/usr/bin/env bash
# Terrain scripts run by the real orvane executable with the starter's shaders:
# a terrain made, shaped, painted, rendered, collided with and picked, checked
# by what the game prints and how it ends (a sanitizer or leak report ends it
# with a failing status).
# Usage: terrain.sh <orvane executable> <source root> <case>
WORK_TAG=terrain
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
[ -n "${DISPLAY:-}" ] || { echo "skipped ($CASE): no X display"; exit 77; }
cp -r "$SOURCE_ROOT/starter/Shaders" Shaders
mkdir -p Materials/Common
cp "$SOURCE_ROOT/starter/Materials/Common/bfn.tex" Materials/Common/

case "$CASE" in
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
local start = Time:Millisecs()
Time:Update()
while Time:Millisecs() - start < 3000 do
  Time:Update()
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
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
echo "passed: $CASE"
