#!/usr/bin/env bash
# Scripts run (all but one with -sandbox, which keeps screenshots in their
# folder; one both with and without) by the real orvane executable that do
# the worst from inside the engine's own walks and hooks: play the next
# animation from an end hook, release the world from its update, render and
# walks, render it again from its render hooks, ask for impossible particle
# counts, load broken models and move bones out of their skeletons.
# Each expects the right result with no sanitizer report.
# Usage: lifetime.sh <orvane executable> <source root> <case> <map writer>
WORK_TAG=lifetime
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
WRITER="${4:-}"

needs_display() { skip_without_display; copy_starter_shaders; }
expect_clean() { expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic"; }

# Drop(hook) releases the world the stage made when hook is the one wanted.
cat > Scripts/Drop.lua <<'LUA'
released = {}
function Drop(hook)
  if hook == wanted and world ~= nil then
    local w = world
    world = nil
    w:Release()
    released[#released + 1] = hook
  end
end
function DropInWalk() Drop("walk") end
LUA

case "$CASE" in
animation_chain)
  # "When this one ends, play the next": the end hook plays another sequence
  # once, whose own end hook fires in turn; "EndAnimation" gets each ended
  # sequence. A hook on the newer of two stacked sequences that stops them
  # all and plays another leaves the arm free to move.
  needs_display
  mkdir -p Models
  cp "$SOURCE_ROOT/starter/Models/arm.mdl" Models/arm.mdl
  cat > Scripts/Chain.lua <<'LUA'
function Script:Waved()
  hooks[#hooks + 1] = "Waved"
  self.entity:PlayAnimation("rest", 0.02, 0, 1, "Rested")
end
function Script:Rested() hooks[#hooks + 1] = "Rested" end
function Script:EndAnimation(sequence) ends[#ends + 1] = sequence end
LUA
  cat > Scripts/Restart.lua <<'LUA'
function Script:EndAnimation(sequence)
  restarts = (restarts or 0) + 1
  self.entity:StopAnimation()
  self.entity:PlayAnimation("rest", 0.02, 0, 0)
end
LUA
  main_lua <<'LUA'
hooks, ends = {}, {}
local window = Window:Create("lifetime", 0, 0, 160, 120, Window.Titlebar)
local context = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
camera:SetPosition(0, 1, -4)
-- At most 10 seconds of fixed game time, in frames of 16 ms.
local function play(done)
  for _ = 1, 625 do
    if done() then break end
    Time:Step(60)
    world:Update()
    world:Render()
    context:Sync(false)
  end
end
local arm = Model:Load("Models/arm.mdl")
arm:SetScript("Scripts/Chain.lua")
arm:PlayAnimation("wave", 0.02, 0, 1, "Waved")
play(function() return #ends >= 2 end)
print("hooks", table.concat(hooks, ","))
print("ends", table.concat(ends, ","))
arm:Release()

arm = Model:Load("Models/arm.mdl")
arm:SetScript("Scripts/Restart.lua")
arm:PlayAnimation("rest", 0.02, 0, 0)
-- Blended in over longer than it lasts: the loop below stays on the stack.
arm:PlayAnimation("wave", 0.02, 5000, 1)
play(function() return restarts ~= nil end)
local fore = arm:FindChild("forearm")
local before = fore:GetPosition(true)
arm:SetPosition(3, 0, 0)
print("restarted", restarts, string.format("moved %.2f", fore:GetPosition(true).x - before.x))
arm:Release()
camera:Release()
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "hooks	Waved,Rested"
    expect_line "ends	0,1"
    expect_line "restarted	1	moved 3.00"
    expect_line "finished"
    expect_clean
  done
  ;;
world_release)
  # The world released from the physics step's hooks, its update walk, its
  # render hooks and both walks: it lives until that call is over and is gone
  # after it.
  needs_display
  cat > Scripts/Dropper.lua <<'LUA'
function Script:UpdatePhysics() Drop("UpdatePhysics") end
function Script:Collision() Drop("Collision") end
function Script:UpdateWorld() Drop("UpdateWorld") end
function Script:PostRender() Drop("PostRender") end
function Script:Draw() Drop("Draw") end
function Script:DrawEach() Drop("DrawEach") end
LUA
  main_lua <<'LUA'
import "Scripts/Drop.lua"
local window = Window:Create("lifetime", 0, 0, 160, 120, Window.Titlebar)
local context = Context:Create(window)
local box = AABB(-10, -10, -10, 10, 10, 10)
local steps = {
  UpdatePhysics = function() world:Update() end,
  Collision = function() world:Update() end,
  UpdateWorld = function() world:Update() end,
  boxwalk = function() world:ForEachEntityInAABBDo(box, "DropInWalk") end,
  PostRender = function() world:Render() end,
  Draw = function() world:Render() end,
  DrawEach = function() world:Render() end,
  visiblewalk = function(camera) world:ForEachVisibleEntityDo(camera, "DropInWalk") end,
}
for _, hook in ipairs({"UpdatePhysics", "Collision", "UpdateWorld", "boxwalk", "PostRender", "Draw", "DrawEach",
                       "visiblewalk"}) do
  wanted = hook:find("walk") and "walk" or hook
  world = World:Create()
  local camera = Camera:Create()
  camera:SetPosition(0, 1, -6)
  local floor = Pivot:Create()
  local shape = Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10)
  floor:SetShape(shape)
  shape:Release()
  floor:SetPosition(0, -0.5, 0)
  floor:SetCollisionType(Collision.Scene)
  local falling = Model:Box()
  shape = Shape:Box()
  falling:SetShape(shape)
  shape:Release()
  falling:SetPosition(0, 1, 0)
  falling:SetMass(1)
  falling:SetCollisionType(Collision.Prop)
  falling:SetScript("Scripts/Dropper.lua")
  -- At most 10 seconds of fixed game time, in frames of 16 ms.
  for _ = 1, 625 do
    if world == nil then break end
    Time:Step(60)
    steps[hook](camera)
    context:Sync(false)
  end
  print("released from " .. hook, released[#released] == wanted, World:GetCurrent() == nil)
end
print("finished")
LUA
  run -sandbox
  expect_status 0
  for hook in UpdatePhysics Collision UpdateWorld boxwalk PostRender Draw DrawEach visiblewalk; do
    expect_line "released from $hook	true	true"
  done
  expect_line "finished"
  expect_clean
  ;;
render_nesting)
  # Every hook that runs inside a render draws its world again: a render
  # inside a render goes ahead, and the next one down is refused with one
  # line each time instead of recursing until the stack ends.
  needs_display
  cat > Scripts/Nester.lua <<'LUA'
function Script:Draw() if wanted == "Draw" then Nest() end end
function Script:DrawEach() if wanted == "DrawEach" then Nest() end end
function Script:PostRender() if wanted == "PostRender" then Nest() end end
function Script:Render() if wanted == "Render" then Nest() end end
LUA
  main_lua <<'LUA'
local depth, deepest, refused = 0, 0, 0
function Nest()
  deepest = math.max(deepest, depth)
  -- The renders under way are as deep as a render may go.
  if depth >= 2 then refused = refused + 1 end
  depth = depth + 1
  world:Render()
  depth = depth - 1
end
local window = Window:Create("lifetime", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
world = World:Create()
local camera = Camera:Create()
camera:SetPosition(0, 0, -4)
camera:SetScript("Scripts/Nester.lua")
local box = Model:Box()
box:SetScript("Scripts/Nester.lua")
for _, hook in ipairs({"Draw", "DrawEach", "PostRender", "Render"}) do
  wanted = hook
  deepest = 0
  for _ = 1, 2 do
    depth = 1
    world:Render()
    depth = 0
    context:Sync(false)
  end
  print(hook, "deepest", deepest)
end
print("refused", refused)
box:Release()
camera:Release()
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for hook in Draw DrawEach PostRender Render; do
      expect_line "$hook	deepest	2"
    done
    REFUSALS="$(grep -cxF "Error: A world cannot be rendered more than 2 deep from inside its own render." "$OUTPUT")"
    [ "$REFUSALS" -gt 0 ] || fail "no render was refused"
    expect_line "refused	$REFUSALS"
    expect_line "finished"
    expect_clean
  done
  ;;
call_nesting)
  # Engine calls into scripts that call the engine again without end: a
  # prefab whose "Start" loads the same prefab, a "Start" that copies,
  # instances or scripts a new entity with its own script, and a ring of
  # worlds whose "Draw" renders the next world. Each chain stops at the same
  # depth with an error line instead of running the stack out, and the game
  # goes on.
  needs_display
  mkdir -p Prefabs
  "$WRITER" Prefabs/again.pfb prefab Scripts/Again.lua || fail "writer"
  cat > Scripts/Again.lua <<'LUA'
function Script:Start()
  depth = depth + 1
  deepest = math.max(deepest, depth)
  local e = self.entity
  if form == "prefab" then
    -- Its child has the script too; one load per level is enough.
    if e:GetKeyValue("name") == "crate" then Prefab:Load("Prefabs/again.pfb") end
  elseif form == "copy" then e:Copy()
  elseif form == "instance" then e:Instance()
  elseif form == "script" then Pivot:Create():SetScript("Scripts/Again.lua")
  end
  depth = depth - 1
end
LUA
  cat > Scripts/Chain.lua <<'LUA'
-- The draw at each depth of the chain renders the next world of the ring
-- once; each world is drawn twice, as deep as a world may render itself.
function Script:Draw()
  if drawn[depth] then return end
  drawn[depth] = true
  depth = depth + 1
  deepest = math.max(deepest, depth)
  worlds[depth % #worlds + 1]:Render()
  depth = depth - 1
end
LUA
  main_lua <<'LUA'
local window = Window:Create("lifetime", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
local function scripted() Pivot:Create():SetScript("Scripts/Again.lua") end
local starts = {
  prefab = function() Prefab:Load("Prefabs/again.pfb") end,
  copy = scripted,
  instance = scripted,
  script = scripted,
  worlds = function()
    worlds, drawn = {}, {}
    for i = 1, 60 do
      worlds[i] = World:Create()
      local camera = Camera:Create()
      camera:SetPosition(0, 0, -4)
      Model:Box():SetScript("Scripts/Chain.lua")
    end
    worlds[1]:Render()
    for _, w in ipairs(worlds) do w:Release() end
    worlds = nil
  end,
}
for _, name in ipairs({"prefab", "copy", "instance", "script", "worlds"}) do
  form, depth, deepest = name, 0, 0
  local world = World:Create()
  starts[name]()
  print(name, "deepest", deepest)
  world:Release()
  context:Sync(false)
end
collectgarbage()
context:Release()
window:Release()
print("finished")
LUA
  run -sandbox
  expect_status 0
  for name in prefab copy instance script worlds; do
    expect_line "$name	deepest	99"
  done
  REFUSAL="Error: Engine calls into scripts cannot nest more than 100 deep."
  REFUSALS="$(grep -cxF "$REFUSAL" "$OUTPUT")"
  # One refused call per form, the prefab's child's "Start" beside it.
  [ "$REFUSALS" -ge 5 ] && [ "$REFUSALS" -le 10 ] || fail "$REFUSALS refused calls"
  [ "$(grep -c '^Error:' "$OUTPUT")" -eq "$REFUSALS" ] || fail "other errors"
  expect_line "finished"
  expect_clean
  ;;
particle_limit)
  # Counts past the limit are refused with a line; the emitter keeps its
  # pool, and a new one asked for more gets the limit.
  main_lua <<'LUA'
local world = World:Create()
local emitter = Emitter:Create(5)
emitter:SetParticleCount(2147483647)
print("kept", emitter:GetParticleCount())
local big = Emitter:Create(2147483647)
print("capped", big:GetParticleCount())
big:Release()
emitter:Release()
world:Release()
print("finished")
LUA
  run -sandbox
  expect_status 0
  expect_line "Error: Particle count must be at most 262144."
  expect_line "kept	5"
  expect_line "capped	262144"
  expect_line "finished"
  expect_clean
  ;;
model_failure)
  # A model file that fails to load: its asset goes at once, naming the file,
  # then the failure line; nothing is cached.
  needs_display
  mkdir -p Models
  printf 'not a model at all' > Models/broken.mdl
  main_lua <<'LUA'
local window = Window:Create("lifetime", 0, 0, 160, 120, Window.Titlebar)
local context = Context:Create(window)
print("first", Model:Load("Models/broken.mdl"))
print("second", Model:Load("Models/broken.mdl"))
print("finished")
LUA
  run -sandbox
  expect_status 0
  FULL="$WORK/game/Models/broken.mdl"
  grep -xF -A1 "Deleting model \"$FULL\"" "$OUTPUT" | grep -qxF "Error: Failed to load model \"$FULL\"." ||
    fail "no \"Deleting model\" line right before the failure line"
  [ "$(grep -cxF "Loading model \"$FULL\"" "$OUTPUT")" -eq 2 ] || fail "the failed model was cached"
  expect_line "first	nil	Models/broken.mdl"
  expect_line "finished"
  expect_clean
  ;;
bone_leaves)
  # A bone moved out of its model and destroyed there, one moved out and back,
  # and a model destroyed while its bone lives on elsewhere: the skin never
  # reads a bone that is gone, and a returning bone moves the skin again.
  needs_display
  mkdir -p Models
  cp "$SOURCE_ROOT/starter/Models/arm.mdl" Models/arm.mdl
  main_lua <<'LUA'
local window = Window:Create("lifetime", 0, 0, 160, 120, Window.Titlebar)
local context = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
camera:SetPosition(0, 1, -4)
local function frames()
  for _ = 1, 2 do
    world:Render()
    context:Sync(false)
  end
end
local arm = Model:Load("Models/arm.mdl")
local holder = Pivot:Create()
arm:FindChild("forearm"):SetParent(holder)
holder:Release()
holder = nil
collectgarbage()
frames()
print("gone", arm:FindChild("forearm") == nil)

local other = Model:Load("Models/arm.mdl")
local fore = other:FindChild("forearm")
local upper = fore:GetParent()
fore:SetParent(nil)
fore:SetParent(upper)
frames()
context:Screenshot("straight.tga")
other:SetAnimationFrame(30, 1, 0)
frames()
context:Screenshot("bent.tga")
local a, b = io.open("straight.tga", "rb"):read("*a"), io.open("bent.tga", "rb"):read("*a")
print("returned bone moves the skin", a ~= b)

local kept = other:FindChild("forearm")
kept:SetParent(nil)
other:Release()
other = nil
collectgarbage()
arm:Release()
frames()
print("finished")
LUA
  run
  expect_status 0
  expect_line "gone	true"
  expect_line "returned bone moves the skin	true"
  expect_line "finished"
  expect_clean
  ;;
extra_release)
  # A script's value handed to every call of a walk or a load hook as its
  # extra: the first call releases it (or calls its collection event), and
  # every later call still gets that same value, whole; it ends when the walk
  # or load is over, and a queued event that carried it shows nil then.
  mkdir -p Maps
  "$WRITER" Maps/door.map door Scripts/Door.lua || fail "writer"
  cat > Scripts/Door.lua <<'LUA'
Script.target = nil --entity Target
Script.tint = Vec4(0) --color Tint
Script.offset = Vec3(0) --vec3 Offset
LUA
  cat > Scripts/Extra.lua <<'LUA'
local function drop(extra)
  if how == "collect" then getmetatable(extra).__gc(extra) else extra:Release() end
end
function Take(entity, extra)
  calls = calls + 1
  if not rawequal(extra, held) then strangers = strangers + 1 end
  local ok, x = pcall(function() return extra.x end)
  seen[#seen + 1] = tostring(ok and x)
  if calls == 1 then drop(extra) end
end
function Run(label, start)
  calls, strangers, seen = 0, 0, {}
  held = Vec3(7, 8, 9)
  EventQueue:Flush()
  EventQueue:Emit(Event.WindowPaint, nil, 0, 0, 0, 0, 0, held)
  start(held)
  local after = pcall(function() return held.x end)
  print(label, calls, strangers, table.concat(seen, ","), after, EventQueue:Wait().extra)
  held = nil
  collectgarbage()
end
LUA
  main_lua <<'LUA'
import "Scripts/Extra.lua"
local world = World:Create()
for i = 1, 3 do Pivot:Create():SetPosition(i, 0, 0) end
local box = AABB(-10, -10, -10, 10, 10, 10)
Run("walk", function(v) world:ForEachEntityInAABBDo(box, "Take", v) end)
Run("load", function(v) Map:Load("Maps/door.map", "Take", v) end)
world:Release()
print("finished")
LUA
  for mode in release-plain release-sandbox collect-plain; do
    printf 'how = "%s"\n' "${mode%-*}" > Scripts/How.lua
    sed -i '1i import "Scripts/How.lua"' Scripts/Main.lua
    if [ "${mode#*-}" = sandbox ]; then run -sandbox; else run; fi
    sed -i '1d' Scripts/Main.lua
    expect_status 0
    expect_line "walk	3	0	7,7,7	false	nil"
    expect_line "load	3	0	7,7,7	false	nil"
    expect_line "finished"
    expect_clean
  done
  ;;
extra_awaiting_collection)
  # A value the script made and handed to an event as its extra, then
  # dropped: the collector steps until the event's extra is no longer that
  # value's own box (its box awaits its finalizer). Whatever the event hands
  # out then goes to a walk and a load hook as their extra, whose calls
  # collect and make values of every size: each call sees the value whole,
  # or nil, never a second box of it nor memory another value took.
  mkdir -p Maps
  "$WRITER" Maps/door.map door Scripts/Door.lua || fail "writer"
  printf 'Script.target = nil --entity Target\n' > Scripts/Door.lua
  cat > Scripts/Window.lua <<'LUA'
jit.off()
-- Identity without keeping alive: a weak key stays until its box is freed.
own = setmetatable({}, {__mode = "k"})
function Make(kind)
  if kind == "Vec3" then return Vec3(7, 8, 9) end
  if kind == "Vec4" then return Vec4(7, 8, 9, 10) end
  if kind == "Quat" then return Quat(7, 8, 9, 10) end
  return Mat4(7, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
end
function First(extra)
  if tolua.type(extra) == "Mat4" then return extra[0].x end
  return extra.x
end
-- Frames of their own, so no register of the caller keeps the value.
local function emit(kind)
  local v = Make(kind)
  own[v] = true
  EventQueue:Emit(Event.WindowPaint, nil, 0, 0, 0, 0, 0, v)
end
local function extraof(event)
  local extra = event.extra
  if extra ~= nil and own[extra] then return nil, false end
  return extra, true
end
function Take(entity, extra)
  calls = calls + 1
  collectgarbage()
  collectgarbage()
  local made = {}
  for i = 1, 64 do made[#made + 1] = Quat(i, i, i, i) made[#made + 1] = Vec3(i) made[#made + 1] = Mat4(i) end
  if extra ~= nil then
    local ok, x = pcall(First, extra)
    if not (ok and x == 7 and own[extra]) then wrong = wrong + 1 end
  end
end
function Try(kind, start)
  calls, wrong = 0, 0
  EventQueue:Flush()
  emit(kind)
  local event = EventQueue:Wait()
  local extra, changed
  for _ = 1, 100000 do
    collectgarbage("step", 0)
    extra, changed = extraof(event)
    if changed then break end
  end
  start(extra)
  print(kind, changed, calls > 0, wrong)
  extra, event = nil, nil
  collectgarbage()
end
LUA
  main_lua <<'LUA'
import "Scripts/Window.lua"
local world = World:Create()
for i = 1, 3 do Pivot:Create():SetPosition(i, 0, 0) end
local box = AABB(-10, -10, -10, 10, 10, 10)
for _, kind in ipairs({"Vec3", "Vec4", "Quat", "Mat4"}) do
  Try(kind, function(extra) world:ForEachEntityInAABBDo(box, "Take", extra) end)
  Try(kind, function(extra) Map:Load("Maps/door.map", "Take", extra) end)
end
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for kind in Vec3 Vec4 Quat Mat4; do
      [ "$(grep -cxF "$kind	true	true	0" "$OUTPUT")" -eq 2 ] || fail "$kind in $mode: a call saw a stranger"
    done
    expect_line "finished"
    expect_clean
  done
  ;;
extra_part)
  # The extra of both walks and of a load hook is a part of another value: a
  # row of a matrix, a corner of a box, an entity's position (that entity
  # dropped by the script, or released by the first call). Nothing else holds
  # the owner, and the first calls collect: each call still reads the part
  # whole, and the owner ends once the walk or load is over.
  needs_display
  mkdir -p Maps
  "$WRITER" Maps/door.map door Scripts/Door.lua || fail "writer"
  printf 'Script.target = nil --entity Target\n' > Scripts/Door.lua
  cat > Scripts/Part.lua <<'LUA'
jit.off()
-- Frames of their own, so that no register of the caller keeps the owner.
function Make(shape)
  if shape == "row" then return Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1).t end
  if shape == "corner" then return AABB(7, 8, 9, 10, 11, 12).min end
  local entity = Pivot:Create()
  entity:SetPosition(7, 8, 9)
  if shape == "released" then doomed = entity end
  return entity.position
end
local function churn()
  collectgarbage()
  local made = {}
  for i = 1, 8 do made[#made + 1] = Mat4(i) made[#made + 1] = AABB(i, i, i, i, i, i) end
end
function Take(entity, extra)
  calls = calls + 1
  if doomed ~= nil then
    local d = doomed
    doomed = nil
    d:Release()
  end
  -- The first call's collection ends an owner nothing holds; the next
  -- call reads what it left.
  if calls <= 2 then churn() end
  local ok, x = pcall(function() return extra.x end)
  if not (ok and x == 7) then wrong = wrong + 1 end
end
function TakeSeen(camera, entity, extra) Take(entity, extra) end
function Try(label, shape, start)
  calls, wrong = 0, 0
  start(Make(shape))
  churn()
  print(label, shape, calls > 0, wrong)
end
LUA
  main_lua <<'LUA'
import "Scripts/Part.lua"
local window = Window:Create("lifetime", 0, 0, 160, 120, Window.Titlebar)
local context = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
camera:SetPosition(0, 0, -8)
local boxes = {}
for i = 1, 3 do boxes[i] = Model:Box() boxes[i]:SetPosition(i - 2, 0, 0) end
local area = AABB(-10, -10, -10, 10, 10, 10)
for _, shape in ipairs({"row", "corner", "field", "released"}) do
  Try("box", shape, function(extra) world:ForEachEntityInAABBDo(area, "Take", extra) end)
  Try("visible", shape, function(extra) world:ForEachVisibleEntityDo(camera, "TakeSeen", extra) end)
  Try("load", shape, function(extra) Map:Load("Maps/door.map", "Take", extra) end)
end
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for walk in box visible load; do
      for shape in row corner field released; do expect_line "$walk	$shape	true	0"; done
    done
    expect_line "finished"
    expect_clean
  done
  ;;
push_finalizer)
  # Finalizers that release entities run at the allocations of the pushes
  # that hand those entities to the script (a child by GetChild, a field's
  # alias by its getter): the entity pushed lives until its box knows of it,
  # and its box is empty once it is gone. Sandboxed scripts may be refused
  # the finalizer; the pushes stay sound either way.
  main_lua <<'LUA'
local world = World:Create()
local parent = Pivot:Create()
released = 0
-- A collector that never rests and runs about one finalizer a step: the
-- finalizers run at nearly every allocation, one by one.
pcall(collectgarbage, "setpause", 10)
pcall(collectgarbage, "setstepmul", 100)
-- Never raises: an error out of a finalizer is another matter.
local function finalizer()
  local t = target
  target = nil
  if t ~= nil and pcall(t.Release, t) then released = released + 1 end
end
local function armed()
  if newproxy ~= nil then
    local p = newproxy(true)
    getmetatable(p).__gc = finalizer
    return p
  end
  return setmetatable({}, {__gc = finalizer})
end
-- Rounds of dead proxies, then pushes with no allocation of their own
-- between naming the target and the push: the finalizers that the
-- collector runs meanwhile run inside the pushes.
local pushed = 0
local function position() return target.position end
for round = 1, 300 do
  for _ = 1, 32 do armed() end
  for k = 1, 32 do
    target = Pivot:Create(parent)
    local ok, got
    if k % 2 == 0 then
      ok, got = pcall(parent.GetChild, parent, parent:CountChildren() - 1)
    else
      ok, got = pcall(position)
    end
    if ok and got ~= nil then pushed = pushed + 1 end
    -- Unless a finalizer released it already (its box is empty then).
    if target ~= nil then
      pcall(target.Release, target)
      target = nil
    end
  end
end
collectgarbage()
print("counted", pushed > 0, released > 0)
parent:Release()
world:Release()
print("finished")
LUA
  run
  expect_status 0
  expect_line "counted	true	true"
  expect_line "finished"
  expect_clean
  run -sandbox
  expect_status 0
  expect_line "finished"
  expect_clean
  ;;
delete_hooks)
  # An entity's "Delete" does the worst while its entity dies (its last
  # release), or while its world is cleared or released: it clears the world,
  # releases the world, gives its entity a script again, turns on its
  # navigation, copies it and makes it a parent. Each farewell runs once, with
  # its entity whole; a dying entity takes no script, makes no copy, becomes
  # no parent and joins no list again, and the world steps on.
  cat > Scripts/Farewell.lua <<'LUA'
function Script:Delete()
  local e = self.entity
  local what = e:GetKeyValue("what")
  farewells = farewells + 1
  if what == "clear" then World:GetCurrent():Clear()
  elseif what == "world" then
    local w = world
    world = nil
    if w ~= nil then w:Release() end
  elseif what == "script" then print("script again", e:SetScript("Scripts/Farewell.lua"))
  elseif what == "navigation" then e:SetNavigationMode(true)
  elseif what == "copy" then print("copies", e:Copy() == nil, e:Instance() == nil)
  elseif what == "parent" then
    local kid = Pivot:Create()
    kid:SetParent(e)
    print("parent", kid:GetParent() == nil)
    kid:Release()
  end
end
LUA
  main_lua <<'LUA'
local cases = {
  {"clear", "release"}, {"clear", "clear"}, {"clear", "world"},
  {"world", "release"}, {"world", "clear"},
  {"script", "release"}, {"script", "clear"}, {"script", "world"},
  {"navigation", "release"}, {"copy", "release"}, {"parent", "release"},
}
for _, c in ipairs(cases) do
  local what, trigger = c[1], c[2]
  farewells = 0
  world = World:Create()
  local bystander = Pivot:Create()
  local e = Pivot:Create()
  e:SetKeyValue("what", what)
  e:SetScript("Scripts/Farewell.lua")
  if trigger == "release" then e:Release()
  elseif trigger == "clear" then world:Clear()
  else
    local w = world
    world = nil
    w:Release()
  end
  e = nil
  -- The update walk, the navigation update and a second clear reach no
  -- entity that died.
  if world ~= nil then
    for _ = 1, 2 do world:Update() end
    world:Clear()
    world:Release()
    world = nil
  end
  collectgarbage()
  print(what, trigger, "farewells", farewells, "current", World:GetCurrent())
end
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    while read -r what trigger; do
      expect_line "$what	$trigger	farewells	1	current	nil"
    done <<'CASES'
clear release
clear clear
clear world
world release
world clear
script release
script clear
script world
navigation release
copy release
parent release
CASES
    [ "$(grep -cxF "script again	false	Scripts/Farewell.lua" "$OUTPUT")" -eq 3 ] || fail "a farewell gave its entity a script"
    expect_line "copies	true	true"
    expect_line "Error: An entity that is being deleted cannot become a parent."
    expect_line "parent	true"
    expect_line "finished"
    expect_clean
  done
  ;;
copy_starts)
  # A copy's Start, or a child copy's, clears or releases the world, which
  # gives up every entity's references: the copy is not handed out (the
  # script gets nil) and nothing dies twice, for each class that copies.
  needs_display
  mkdir -p Models
  cp "$SOURCE_ROOT/starter/Models/arm.mdl" Models/arm.mdl
  cat > Scripts/Starter.lua <<'LUA'
function Script:Start()
  if not armed or self.entity:GetKeyValue("clears") ~= "yes" then return end
  armed = false
  if how == "clear" then
    World:GetCurrent():Clear()
  else
    local w = world
    world = nil
    w:Release()
  end
end
LUA
  main_lua <<'LUA'
local window = Window:Create("lifetime", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
local makers = {
  Pivot = function() return Pivot:Create() end,
  Camera = function() return Camera:Create() end,
  Sprite = function() return Sprite:Create() end,
  Emitter = function() return Emitter:Create(4) end,
  Bone = function() return Model:Load("Models/arm.mdl"):FindChild("forearm") end,
  Model = function() return Model:Create() end,
  Decal = function()
    local material = Material:Create()
    local decal = Decal:Create(material)
    material:Release()
    return decal
  end,
  LensFlare = function() return LensFlare:Create() end,
}
for _, class in ipairs({"Pivot", "Camera", "Sprite", "Emitter", "Bone", "Model", "Decal", "LensFlare"}) do
  for _, form in ipairs({"Copy", "Instance"}) do
    for _, where in ipairs({"root", "child"}) do
      for _, h in ipairs({"clear", "release"}) do
        how = h
        world = World:Create()
        local source = makers[class]()
        local kid = Pivot:Create(source)
        source:SetScript("Scripts/Starter.lua", false)
        kid:SetScript("Scripts/Starter.lua", false)
        local clearer = where == "root" and source or kid
        clearer:SetKeyValue("clears", "yes")
        armed = true
        local copy = source[form](source)
        print(class, form, where, how, "handed", copy ~= nil, "started", not armed)
        if world ~= nil then
          world:Release()
          world = nil
        end
        collectgarbage()
      end
    end
  end
end
context:Release()
window:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for class in Pivot Camera Sprite Emitter Bone Model Decal LensFlare; do
      for form in Copy Instance; do
        for where in root child; do
          for how in clear release; do
            expect_line "$class	$form	$where	$how	handed	false	started	true"
          done
        done
      done
    done
    expect_line "finished"
    expect_clean
  done
  ;;
material_farewell)
  # A material script's Delete that sets a script on its material while that
  # script is being replaced or removed, or that lets the material go: the
  # farewell runs once, its call is refused, and the script asked for by the
  # outer call is the one that stays (none when the material went).
  needs_display
  write_farewell_scripts material
  main_lua <<'LUA'
local window = Window:Create("lifetime", 0, 0, 64, 64, Window.Titlebar)
local context = Context:Create(window)
local notes = {}
function note(text) notes[#notes + 1] = text end
for _, c in ipairs({{"replace", "Scripts/New.lua"}, {"remove", ""}, {"let go", "Scripts/New.lua"}}) do
  notes = {}
  letgo = c[1] == "let go"
  local m = Material:Create()
  m:SetScript("Scripts/Old.lua")
  local result = m:SetScript(c[2])
  print(c[1], result, table.concat(notes, ","))
  if not letgo then m:Release() end
end
context:Release()
window:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "replace	true	start old,delete old,inner false,start New"
    expect_line "remove	true	start old,delete old,inner false"
    expect_line "let go	false	start old,delete old,inner false"
    expect_line "finished"
    expect_clean
  done
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "passed ($CASE)"
