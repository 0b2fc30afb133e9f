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
# Scripts/Centre.lua: CentrePixel(context) gives the red, green and blue of
# the pixel at the centre of the context's screenshot.
centre_pixel_lua() {
  cat > Scripts/Centre.lua <<'LUA'
function CentrePixel(context)
  context:Screenshot("centre.tga")
  local file = io.open("centre.tga", "rb")
  local data = file:read("*a")
  file:close()
  local w, h = data:byte(13) + data:byte(14) * 256, data:byte(15) + data:byte(16) * 256
  local at = 18 + (math.floor(h / 2) * w + math.floor(w / 2)) * 3 + 1
  return data:byte(at + 2), data:byte(at + 1), data:byte(at)
end
LUA
}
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
decal_receivers)
  # A red decal laid over the ground reddens the ground's centre pixel, for
  # each kind of ground it takes (a box, a terrain); a decal that leaves the
  # ground's kind out leaves it as it was.
  needs_display
  cp "$SOURCE_ROOT/starter/Materials/Effects/decal.mat" Materials/Common/decal.mat
  centre_pixel_lua
  main_lua <<'LUA'
local window = Window:Create("decals", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
import("Scripts/Centre.lua")
local function centre() return CentrePixel(context) end
-- ground, its class
local grounds = {{"box", Object.ModelClass}, {"terrain", Object.TerrainClass}}
for _, g in ipairs(grounds) do
  local world = World:Create()
  -- Lit evenly: no highlight of a light above outshines the decal.
  world:SetAmbientLight(1, 1, 1)
  local ground
  if g[1] == "terrain" then
    ground = Terrain:Create(64)
  else
    ground = Model:Box(40, 1, 40)
    ground:SetPosition(0, -0.5, 0)
  end
  local camera = Camera:Create()
  camera:SetPosition(0, 10, 0)
  camera:SetRotation(90, 0, 0)
  local material = Material:Load("Materials/Common/decal.mat")
  local decal = Decal:Create(material)
  material:Release()
  decal:SetColor(1, 0, 0)
  decal:SetRotation(90, 0, 0)
  decal:SetScale(30, 30, 4)
  local function shown()
    for _ = 1, 2 do
      world:Render()
      context:Sync(false)
    end
    local r, gr, b = centre()
    return r > gr + 30 and r > b + 30
  end
  local red = shown()
  decal:SetRenderMode(g[2], false)
  print(g[1], red, shown())
  decal:Release()
  camera:Release()
  if g[1] ~= "terrain" then ground:Release() end
  world:Release()
end
context:Release()
window:Release()
LUA
  run
  expect_status 0
  expect_line "box	true	false"
  expect_line "terrain	true	false"
  expect_clean
  ;;
driver_at_first_world)
  # The first world of a script starts the graphics driver when no graphics
  # call came before it, so the world sees the driver it will render with.
  needs_display
  main_lua <<'LUA'
print("before the world")
local world = World:Create()
print("after the world")
local window = Window:Create("first", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
world:Render()
context:Sync(false)
context:Release()
window:Release()
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "finished"
  grep -A1 -xF "before the world" "$OUTPUT" | tail -1 | grep -qxF "Initializing OpenGL graphics driver..." \
    || fail "the driver did not start with the world"
  expect_clean
  ;;
fonts_without_display)
  # With no X display there is no graphics driver: every font loader answers
  # nil like the other loaders, and the game goes on.
  FONT=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
  [ -f "$FONT" ] || { echo "skipped ($CASE): no font file"; exit 77; }
  mkdir -p Fonts
  cp "$FONT" Fonts/Arial.ttf
  unset DISPLAY
  main_lua <<'LUA'
print("path", Font:Load("Fonts/Arial.ttf", 12) == nil)
print("set", Font:Load("Fonts/Arial.ttf", 12, Font.Smooth, "abc") == nil)
local stream = FileSystem:ReadFile("Fonts/Arial.ttf")
print("stream", stream ~= nil and Font:Load(stream, 12) == nil)
if stream ~= nil then stream:Release() end
print("texture", Texture:Load("Materials/none.tex") == nil)
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for line in "path	true" "set	true" "stream	true" "texture	true" "finished"; do
      expect_line "$line"
    done
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic|Assert failed"
  done
  ;;
post_effect_scripts)
  # Post-effect scripts doing the worst to the camera they serve: Start and
  # Detach clearing or letting go of the world, and Render hiding the camera
  # or switching its HDR mode between two effects of one pass.
  needs_display
  mkdir -p Scripts/Effects
  cat > Scripts/Effects/clearstart.lua <<'LUA'
function Script:Start(camera) world:Clear() end
LUA
  cat > Scripts/Effects/releasestart.lua <<'LUA'
function Script:Start(camera) world:Release() world = nil end
LUA
  cat > Scripts/Effects/cleardetach.lua <<'LUA'
function Script:Start(camera) end
function Script:Detach() detached = true world:Clear() end
LUA
  cat > Scripts/Effects/toggle.lua <<'LUA'
function Script:Start(camera) end
function Script:Render(camera, context, output, depth, input, normals, extra)
  renders = renders + 1
  if mode == "hdr" then camera:SetHDRMode(not camera:GetHDRMode()) else camera:Hide() end
end
LUA
  main_lua <<'LUA'
local window = Window:Create("effects", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
world = World:Create()
local function frames(n)
  for _ = 1, n do
    world:Render()
    context:Sync(false)
  end
end
for _, mode_ in ipairs({"hdr", "hide"}) do
  mode, renders = mode_, 0
  local camera = Camera:Create()
  camera:AddPostEffect("Scripts/Effects/toggle.lua")
  camera:AddPostEffect("Scripts/Effects/toggle.lua")
  frames(3)
  print(mode, "renders", renders)
  camera:Release()
end
Camera:Create():AddPostEffect("Scripts/Effects/clearstart.lua")
print("start cleared", world:CountEntities())
local camera = Camera:Create()
print("added", (camera:AddPostEffect("Scripts/Effects/cleardetach.lua")))
camera:ClearPostEffects()
print("detach cleared", detached, world:CountEntities())
frames(1)
Camera:Create():AddPostEffect("Scripts/Effects/releasestart.lua")
print("start released", world == nil)
context:Release()
window:Release()
print("finished")
LUA
  for flag in "" -sandbox; do
    run $flag
    expect_status 0
    expect_line "hdr	renders	6"
    expect_line "hide	renders	2"
    expect_line "start cleared	0"
    expect_line "added	0"
    expect_line "detach cleared	true	0"
    expect_line "start released	true"
    expect_line "finished"
    expect_clean
  done
  ;;
asset_kinds)
  # A path cached as one kind of asset is not handed out as another: a load
  # of another kind reads the file as its own kind (and fails with its own
  # line), and what was cached first stays cached and works.
  needs_display
  mkdir -p Materials/Effects
  cp "$SOURCE_ROOT"/starter/Materials/Effects/default.mat Materials/Effects/
  main_lua <<'LUA'
local window = Window:Create("kinds", 0, 0, 64, 48)
local context = Context:Create(window)
local matpath, shaderpath, texpath = "Materials/Effects/default.mat", "Shaders/Drawing/drawimage.shader",
  "Materials/Common/bfn.tex"
local material, shader, texture = Material:Load(matpath), Shader:Load(shaderpath), Texture:Load(texpath)
print("loaded", material ~= nil, shader ~= nil, texture ~= nil)
print("texture of a material", (Texture:Load(matpath)))
print("texture of a shader", (Texture:Load(shaderpath)))
print("material texture of a shader", material:SetTexture(shaderpath, 0), material:GetTexture(0))
local gui = GUI:Create(context)
print("image of a shader", (gui:LoadImage(shaderpath)))
local again = {Material:Load(matpath), Shader:Load(shaderpath), Texture:Load(texpath)}
print("cached", again[1] == material, again[2] == shader, again[3] == texture)
print("still", material:GetClassName(), shader:GetClassName(), texture:GetClassName(), texture:GetWidth() > 0)
for _, asset in ipairs({material, shader, texture, again[1], again[2], again[3]}) do asset:Release() end
gui:Release()
context:Release()
window:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for line in "loaded	true	true	true" "texture of a material	nil" "texture of a shader	nil" \
      "material texture of a shader	false	nil" "image of a shader	nil" "cached	true	true	true" "finished"; do
      expect_line "$line"
    done
    expect_match '^Error: Failed to load texture ".*Materials/Effects/default\.mat"$'
    expect_match '^Error: Failed to load texture ".*Shaders/Drawing/drawimage\.shader"$'
    expect_match '^still	[A-Za-z0-9]*Material	[A-Za-z0-9]*Shader	[A-Za-z0-9]*Texture	true$'
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic"
  done
  ;;
emitter_shadows)
  # A spot light above an emitter, and then the sun, darken the floor under
  # it only once a script gives the emitter a shadow mode; the camera sees
  # that floor below the particles. (The starter's particle material casts no shadows and
  # writes no depth, so the emitter gets a plain material that does.)
  needs_display
  mkdir -p Materials/Effects
  cp "$SOURCE_ROOT"/starter/Materials/Effects/default.mat Materials/Effects/
  centre_pixel_lua
  main_lua <<'LUA'
local window = Window:Create("shadows", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
import("Scripts/Centre.lua")
local function centre()
  local r, g, b = CentrePixel(context)
  return r + g + b
end
local world = World:Create()
world:SetAmbientLight(0, 0, 0)
local floor = Model:Box(20, 1, 20)
floor:SetPosition(0, -0.5, 0)
local light = SpotLight:Create()
light:SetPosition(0, 4, 0)
light:SetRotation(90, 0, 0)
light:SetRange(0.1, 10)
local camera = Camera:Create()
camera:SetPosition(0, 1, -5)
camera:SetRotation(math.deg(math.atan(1 / 5)), 0, 0)
local emitter = Emitter:Create(40)
emitter:SetPosition(0, 2, 0)
emitter:SetEmissionVolume(0.5, 0.05, 0.5)
emitter:SetVelocity(0, 0, 0)
emitter:SetReleaseQuantity(40)
emitter:SetMaxScale(10)
local caster = Material:Create()
caster:SetShadowMode(true)
emitter:SetMaterial(caster)
caster:Release()
for _ = 1, 30 do
  Time:Step(60)
  world:Update()
end
local function seen()
  for _ = 1, 2 do
    world:Render()
    context:Sync(false)
  end
  return centre()
end
local open = seen()
emitter:SetShadowMode(Light.Dynamic)
emitter:SetPosition(0, 2.01, 0)
local shaded = seen()
print("lit", open > 60, "shadowed", shaded < open / 2)
-- The sun straight above: its stages look from below the particles.
light:Release()
local sun = DirectionalLight:Create()
sun:SetRotation(90, 0, 0)
emitter:SetShadowMode(0)
emitter:SetPosition(0, 2, 0)
local sunlit = seen()
emitter:SetShadowMode(Light.Dynamic)
emitter:SetPosition(0, 2.01, 0)
local sunshaded = seen()
print("sun lit", sunlit > 60, "shadowed", sunshaded < sunlit / 2)
emitter:Release()
camera:Release()
sun:Release()
floor:Release()
world:Release()
context:Release()
window:Release()
LUA
  run
  expect_status 0
  expect_line "lit	true	shadowed	true"
  expect_line "sun lit	true	shadowed	true"
  expect_clean
  ;;
texture_detail)
  # The detail raised while a texture streams keeps the levels it has still
  # to read: drawn small (16 to 1 in each direction, level 4) the streamed
  # texture shows its colour, not black; a negative detail is held at 0, so
  # drawing never gives the GL a negative base level.
  needs_display
  centre_pixel_lua
  mkdir -p Materials/Effects/Water
  cp "$SOURCE_ROOT/starter/Materials/Effects/Water/water1_0.tex" Materials/Effects/Water/
  cp "$SOURCE_ROOT/starter/Materials/Effects/Water/water1_1.tex" Materials/Effects/Water/
  main_lua <<'LUA'
import("Scripts/Centre.lua")
local window = Window:Create("detail", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
local world = World:Create()
Texture:SetLoadingMode(Texture.Deferred)
local texture = Texture:Load("Materials/Effects/Water/water1_0.tex")
Texture:SetDetail(2)
local function draw()
  world:Render()
  context:SetColor(0, 0, 0, 1)
  context:Clear()
  context:SetColor(1, 1, 1, 1)
  context:DrawImage(texture, 28, 20, 8, 8)
  local r, g, b = CentrePixel(context)
  context:Sync(false)
  return r + g + b
end
local shown = 0
for _ = 1, 12 do shown = draw() end
print("streamed level shows", shown > 100)
Texture:SetLoadingMode(Texture.Instant)
Texture:SetDetail(-3)
print("detail", Texture:GetDetail())
local streamed = texture
texture = Texture:Load("Materials/Effects/Water/water1_1.tex")
draw()
print("drawn after a negative detail")
streamed:Release()
texture:Release()
world:Release()
context:Release()
window:Release()
LUA
  run
  expect_status 0
  expect_line "streamed level shows	true"
  expect_line "detail	0"
  expect_line "drawn after a negative detail"
  expect_clean
  ;;
lighting_modes)
  # A camera that changes its lighting mode after lit frames goes on with
  # its occlusion queries: lit frames draw off-screen and unlit ones straight
  # into the window, and a box behind a wall stays culled in both.
  needs_display
  main_lua <<'LUA'
local window = Window:Create("modes", 0, 0, 160, 120, Window.Titlebar)
local context = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
camera:SetPosition(0, 0, -12)
for i = 1, 16 do
  local box = Model:Box()
  box:SetPosition((i % 4) * 2 - 3, math.floor(i / 4) * 2 - 3, (i % 3) * 3)
  box:SetOcclusionCullingMode(true)
end
local wall = Model:Box()
wall:SetScale(40, 40, 1)
wall:SetPosition(0, 0, -8)
local behind = Model:Box()
behind:SetPosition(0, 0, 20)
behind:SetOcclusionCullingMode(true)
local function frames(label)
  for _ = 1, 4 do
    world:Render()
    context:Sync(false)
  end
  print(label, behind:GetCulled(camera))
end
frames("lit")
camera:SetLightingMode(0)
frames("unlit")
camera:SetLightingMode(1)
frames("lit again")
wall:Hide()
frames("no wall")
camera:SetLightingMode(0)
frames("no wall unlit")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "lit	true"
    expect_line "unlit	true"
    expect_line "lit again	true"
    expect_line "no wall	false"
    expect_line "no wall unlit	false"
    expect_clean
  done
  ;;
effect_copies)
  # Lights, decals, emitters and sprites as a script meets them: a light's
  # copy and instance are that light (its cone, offsets, stage distances,
  # volumetric strength and a box of its own cone), a decal's local box is
  # its scale's, a one-shot emitter that lets itself go waits for its last
  # burst, and a sprite rolled a quarter turn stands on its side.
  needs_display
  mkdir -p Materials/Effects
  cp "$SOURCE_ROOT/starter/Materials/Effects/sprite.mat" "$SOURCE_ROOT/starter/Materials/Effects/default.mat" \
    Materials/Effects/
  main_lua <<'LUA'
local window = Window:Create("copies", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
local world = World:Create()
local function f(v) return string.format("%.3f", v) end
local spot = SpotLight:Create()
spot:SetRange(30)
spot:SetConeAngles(20, 10)
spot:SetVolumetricStrength(0.7)
spot:SetShadowOffset(0.3, 0.4, 0)
local sun = DirectionalLight:Create()
sun:SetShadowOffset(0.9, 0.9, 2)
sun.shadowstagerange[1] = 40
for _, how in ipairs({"Copy", "Instance"}) do
  -- A copy comes back as an entity; the cast gives it its kind's methods.
  local twin = tolua.cast(spot[how](spot, false, false), "SpotLight")
  local cone, offset, box = twin:GetConeAngles(), twin:GetShadowOffset(0), twin:GetAABB(Entity.LocalAABB)
  print(how, "spot", f(cone.x), f(cone.y), f(twin:GetVolumetricStrength()), f(offset.x), f(offset.y), f(box.max.x))
  twin:Release()
  twin = tolua.cast(sun[how](sun, false, false), "DirectionalLight")
  offset = twin:GetShadowOffset(2)
  print(how, "sun", f(offset.x), f(offset.y), f(twin.shadowstagerange[1]))
  twin:Release()
end
spot:Release()
sun:Release()

local decal = Decal:Create(nil)
decal:SetScale(2, 1, 4)
decal:SetPosition(10, 0, 0)
local twin = decal:Copy(false, false)
for _, d in ipairs({decal, twin}) do
  local b = d:GetAABB(Entity.LocalAABB)
  print("decal", f(b.min.x), f(b.min.y), f(b.min.z), f(b.max.x), f(b.max.y), f(b.max.z))
end
twin:Release()
decal:Release()

-- Two bursts of 10, 500 ms apart, each living 100 ms; the emitter is let go
-- by no one but itself.
local before = world:CountEntities()
local emitter = Emitter:Create(20)
emitter:SetDuration(100)
emitter:SetReleaseQuantity(10)
emitter:SetInterval(500)
emitter:SetLoopMode(false, true)
emitter = nil
local gone = 0
for update = 1, 60 do
  Time:Step(60)
  world:Update()
  if world:CountEntities() == before then gone = update break end
end
print("emitter gone after its second burst", gone > 30)

-- A 4 x 2 sprite rolled 90 degrees, 2 units ahead: 2 wide and 4 tall.
local camera = Camera:Create()
camera:SetClearColor(0, 0, 0, 1)
world:SetAmbientLight(1, 1, 1)
local sprite = Sprite:Create()
local material = Material:Load("Materials/Effects/sprite.mat")
if material ~= nil then
  sprite:SetMaterial(material)
  material:Release()
end
sprite:SetColor(0, 1, 0)
sprite:SetSize(4, 2)
sprite:SetAngle(90)
sprite:SetPosition(0, 0, 2)
-- Drawn into a texture, whose pixels a sandboxed script may read too.
local w, h = 64, 48
local target = Texture:Create(w, h)
camera:SetRenderTarget(target)
world:Render()
local data = target:GetPixels("", 0)
-- How many pixels of the centre row and of the centre column are green.
local function green(x, y) return data:byte((y * w + x) * 4 + 2) > 128 end
local wide, tall = 0, 0
for x = 0, w - 1 do if green(x, math.floor(h / 2)) then wide = wide + 1 end end
for y = 0, h - 1 do if green(math.floor(w / 2), y) then tall = tall + 1 end end
print("sprite pixels", wide, tall)
print("sprite stands", wide > 0 and tall > 1.5 * wide)
camera:SetRenderTarget(nil)
target:Release()
sprite:Release()
camera:Release()
world:Release()
context:Release()
window:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for how in Copy Instance; do
      expect_line "$how	spot	20.000	10.000	0.700	0.300	0.400	10.919"
      expect_line "$how	sun	0.900	0.900	40.000"
    done
    [ "$(grep -cxF "decal	-1.000	-0.500	-2.000	1.000	0.500	2.000" "$OUTPUT")" -eq 2 ] || fail "decal boxes"
    expect_line "emitter gone after its second burst	true"
    expect_line "sprite stands	true"
    expect_line "finished"
    expect_clean
  done
  ;;
colour_mask)
  # The colour mask a script sets holds for whatever it draws next, whichever
  # buffer it was set on and whichever buffer was current: an 8 x 8 buffer's
  # clear and rectangle keep its red, and the window's clear under a closed
  # mask leaves the window black; plain and in sandbox mode.
  needs_display
  SHOTS="$HOME/Documents/$(basename "$ORVANE")/Screenshots"
  mkdir -p "$SHOTS"
  main_lua <<'LUA'
local window = Window:Create("mask", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
local buffer = Buffer:Create(8, 8, 1, 0)
local function texel()
  local data = buffer:GetColorTexture():GetPixels("", 0)
  local at = (3 * 8 + 3) * 4
  return data:byte(at + 1) .. " " .. data:byte(at + 2) .. " " .. data:byte(at + 3) .. " " .. data:byte(at + 4)
end
local function fill()
  context:SetMask(true, true, true, true)
  context:SetColor(0.2, 0.4, 0.6, 1)
  buffer:Clear(Buffer.Color)
end
fill()
print("filled", texel())
Buffer:SetCurrent(context)
buffer:SetMask(false, true, true, true)
context:SetColor(1, 1, 1, 1)
buffer:Clear(Buffer.Color)
print("clear", texel())
fill()
buffer:SetMask(false, true, true, true)
Buffer:SetCurrent(buffer)
context:SetColor(1, 1, 1, 1)
context:DrawRect(0, 0, 8, 8)
Buffer:SetCurrent(context)
print("rectangle", texel())
context:SetMask(true, true, true, true)
context:SetColor(0, 0, 0, 1)
context:Clear()
Buffer:SetCurrent(buffer)
context:SetMask(false, false, false, false)
context:SetColor(1, 0, 0, 1)
context:Clear()
context:SetMask(true, true, true, true)
print("window", (context:Screenshot(System:GetProperty("shots") .. "/window.tga")))
buffer:Release()
context:Release()
window:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    rm -f "$SHOTS/window.tga"
    run $mode +shots "$SHOTS"
    expect_status 0
    expect_line "filled	51 102 153 255"
    expect_line "clear	51 255 255 255"
    expect_line "rectangle	51 255 255 255"
    expect_line "window	true"
    expect_line "finished"
    expect_clean
    # The screenshot's first pixel, blue, green, red after the 18-byte header.
    [ "$(od -An -tu1 -j18 -N3 "$SHOTS/window.tga" | tr -s ' ')" = " 0 0 0" ] ||
      fail "the window under a closed mask:$(od -An -tu1 -j18 -N3 "$SHOTS/window.tga")"
  done
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "passed ($CASE)"
