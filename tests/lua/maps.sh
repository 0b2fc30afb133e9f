#!/usr/bin/env bash
# Scene files and prefabs as a game loads them: fixtures of every file version
# made by our map writer, loaded by the real orvane executable and checked by
# what it prints and how it ends (a sanitizer or leak report ends it with a
# failing status).
# Usage: maps.sh <orvane executable> <source root> <case> <map writer>
WORK_TAG=maps
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
WRITER="$4"
# Cameras, lights and probes need the graphics driver, which needs a display;
# the cases of a server's level run without one.
case "$CASE" in
headless_level | headless_lights | hostile_brushes | hooks_without_handler | brush_landings) ;;
*) [ -n "${DISPLAY:-}" ] || { echo "skipped ($CASE): no X display"; exit 77; } ;;
esac
cp -r "$SOURCE_ROOT/starter/Shaders" Shaders
mkdir -p Maps Prefabs Materials/Common
cp "$SOURCE_ROOT/starter/Materials/Common/bfn.tex" Materials/Common/
mkdir -p Materials/Effects
cp "$SOURCE_ROOT"/starter/Materials/Effects/*.mat Materials/Effects/
expect_clean() { expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error|Lua panic"; }

# The game run as a client (with the display) and as a server (without),
# plain and in sandbox mode, the four side by side, each with a home of its
# own: one after the other they take a minute on the sanitizer build. Each
# run's output goes to $WORK/SIDE-MODE.out and its exit status to .status.
run_client_and_server() {
  local pids=() mode side flag
  for mode in plain sandbox; do
    flag=""
    [ "$mode" = sandbox ] && flag=-sandbox
    for side in client server; do
      mkdir -p "$WORK/$side-$mode"
      (
        export HOME="$WORK/$side-$mode" XDG_DATA_HOME="$WORK/$side-$mode"
        if [ "$side" = server ]; then unset DISPLAY; fi
        "$ORVANE" $flag > "$WORK/$side-$mode.out" 2>&1
        echo $? > "$WORK/$side-$mode.status"
      ) &
      pids+=($!)
    done
  done
  wait "${pids[@]}"
}

# A script that declares the properties the sample scenes set, and notes its
# Start calls and flowgraph inputs.
cat > Scripts/Counter.lua <<'LUA'
Script.speed = 1.0 --float Speed
Script.label = "none" --string Label
Script.tint = Vec4(0) --color Tint
Script.target = nil --entity Target
Script.unused = 7 --int Unused

function Script:Start()
  local name = self.entity:GetKeyValue("name")
  note("start " .. name)
  if name == "root" then
    local t = self.tint
    note(string.format("props %.1f %s %.3f %.3f %.3f %.3f %s", self.speed, self.label, t.x, t.y, t.z, t.w,
      self.target ~= nil and self.target:GetKeyValue("name") or "nil"))
  end
  if name == "A" then self.component:CallOutputs("Fire") end
end

function Script:GetName() return "from " .. self.entity:GetKeyValue("name") end

function Script:Receive(argument)
  note("receive " .. self.entity:GetKeyValue("name") .. " " .. tostring(argument))
end
LUA

# Shared by the cases: a window and context for the graphics driver, and a
# list of notes printed on one line.
cat > Scripts/Stage.lua <<'LUA'
notes = {}
function note(text) notes[#notes + 1] = text end
function flush(label)
  print(label .. ": " .. table.concat(notes, ","))
  notes = {}
end
window = Window:Create("maps", 0, 0, 64, 48)
context = Context:Create(window)
function finish()
  collectgarbage()
  collectgarbage()
  context:Release()
  window:Release()
end
LUA

case "$CASE" in
versions)
  # Each version threshold of the format loads the same scene: the same
  # entities, children in the stored order, "Start" parents first, script
  # properties set and flowgraph connections firing (from version 4 on).
  for v in 2 3 16 17 21 28 35 42 43; do "$WRITER" "Maps/v$v.map" sample "$v" Scripts/Counter.lua || fail "writer"; done
  main_lua <<'LUA'
import "Scripts/Stage.lua"
for _, v in ipairs({3, 16, 17, 21, 28, 35, 42}) do
  local world = World:Create()
  local ok = Map:Load("Maps/v" .. v .. ".map")
  local root = nil
  for i = 0, world:CountEntities() - 1 do
    local e = world:GetEntity(i)
    if e:GetKeyValue("name") == "root" then root = e end
  end
  local kids = {}
  for i = 0, root:CountChildren() - 1 do kids[#kids + 1] = root:GetChild(i):GetKeyValue("name") end
  print(v, ok, world:CountEntities(), table.concat(kids, ""))
  flush("v" .. v)
  world:Release()
end
for _, v in ipairs({2, 43}) do
  local world = World:Create()
  print(v, Map:Load("Maps/v" .. v .. ".map"), world:CountEntities())
  world:Release()
end
finish()
LUA
  run
  expect_status 0
  for v in 3 16 17 21 28 35 42; do expect_line "$v	true	17	CBA"; done
  expect_line "v3: start root,props 2.5 hello 1.000 0.502 0.000 0.000 camera,start A,start B,start C"
  for v in 16 17 21 28 35 42; do
    expect_line "v$v: start root,props 2.5 hello 1.000 0.502 0.000 0.000 camera,start A,receive B from C,start B,start C"
  done
  for v in 2 43; do
    expect_line "Error: Map file version $v not supported.  Update this project in the project manager to get the latest executable, or recompile your game."
    expect_line "$v	false	0"
  done
  # Nothing else of the scenes failed to load.
  [ "$(grep -c '^Error' "$OUTPUT")" -eq 2 ] || fail "errors beside the two refusals"
  expect_clean
  ;;
hook)
  # The load hook by name: every entity that stays, with the extra object;
  # a name that names no function is reported for each entity.
  "$WRITER" Maps/scene.map sample 42 || fail "writer"
  main_lua <<'LUA'
import "Scripts/Stage.lua"
local world = World:Create()
local extra = Pivot:Create()
extra:SetKeyValue("name", "extra")
count = 0
function OnEntity(entity, data)
  count = count + 1
  if data ~= extra then print("wrong extra", data) end
end
print("hooked", Map:Load("Maps/scene.map", "OnEntity", extra))
print("calls", count, world:CountEntities())
world:Clear()
local ok, path, hook = Map:Load("Maps/scene.map", "NoSuchHook")
print("unhooked", ok, path, hook)
print("plain", Map:Load("Maps/scene.map", 0))
print("missing", Map:Load("Maps/missing.map"))
world:Release()
finish()
LUA
  run
  expect_status 0
  expect_line "hooked	true	Maps/scene.map	OnEntity"
  # Every entity but the extra pivot and the two models the brushes merge into.
  expect_line "calls	15	18"
  expect_line "unhooked	true	Maps/scene.map	NoSuchHook"
  expect_line 'Error: Map load script hook "NoSuchHook" not found.'
  expect_line "plain	true	Maps/scene.map"
  expect_match '^Error: Failed to read file ".*Maps/missing\.map"\.$'
  expect_line "missing	false	Maps/missing.map"
  expect_clean
  ;;
prefabs)
  # One read per prefab file while an instance lives; instances are
  # independent trees whose "Start" runs parents first unless NoStartCall;
  # the collision child of the template is in no instance; a scene's
  # reference record instances the prefab.
  "$WRITER" Prefabs/crate.pfb prefab Scripts/Counter.lua || fail "writer"
  "$WRITER" Maps/holder.map reference Prefabs/crate.pfb || fail "writer"
  main_lua <<'LUA'
import "Scripts/Stage.lua"
local world = World:Create()
local a, path = Prefab:Load("Prefabs/crate.pfb")
flush("first")
local b = Prefab:Load("Prefabs/CRATE.pfb")
flush("second")
local c = Prefab:Load("Prefabs/crate.pfb", Map.LoadScripts + Prefab.NoStartCall)
flush("quiet")
local d = Prefab:Load("Prefabs/crate.pfb", Asset.Unmanaged + Map.LoadScripts)
flush("unmanaged")
print("instances", path, a ~= b, (a:GetKeyValue("name")), a:CountChildren(), (a:GetChild(0):GetKeyValue("name")))
a:SetPosition(5, 0, 0)
print("independent", b:GetPosition().x)
print("missing", Prefab:Load("Prefabs/missing.pfb"))
print("empty", Prefab:Load(""))
print("scene", Map:Load("Maps/holder.map"))
flush("scene")
a:Release()
b:Release()
c:Release()
d:Release()
world:Release()
finish()
LUA
  run
  expect_status 0
  # Read once for the cached instances, once more without the cache.
  [ "$(grep -c '^Loading prefab ".*crate\.pfb"\.\.\.$' "$OUTPUT")" -eq 2 ] || fail "the prefab was not read twice"
  expect_line "unmanaged: start crate,start lid"
  expect_line "first: start crate,start lid"
  expect_line "second: start crate,start lid"
  expect_line "quiet: "
  expect_line "instances	Prefabs/crate.pfb	true	crate	1	lid"
  expect_line "independent	0"
  expect_match '^Error: Failed to read file ".*Prefabs/missing\.pfb"\.$'
  expect_match '^Error: Failed to load prefab ".*Prefabs/missing\.pfb"\.$'
  expect_line "missing	nil	Prefabs/missing.pfb"
  expect_line "empty	nil	"
  expect_line "scene	true	Maps/holder.map"
  # The scene lists the instance's top entity (named by its record), not
  # the prefab's inner entities: only the top one gets "Start".
  expect_line "scene: start instance"
  expect_clean
  ;;
prefab_properties)
  # Every instance of a prefab owns its script properties, through
  # Prefab:Load and a scene's reference record alike: the door's "target"
  # names its own hinge and the knob's its own door, and a vector changed in
  # one instance is not changed in another or in a later load. (The knob's
  # Start is not reached: its parent, the hinge, has no script.)
  cat > Scripts/Door.lua <<'LUA'
Script.target = nil --entity Target
Script.tint = nil --color Tint
Script.offset = nil --vec3 Offset
function Script:Start()
  local e = self.entity
  local top = e
  while top:GetParent() ~= nil and top:GetKeyValue("name") ~= "door" and top:GetKeyValue("name") ~= "instance" do
    top = top:GetParent()
  end
  local hinge = e:FindChild("hinge")
  note(e:GetKeyValue("name") .. (self.target == (hinge or top) and " own" or " foreign"))
end
LUA
  "$WRITER" Prefabs/door.pfb door Scripts/Door.lua || fail "writer"
  "$WRITER" Maps/doors.map reference Prefabs/door.pfb || fail "writer"
  main_lua <<'LUA'
import "Scripts/Stage.lua"
local world = World:Create()
local a = Prefab:Load("Prefabs/door.pfb")
local b = Prefab:Load("Prefabs/door.pfb")
flush("loads")
print("parts", a.script.target == a:FindChild("hinge"), b.script.target == b:FindChild("hinge"),
  a:FindChild("knob").script.target == a)
a.script.tint.x = 0.25
a.script.offset.y = 7
local c = Prefab:Load("Prefabs/door.pfb")
flush("later")
print("values", b.script.tint.x, c.script.tint.x, b.script.offset.y, c.script.offset.y)
print("scene", Map:Load("Maps/doors.map"))
flush("scene")
a:Release()
b:Release()
c:Release()
world:Release()
finish()
LUA
  run
  expect_status 0
  expect_line "loads: door own,door own"
  expect_line "parts	true	true	true"
  expect_line "later: door own"
  expect_line "values	1	1	2	2"
  expect_line "scene	true	Maps/doors.map"
  expect_line "scene: instance own"
  expect_clean
  ;;
collision_child)
  # The sample prefab's box brush, flagged as a collision child, is the
  # crate's solid: a box dropped on an instance comes to rest on its top.
  "$WRITER" Prefabs/crate.pfb prefab || fail "writer"
  main_lua <<'LUA'
import "Scripts/Stage.lua"
local world = World:Create()
local crate = Prefab:Load("Prefabs/crate.pfb")
-- The sample's pivot keeps the entity default collision type, which meets nothing.
crate:SetCollisionType(Collision.Scene)
local box = Pivot:Create()
local shape = Shape:Box()
box:SetShape(shape)
shape:Release()
box:SetPosition(0, 3, 0)
box:SetMass(1)
box:SetCollisionType(Collision.Prop)
for i = 1, 180 do
  Time:Step(60)
  world:Update()
end
print("crate", crate:GetShape() ~= nil, crate:CountChildren(), string.format("%.1f", box:GetPosition(true).y))
box:Release()
crate:Release()
world:Release()
finish()
LUA
  run
  expect_status 0
  expect_line "crate	true	1	1.0"
  expect_clean
  ;;
collision_child_in_sections)
  # A scene's reference record reads the prefab inside the scene load's
  # deferred-deletion section, and a script's load inside a world update
  # reads it inside the update's: the collision brush the read lets go of is
  # in none of the instances made then, nor in later loads or copies.
  "$WRITER" Prefabs/crate.pfb prefab || fail "writer"
  "$WRITER" Prefabs/other.pfb prefab || fail "writer"
  "$WRITER" Maps/holder.map reference Prefabs/crate.pfb || fail "writer"
  cat > Scripts/Loader.lua <<'LUA'
function Script:UpdateWorld()
  if loaded ~= nil then return end
  loaded = Prefab:Load("Prefabs/other.pfb")
  note("update " .. loaded:CountChildren())
end
LUA
  main_lua <<'LUA'
import "Scripts/Stage.lua"
local world = World:Create()
print("scene", Map:Load("Maps/holder.map"))
local instance = nil
for i = 0, world:CountEntities() - 1 do
  local e = world:GetEntity(i)
  if e:GetKeyValue("name") == "instance" then instance = e end
end
local later = Prefab:Load("Prefabs/crate.pfb")
print("crate", instance:CountChildren(), later:CountChildren())
local updater = Pivot:Create()
updater:SetScript("Scripts/Loader.lua")
Time:Step(60)
world:Update()
flush("loads")
local again = Prefab:Load("Prefabs/other.pfb")
local copy = loaded:Copy()
print("other", again:CountChildren(), copy:CountChildren())
world:Release()
finish()
LUA
  run
  expect_status 0
  expect_line "scene	true	Maps/holder.map"
  expect_line "crate	1	1"
  expect_line "loads: update 1"
  expect_line "other	1	1"
  expect_clean
  ;;
worst_start)
  # The worst "Start" a loaded prefab or scene can run: it clears or
  # releases the world and collects the script garbage at once. The load
  # hands out no instance that died meanwhile, and nothing is used after it
  # was freed.
  cat > Scripts/Worst.lua <<'LUA'
function Script:Start()
  note("start " .. self.entity:GetKeyValue("name"))
  if acted then return end
  acted = true
  if worst == "clear" then
    World:GetCurrent():Clear()
  else
    world:Release()
    world = nil
  end
  System:CollectGarbage()
end
LUA
  "$WRITER" Prefabs/worst.pfb prefab Scripts/Worst.lua || fail "writer"
  "$WRITER" Maps/worst.map reference Prefabs/worst.pfb || fail "writer"
  main_lua <<'LUA'
import "Scripts/Stage.lua"
for _, mode in ipairs({"clear", "release"}) do
  for _, how in ipairs({"prefab", "scene"}) do
    worst, acted = mode, false
    world = World:Create()
    local result
    if how == "prefab" then
      result = tostring(Prefab:Load("Prefabs/worst.pfb"))
    else
      result = tostring(Map:Load("Maps/worst.map"))
    end
    collectgarbage()
    collectgarbage()
    flush(mode .. " " .. how .. " " .. result)
    if world ~= nil then world:Release() end
    world = nil
  end
end
finish()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "clear prefab nil: start crate"
    expect_line "release prefab nil: start crate,start lid"
    expect_line "clear scene true: start instance"
    expect_line "release scene true: start instance"
    expect_line "finished"
    expect_clean
  done
  ;;
prefab_loops)
  # A prefab that names itself, directly or through another, is refused
  # where the loop closes instead of being read without end.
  "$WRITER" Prefabs/self.pfb reference Prefabs/self.pfb || fail "writer"
  "$WRITER" Prefabs/ping.pfb reference Prefabs/pong.pfb || fail "writer"
  "$WRITER" Prefabs/pong.pfb reference Prefabs/ping.pfb || fail "writer"
  main_lua <<'LUA'
import "Scripts/Stage.lua"
local world = World:Create()
local self = Prefab:Load("Prefabs/self.pfb")
print("self", self ~= nil and self:CountChildren())
local ping = Prefab:Load("Prefabs/ping.pfb")
print("ping", ping ~= nil and ping:CountChildren(), ping ~= nil and ping:GetChild(0):CountChildren())
world:Release()
finish()
LUA
  run
  expect_status 0
  expect_match '^Error: Prefab ".*Prefabs/self\.pfb" references itself\.$'
  expect_match '^Error: Prefab ".*Prefabs/ping\.pfb" references itself\.$'
  expect_line "self	0"
  expect_line "ping	1	0"
  expect_clean
  ;;
brush_landings)
  # Unit boxes let go flat, square and turned, from 0.3 to 40 units onto the
  # level's floor brush: with a display (the brush as the scene builds it
  # for one) and without (a server's brush), each lands flat where it was let
  # go, as on a box floor; each plain and with -sandbox.
  "$WRITER" Maps/level.map level || fail "writer"
  main_lua <<'LUA'
local world = World:Create()
print("load", (Map:Load("Maps/level.map")))
local shape = Shape:Box()
local drops = {}
local heights = {0.3, 1, 3, 6, 20, 40}
local rows = {-8.5, -5.5, -2.5, 2.5, 5.5, 8.5}
local places = {0, 0.3, 0.5, 0.7}
for r = 1, #heights do
  for c = 0, 7 do
    local box = Pivot:Create()
    box:SetShape(shape)
    local x, z = -8 + c * 2.2 + places[c % 4 + 1], rows[r] + places[(c + r) % 4 + 1] * 0.4
    box:SetPosition(x, heights[r] + 0.5, z)
    box:SetRotation(0, c >= 4 and 30 or 0, 0)
    box:SetMass(1)
    box:SetCollisionType(Collision.Prop)
    drops[#drops + 1] = {box = box, x = x, z = z, yaw = c >= 4 and 30 or 0, from = heights[r]}
  end
end
shape:Release()
for _ = 1, 600 do Time:Step(60) world:Update() end
local bad = 0
for _, d in ipairs(drops) do
  local p, r = d.box:GetPosition(true), d.box:GetRotation(true)
  local yaw = math.abs(r.y - d.yaw)
  local drift = math.sqrt((p.x - d.x) ^ 2 + (p.z - d.z) ^ 2)
  if math.abs(r.x) > 3 or math.abs(r.z) > 3 or yaw > 3 or drift > 0.1 or math.abs(p.y - 0.5) > 0.03 then
    bad = bad + 1
    print(string.format("from %g at (%.1f, %.1f): at (%.2f, %.2f, %.2f) turned (%.1f, %.1f, %.1f)", d.from, d.x, d.z,
      p.x, p.y, p.z, r.x, r.y, r.z))
  end
end
print("drops", #drops, "bad", bad)
world:Release()
print("finished")
LUA
  runs=(run_headless "run_headless -sandbox")
  [ -n "${DISPLAY:-}" ] && runs+=(run "run -sandbox")
  for how in "${runs[@]}"; do
    $how
    expect_status 0
    expect_line "load	true"
    expect_line "drops	48	bad	0"
    expect_line "finished"
    expect_clean
  done
  ;;
headless_level)
  # A dedicated server has no display and so no graphics driver: its level's
  # brushes are built without render surfaces, stay brushes with their own
  # hulls, hold what lands on them and answer picks; a prefab holding a
  # brush is read once for both of its loads.
  unset DISPLAY
  "$WRITER" Maps/level.map level || fail "writer"
  "$WRITER" Prefabs/crate.pfb level || fail "writer"
  main_lua <<'LUA'
local world = World:Create()
print("load", (Map:Load("Maps/level.map")))
local named = {}
for i = 0, world:CountEntities() - 1 do
  local e = world:GetEntity(i)
  named[e:GetKeyValue("name")] = e
end
local floor, crate = named["floor"], named["crate"]
print("brushes", floor ~= nil and floor:GetClassName(), crate ~= nil and crate:GetClassName())
for i = 1, 240 do Time:Step(60) world:Update() end
print("crate rests", math.abs(crate:GetPosition(true).y - 0.5) < 0.05)
local info = PickInfo()
print("pick", world:Pick(Vec3(5, 10, 5), Vec3(5, -10, 5), info, 0, true), info.entity == floor,
  string.format("%.2f %.2f", info.position.y, info.normal.y))
local a = Prefab:Load("Prefabs/crate.pfb")
local b = Prefab:Load("Prefabs/crate.pfb")
print("prefabs", a ~= nil and b ~= nil and a ~= b, a ~= nil and a:GetClassName())
world:Release()
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for line in "load	true" "brushes	Brush	Brush" "crate rests	true" "pick	true	true	0.00 1.00" \
      "prefabs	true	Brush" "finished"; do
      expect_line "$line"
    done
    [ "$(grep -c '^Loading prefab ".*Prefabs/crate\.pfb"\.\.\.$' "$OUTPUT")" -eq 1 ] || fail "the prefab was not read once ($mode)"
    expect_no_match "Assert failed"
    expect_clean
  done
  ;;
headless_lights)
  # Without a graphics driver a level's point lights, decals and spot
  # lights are not made: each record is skipped with its children, in a
  # scene and in a prefab, and the rest of the level loads; the creators
  # answer nil to the game's own scripts.
  unset DISPLAY
  "$WRITER" Maps/lamps.map lamps || fail "writer"
  "$WRITER" Prefabs/lamp.pfb lamps || fail "writer"
  main_lua <<'LUA'
local world = World:Create()
print("load", (Map:Load("Maps/lamps.map")))
local function names()
  local found = {}
  for i = 0, world:CountEntities() - 1 do found[#found + 1] = world:GetEntity(i):GetKeyValue("name") end
  table.sort(found)
  return table.concat(found, ",")
end
print("scene", names())
world:Clear()
local lamp = Prefab:Load("Prefabs/lamp.pfb")
print("prefab", lamp ~= nil and lamp:GetKeyValue("name"), lamp ~= nil and lamp:CountChildren())
print("instance", names())
world:Release()
-- A game's own scripts get no light and no decal, as from SpotLight:Create.
print("creators", PointLight:Create() == nil, Decal:Create(nil) == nil, SpotLight:Create() == nil)
print("finished")
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for line in "load	true" "scene	floor,lamp,stand" "prefab	lamp	1" "instance	lamp,stand" \
      "creators	true	true	true" "finished"; do
      expect_line "$line"
    done
    expect_no_match "Assert failed"
    expect_clean
  done
  ;;
hooks_without_handler)
  # A game whose scripts define no LuaErrorHandler still gets its load hook
  # and its walk, run without a handler, so an error in one is reported by
  # its own message; with the starter's handler the same calls run alike.
  unset DISPLAY
  "$WRITER" Maps/level.map level || fail "writer"
  main_lua <<'LUA'
local world = World:Create()
local extra = Pivot:Create()
hooked, walked = 0, 0
function OnEntity(entity, data) if data == extra then hooked = hooked + 1 end end
function Walk(entity, data) if data == extra then walked = walked + 1 end end
print("load", (Map:Load("Maps/level.map", "OnEntity", extra)))
world:ForEachEntityInAABBDo(AABB(-100, -100, -100, 100, 100, 100), "Walk", extra)
print("calls", hooked > 0, walked > 0, hooked + 1 == world:CountEntities())
function OnEntity() error("boom in the " .. failing) end
Walk = OnEntity
failing = FAILING
if failing == "hook" then Map:Load("Maps/level.map", "OnEntity") end
if failing == "walk" then world:ForEachEntityInAABBDo(AABB(-100, -100, -100, 100, 100, 100), "Walk") end
world:Release()
print("finished")
LUA
  cp Scripts/Main.lua "$WORK/main.lua"
  for handler in starter none; do
    [ "$handler" = none ] && rm -f Scripts/Error.lua
    for mode in "" -sandbox; do
      sed 's/FAILING/nil/' "$WORK/main.lua" > Scripts/Main.lua
      run $mode
      expect_status 0
      for line in "load	true" "calls	true	true	true" "finished"; do expect_line "$line"; done
      expect_no_match "error function|Assert failed"
      expect_clean
      for failing in hook walk; do
        sed "s/FAILING/\"$failing\"/" "$WORK/main.lua" > Scripts/Main.lua
        run $mode
        expect_status 1
        expect_match "^Lua Error: .*boom in the $failing"
        expect_no_match "error function|error in error handling|^finished"
      done
    done
  done
  ;;
server_client_level)
  # A level with a terrain under its floor of static brushes, water, lights,
  # an emitter and a crate pile, run as a server (no display, its brushes
  # stay brushes) and as a client (with one, the brushes merged into
  # models), each in a process of its own: a ball rolling over the floor and
  # a second one dropped on it, the strike, the struck ball's roll into the
  # crate pile and the pile's settling, and a third ball dropped on a seam
  # between tiles: every body moves the same bit for bit for 800 steps.
  "$WRITER" Maps/yard.map yard || fail "writer"
  main_lua <<'LUA'
local world = World:Create()
print("load", (Map:Load("Maps/yard.map")))
local shape = Shape:Sphere()
local function ball(x, y, z, vx, vy, vz)
  local b = Pivot:Create()
  b:SetShape(shape)
  b:SetPosition(x, y, z)
  b:SetMass(1)
  b:SetCollisionType(Collision.Prop)
  b:SetVelocity(vx, vy, vz)
  return b
end
ball(-3, 1.5, -2, 2, 0, -1)
ball(-2.8, 6, -2, -3, -8, 1)
-- Dropped on a seam between floor tiles that merge into two models.
ball(0.002, 4, 5.001, 0, -3, 0)
shape:Release()
-- The bodies in the order of where they start: the two kinds of level list
-- their entities in orders of their own.
local bodies = {}
for i = 0, world:CountEntities() - 1 do
  local e = world:GetEntity(i)
  if e:GetMass() > 0 then
    local p = e:GetPosition(true)
    bodies[#bodies + 1] = {entity = e, key = string.format("%09.3f %09.3f %09.3f", p.x + 1000, p.y + 1000, p.z + 1000)}
  end
end
table.sort(bodies, function(a, b) return a.key < b.key end)
print("bodies", #bodies)
for step = 1, 800 do
  Time:Step(60)
  world:Update()
  for k, b in ipairs(bodies) do
    local e = b.entity
    local p, v, w, r = e:GetPosition(true), e:GetVelocity(true), e:GetOmega(true), e:GetRotation(true)
    print(string.format("body %d %d %a %a %a %a %a %a %a %a %a %a %a %a", step, k, p.x, p.y, p.z, v.x, v.y, v.z, w.x,
      w.y, w.z, r.x, r.y, r.z))
  end
end
world:Release()
print("finished")
LUA
  run_client_and_server
  for mode in plain sandbox; do
    for side in client server; do
      OUTPUT="$WORK/$side-$mode.out"
      STATUS="$(cat "$WORK/$side-$mode.status")"
      expect_status 0
      for line in "load	true" "bodies	9" "finished"; do expect_line "$line"; done
      expect_clean
      grep '^body ' "$OUTPUT" > "$WORK/$side.txt"
    done
    [ "$(wc -l < "$WORK/server.txt")" -eq 7200 ] || fail "not every step written ($mode)"
    if ! cmp -s "$WORK/server.txt" "$WORK/client.txt"; then
      first="$(diff "$WORK/server.txt" "$WORK/client.txt" | head -4)"
      # The steps are in the files kept; the rest of the output is theirs.
      : > "$OUTPUT"
      fail "the server's bodies part from the client's ($mode):
$first"
    fi
  done
  ;;
server_client_walkers)
  # Walkers in a level of static brushes, run as a server (no display, its
  # brushes stay brushes) and as a client (with one, the brushes merged into
  # a model), each in a process of its own: one sent past a block just under
  # what it climbs, one at a fast pace, one following the first, sent back
  # halfway: every walker takes the same way over the floor bit for bit for
  # 3,000 steps. How high a walker stands is the physics' part and is
  # compared to a hundredth: on a brush's own body and on a merged model's
  # it stands a last bit apart, and crossing the seam between two floor
  # brushes it hops a few thousandths higher on a client than on a server.
  "$WRITER" Maps/blocks.map blockfloor 0.45 || fail "writer"
  main_lua <<'LUA'
local world = World:Create()
print("load", (Map:Load("Maps/blocks.map")))
print("built", world:BuildNavMesh())
local function walker(x, z)
  local w = Pivot:Create()
  w:SetPosition(x, 0, z)
  w:SetMass(1)
  w:SetPhysicsMode(Entity.CharacterPhysics)
  return w
end
local past, fast, behind = walker(-10, 2.3), walker(-10, -5), walker(8, -6)
print("sent", past:GoToPoint(10, 0, 1.8, 3, 8), fast:GoToPoint(10, 0, -5, 50, 120), behind:Follow(past, 4, 20))
local walkers = {past, fast, behind}
for step = 1, 3000 do
  Time:Step(60)
  world:Update()
  if step == 1500 then
    print("back", past:GoToPoint(-10, 0, 2.6, 6, 20), fast:GoToPoint(-10, 0, 6, 30, 60))
  end
  for k, w in ipairs(walkers) do
    local p = w:GetPosition(true)
    print(string.format("walker %d %d %a %.2f %a", step, k, p.x, p.y, p.z))
  end
end
world:Release()
print("finished")
LUA
  run_client_and_server
  for mode in plain sandbox; do
    for side in client server; do
      OUTPUT="$WORK/$side-$mode.out"
      STATUS="$(cat "$WORK/$side-$mode.status")"
      expect_status 0
      for line in "load	true" "built	true" "sent	true	true	true" "back	true	true" "finished"; do expect_line "$line"; done
      expect_clean
      grep '^walker ' "$OUTPUT" > "$WORK/$side.txt"
    done
    [ "$(wc -l < "$WORK/server.txt")" -eq 9000 ] || fail "not every step written ($mode)"
    if ! cmp -s "$WORK/server.txt" "$WORK/client.txt"; then
      first="$(diff "$WORK/server.txt" "$WORK/client.txt" | head -4)"
      : > "$OUTPUT"
      fail "the server's walkers part from the client's ($mode):
$first"
    fi
  done
  ;;
hostile_brushes)
  # A scene whose brush has a corner that is no number or lies far past any
  # world is refused with an error line before the physics library builds a
  # hull from it; the same level with sane corners loads. With and without
  # a display (brushes with and without render surfaces).
  "$WRITER" Maps/level.map level || fail "writer"
  names=""
  n=0
  for value in 3.4e38 -3.4e38 inf -inf nan 1e30 2e7; do
    for axis in 0 1 2; do
      n=$((n + 1))
      "$WRITER" "Maps/hostile$n.map" hostile "$axis" "$value" || fail "writer"
      names="$names\"Maps/hostile$n.map\", "
    done
  done
  main_lua <<LUA
local world = World:Create()
for _, name in ipairs({$names}) do
  print("load " .. name, (Map:Load(name)))
end
print("level", (Map:Load("Maps/level.map")))
world:Release()
print("finished")
LUA
  displays=("${DISPLAY:-}" "")
  for display in "${displays[@]}"; do
    if [ -n "$display" ]; then export DISPLAY="$display"; else unset DISPLAY; fi
    for mode in "" -sandbox; do
      run $mode
      expect_status 0
      for i in $(seq 1 "$n"); do
        expect_line "load Maps/hostile$i.map	false"
        expect_match "^Error: Map file \".*Maps/hostile$i\.map\" has a brush vertex out of range\.$"
      done
      expect_line "level	true"
      expect_line "finished"
      expect_clean
    done
  done
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "passed ($CASE)"
