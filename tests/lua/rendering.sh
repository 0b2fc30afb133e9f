#!/usr/bin/env bash
# Rendering scripts run by the real orvane executable: window contexts made
# and destroyed under a world that keeps rendering, and what entities record
# of the cameras that drew them.
# Each is checked by what the game prints and how it ends (a sanitizer or leak
# report ends it with a failing status).
# Usage: rendering.sh <orvane executable> <source root> <case>
WORK_TAG=rendering
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

needs_display() { skip_without_display; copy_starter_shaders; }
expect_clean() { expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic|^Error: "; }

case "$CASE" in
context_queries)
  # A camera and an occlusion-culled box outlive many window contexts: each
  # context takes its occlusion queries with it, so a new context made where
  # an old one was never finds them.
  needs_display
  main_lua <<'LUA'
local world = World:Create()
local camera, box
for round = 1, 100 do
  local window = Window:Create("contexts", 0, 0, 160, 120, Window.Titlebar)
  local context = Context:Create(window)
  if camera == nil then
    camera = Camera:Create()
    camera:SetPosition(0, 0, -4)
    box = Model:Box()
    box:SetOcclusionCullingMode(true)
  end
  for _ = 1, 2 do
    world:Render()
    context:Sync(false)
  end
  context:Release()
  window:Release()
end
print("rounds done")
box:Release()
camera:Release()
world:Release()
LUA
  run
  expect_status 0
  expect_line "rounds done"
  expect_clean
  ;;
culled_camera)
  # What a camera drew stays drawn for it until that camera renders again:
  # a world frame it sits out (hidden, or projecting nothing) changes nothing,
  # and its next render without the box culls it.
  needs_display
  main_lua <<'LUA'
local window = Window:Create("culling", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
local world = World:Create()
local box = Model:Box()
for _, away in ipairs({"hidden", "mode 0"}) do
  local camera = Camera:Create()
  camera:SetPosition(0, 0, -4)
  world:Render()
  print(away, "drawn", box:GetCulled(camera))
  if away == "hidden" then camera:Hide() else camera:SetProjectionMode(0) end
  world:Render()
  print(away, "sat out", box:GetCulled(camera))
  if away == "hidden" then camera:Show() else camera:SetProjectionMode(1) end
  camera:Turn(0, 180, 0)
  world:Render()
  print(away, "looked away", box:GetCulled(camera))
  camera:Release()
end
box:Release()
world:Release()
context:Release()
window:Release()
LUA
  run
  expect_status 0
  for away in "hidden" "mode 0"; do
    expect_line "$away	drawn	false"
    expect_line "$away	sat out	false"
    expect_line "$away	looked away	true"
  done
  expect_clean
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "passed ($CASE)"
