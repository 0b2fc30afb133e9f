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
-- At most 10 seconds of fixed game time, in frames of 16 ms.
for _ = 1, 625 do
  if ended ~= nil then break end
  Time:Step(60)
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

-- The arm drawn straight and bent: the pictures differ where the forearm
-- moved (above the elbow) and match where nothing moved (below it).
local function shot(frame, name)
  arm:SetAnimationFrame(frame, 1, 0)
  for _ = 1, 2 do
    world:Render()
    context:Sync(false)
  end
  context:Screenshot(name)
  local file = io.open(name, "rb")
  local data = file:read("*a")
  file:close()
  return data
end
local straight, bent = shot(0, "straight.tga"), shot(30, "bent.tga")
local w, h = straight:byte(13) + straight:byte(14) * 256, straight:byte(15) + straight:byte(16) * 256
local elbow = camera:Project(arm:GetPosition(true) + Vec3(0, 1, 0))
local above, below = 0, 0
for y = 0, h - 1 do
  for x = 0, w - 1 do
    local at = 18 + (y * w + x) * 3 + 1
    local moved = false
    for c = 0, 2 do
      if math.abs(straight:byte(at + c) - bent:byte(at + c)) > 24 then moved = true end
    end
    if moved then
      -- Rows are stored bottom up; Project counts from the top. The bent
      -- forearm lies level with the elbow, its thickness a few rows below.
      local row = h - 1 - y
      if row < elbow.y then above = above + 1 elseif row > elbow.y + 8 then below = below + 1 end
    end
  end
end
print("moved above the elbow", above > 30, "below", below == 0)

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
  expect_line "moved above the elbow	true	below	true"
  expect_line "picked	true	true"
  expect_line "missed	false"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
records)
  # A serialized model whose child record names a class no build has: the
  # load is refused with the record's line and the game goes on.
  needs_display
  mkdir -p Models
  main_lua <<'LUA'
local window = Window:Create("models", 0, 0, 160, 120, Window.Titlebar)
local context = Context:Create(window)
local function int(v)
  if v < 0 then v = v + 2 ^ 32 end
  local bytes = {}
  for i = 1, 4 do
    bytes[i] = string.char(v % 256)
    v = math.floor(v / 256)
  end
  return table.concat(bytes)
end
local one, zero = "\0\0\128\63", int(0)
local matrix = one .. zero .. zero .. zero .. zero .. one .. zero .. zero ..
  zero .. zero .. one .. zero .. zero .. zero .. zero .. one
local function write(path, child)
  local file = io.open(path, "wb")
  -- Header and version, a model: its matrix and box, no surfaces, one child.
  file:write(int(0), int(1), int(2), matrix, string.rep(zero, 6), int(0), int(1))
  file:write(int(child), matrix, string.rep(zero, 6), int(0), int(0))
  file:close()
end
write("Models/good.ser", 1)
write("Models/bad.ser", 99)
local good = Model:Load("Models/good.ser")
print("good", good ~= nil and good:CountChildren())
print("bad", pcall(function() return Model:Load("Models/bad.ser") == nil end))
print("again", Model:Load("Models/bad.ser") == nil)
good:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "good	1"
  expect_line "Error: Invalid class id 99"
  expect_line "bad	true	true"
  expect_line "again	true"
  expect_line "finished"
  expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  ;;
sliver_brushes)
  # A scene brush with a face of only two corners still stands: the brush
  # that stays a brush has its shape, and both it and the static one merged
  # into a model are hit by a pick from above.
  needs_display
  WRITER="$4"
  copy_starter_shaders
  mkdir -p Maps
  "$WRITER" Maps/sliver.map sliver || fail "writer"
  main_lua <<'LUA'
local world = World:Create()
print("loaded", (Map:Load("Maps/sliver.map")))
local loose = world:FindEntity("loose")
print("loose", loose ~= nil and loose:GetClassName(), loose ~= nil and loose:GetShape() ~= nil)
local info = PickInfo()
for _, x in ipairs({-2, 2}) do
  local hit = world:Pick(Vec3(x, 5, 0), Vec3(x, -5, 0), info, 0, true)
  print("pick", x, hit, hit and string.format("%.2f", info.position.y) or "-")
end
world:Release()
print("finished")
LUA
  for flag in "" -sandbox; do
    run $flag
    expect_status 0
    expect_line "loaded	true"
    expect_line "loose	Brush	true"
    expect_line "pick	-2	true	0.50"
    expect_line "pick	2	true	0.50"
    expect_line "finished"
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic|^Error: "
  done
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
echo "passed ($CASE)"
