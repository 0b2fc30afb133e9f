#!/usr/bin/env bash
# Shader scripts run by the real orvane executable with the starter's shaders:
# shaders loaded, drawn and released in windows, buffers, the camera pass and
# 2D drawing, with frames drawn after the release; checked by what the game
# prints and how it ends (a crash, a sanitizer or a leak report ends it with a
# failing status). Each case runs as it is and in sandbox mode.
# Usage: shaders.sh <orvane executable> <source root> <case>
WORK_TAG=shaders
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
skip_without_display
copy_starter_shaders
# A program of its own, not the built-in image shader the driver keeps.
cp Shaders/Drawing/drawimage.shader Shaders/Drawing/ownimage.shader

# The frames every case draws: the world through its camera and, with a HUD,
# 2D into a buffer and onto the window with the built-in shaders. Without one
# the window's first and last programs of a frame are the same.
main_lua_with() {
  main_lua <<LUA
local case = "$CASE"
local window = Window:Create("shaders", 0, 0, 96, 64)
local context = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
camera:SetPosition(0, 0, -3)
local image = Texture:Create(8, 8)
local buffer = Buffer:Create(32, 32, 1, 1)
local hud = false
local function frames(count)
  for i = 1, count do
    world:Update()
    world:Render()
    if hud then
      buffer:Enable()
      context:DrawImage(image, 0, 0, 16, 16)
      context:DrawRect(4, 4, 8, 8)
      context:Enable()
      context:DrawImage(buffer:GetColorTexture(0), 0, 0)
      context:DrawImage(image, 40, 0, 16, 16)
      context:DrawRect(60, 4, 8, 8)
    end
    context:Sync(false)
  end
end
$(cat)
context:Enable()
local plain = Model:Box()
for _, drawn in ipairs({false, true}) do
  hud = drawn
  frames(3)
end
print("drawn after the release", case)
plain:Release()
buffer:Release()
image:Release()
world:Release()
context:Release()
window:Release()
print("finished")
LUA
}

case "$CASE" in
model_in_window)
  # Compiled while the window is current, drawn by the camera, released with
  # its material and model while a buffer is current.
  main_lua_with <<'LUA'
local shader = Shader:Load("Shaders/Model/diffuse.shader")
local material = Material:Create()
material:SetShader(shader)
local box = Model:Box()
box:SetMaterial(material)
frames(3)
buffer:Enable()
box:Release()
material:Release()
shader:Release()
LUA
  ;;
drawing_in_window)
  # Compiled while a buffer is current, drawn onto the window beside the
  # built-in image shader, released while the buffer is current again.
  main_lua_with <<'LUA'
buffer:Enable()
local shader = Shader:Load("Shaders/Drawing/ownimage.shader")
context:Enable()
context:SetShader(shader)
context:DrawImage(image, 0, 0, 8, 8)
context:SetShader(nil)
context:DrawImage(image, 8, 0, 8, 8)
buffer:Enable()
shader:Release()
context:Enable()
for i = 1, 3 do
  context:DrawImage(image, 8, 0, 8, 8)
  context:Sync(false)
end
LUA
  ;;
drawing_everywhere)
  # One shader drawing 2D onto the window and into a buffer and a model in the
  # camera pass, a second one drawing 2D in both, released between frames in
  # either context.
  main_lua_with <<'LUA'
hud = true
local shader = Shader:Load("Shaders/Drawing/ownimage.shader")
local material = Material:Create()
material:SetShader(shader)
local box = Model:Box()
box:SetMaterial(material)
local flat = Shader:Load("Shaders/Model/diffuse.shader")
for i = 1, 3 do
  frames(1)
  for _, target in ipairs({buffer, context}) do
    target:Enable()
    context:SetShader(shader)
    context:DrawImage(image, 0, 0, 8, 8)
    context:SetShader(flat)
    context:DrawImage(image, 8, 0, 8, 8)
    context:SetShader(nil)
    context:DrawImage(image, 16, 0, 8, 8)
  end
end
buffer:Enable()
box:Release()
material:Release()
shader:Release()
context:Enable()
frames(2)
flat:Release()
LUA
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac

for mode in plain -sandbox; do
  if [ "$mode" = plain ]; then run; else run "$mode"; fi
  expect_status 0
  expect_line "drawn after the release	$CASE"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
done
echo "passed ($CASE)"
