#!/usr/bin/env bash
# Model scripts run by the real orvane executable on the starter's arm (made by
# our model writer at build time): loading, sequences, blending, playback with
# its end hooks as the world renders, and picks; checked by what the game
# prints and how it ends (a sanitizer or leak report ends it with a failing
# status).
# Usage: models.sh <orvane executable> <source root> <case>
WORK_TAG=models
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
needs_display() { [ -n "${DISPLAY:-}" ] || { echo "skipped ($CASE): no X display"; exit 77; }; }

case "$CASE" in
animated)
  needs_display
  cp -r "$SOURCE_ROOT/starter/Shaders" Shaders
  mkdir -p Models Materials/Common
  cp "$SOURCE_ROOT/starter/Materials/Common/bfn.tex" Materials/Common/bfn.tex
  cp "$SOURCE_ROOT/starter/Models/arm.mdl" Models/arm.mdl
  cat > Scripts/Arm.lua <<'LUA'
function Script:Waved() waved = (waved or 0) + 1 end
function Script:EndAnimation(sequence) ended = (ended or 0) + 1 endedsequence = sequence end
LUA
  main_lua <<'LUA'
local window = Window:Create("models", 0, 0, 160, 120, Window.Titlebar)
local context = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
camera:SetPosition(0, 1, -4)
local arm = Model:Load("Models/arm.mdl")
local again = Model:Load("Models/arm.mdl")
print("loaded", arm ~= nil, again:CountSurfaces(), arm:GetSurface(0) == again:GetSurface(0))
print("sequences", arm:CountAnimations(), (arm:FindAnimationSequence("WAVE")), (arm:FindAnimationSequence("rest")))
print("lengths", arm:GetAnimationLength(), (arm:GetAnimationLength("rest")))
local fore = arm:FindChild("forearm")
arm:SetAnimationFrame(30, 1, 0)
print("bent", string.format("%.1f", fore:GetRotation().z))
arm:SetAnimationFrame(0, 0.5, 1)
print("blended", string.format("%.1f", fore:GetRotation().z))
again:Release()

-- Played once at 0.02 frames per millisecond: about 1.5 s, then the hooks.
arm:SetScript("Scripts/Arm.lua")
arm:PlayAnimation("wave", 0.02, 0, 1, "Waved")
local start = Time:Millisecs()
while ended == nil and Time:Millisecs() - start < 10000 do
  Time:Update()
  world:Update()
  world:Render()
  context:Sync(false)
end
print("ended", ended, endedsequence, waved)
print("holds", string.format("%.1f", fore:GetRotation().z))
for _ = 1, 5 do
  world:Render()
  context:Sync(false)
end
print("once", ended, waved)

local pick = PickInfo()
print("picked", world:Pick(Vec3(0, 0.5, -3), Vec3(0, 0.5, 3), pick, 0, true), pick.entity == arm)
print("missed", world:Pick(Vec3(3, 0.5, -3), Vec3(3, 0.5, 3), pick, 0, true))
arm:StopAnimation()
arm:Release()
camera:Release()
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "loaded	true	1	true"
  expect_line "sequences	2	0	1"
  expect_line "lengths	31	2"
  expect_line "bent	90.0"
  expect_line "blended	45.0"
  expect_line "ended	1	0	1"
  expect_line "holds	90.0"
  expect_line "once	1	1"
  expect_line "picked	true	true"
  expect_line "missed	false"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
echo "passed ($CASE)"
