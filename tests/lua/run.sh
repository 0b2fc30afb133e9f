#!/usr/bin/env bash
# Runs the orvane executable on small script projects and checks what a player
# would see: exit codes, printed lines and the settings file.
# Usage: run.sh <orvane executable> <source root> <case>
WORK_TAG=lua
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

# The application name comes from the executable's name.
SETTINGS="$XDG_DATA_HOME/$(basename "$ORVANE")/$(basename "$ORVANE").cfg"

fail_details() { ls -R "$XDG_DATA_HOME" 2>/dev/null | head -20; }

# Windows need an X display (scripts/test starts a virtual one); without one
# the case is skipped (ctest reads exit code 77 as skipped).
needs_display() { [ -n "${DISPLAY:-}" ] || { echo "skipped ($CASE): no X display"; exit 77; }; }
# The settings file keeps CR LF line ends.
expect_setting() { grep -qE "^$1=$2"$'\r'"?\$" "$SETTINGS" || fail "no $1=$2 in the settings"; }

case "$CASE" in
normal_end)
  main_lua <<'LUA'
function App:Start() self.n = 0 return true end
function App:Loop() self.n = self.n + 1 print("frame "..self.n) return self.n < 3 end
LUA
  run
  expect_status 0
  expect_line "Initializing Lua..."
  expect_line "Warning: Lua sandboxing disabled."
  expect_line "frame 3"
  expect_no_match "^frame 4"
  expect_setting session_number 1 || fail "session_number not 1 after the first run"
  run
  expect_status 0
  expect_setting session_number 2 || fail "session_number not 2 after the second run"
  ;;
lines_as_printed)
  # With output going to a file (a CI log, a pipe into tee), each line a
  # script prints is there while the game still runs, not only at its end.
  main_lua <<'LUA'
print("first line out")
local waited = 0
while FileSystem:GetFileType("stop") == 0 and waited < 60000 do
  Time:Delay(50)
  waited = waited + 50
end
print("stopped")
LUA
  "$ORVANE" >"$OUTPUT" 2>&1 &
  engine=$!
  for ((i = 0; i < 600; i++)); do
    grep -qxF "first line out" "$OUTPUT" && break
    sleep 0.1
  done
  seen=0
  grep -qxF "first line out" "$OUTPUT" && seen=1
  touch stop
  wait "$engine"
  STATUS=$?
  expect_status 0
  [ "$seen" -eq 1 ] || fail "the printed line reached the file only at the end"
  expect_line "stopped"
  ;;
missing_game)
  main_lua <<'LUA'
print("main script ran")
LUA
  mkdir -p "$(dirname "$SETTINGS")"
  printf 'session_number=7\nuserid=abc\n' > "$SETTINGS"
  cp "$SETTINGS" "$WORK/settings.before"
  run +game missing.zip
  expect_status 1
  expect_no_match "main script ran"
  expect_no_match "Initializing Lua"
  cmp -s "$SETTINGS" "$WORK/settings.before" || fail "settings file changed"
  ;;
lua_error)
  main_lua <<'LUA'
function App:Start() return true end
function App:Loop() error("boom in loop") end
LUA
  run
  expect_status 1
  # The handler's traceback spans lines; the report joins them with "|".
  expect_match '^Lua Error: .*boom in loop\|stack traceback:\|'
  [ "$(grep -c '^Lua Error: ' "$OUTPUT")" -eq 1 ] || fail "not exactly one Lua Error line"
  # An error Lua itself raises (no error() call) in a function that App:Loop
  # called: the traceback starts at that function and goes up to App:Loop.
  main_lua <<'LUA'
local function inner(t) local x = t.x return x end
local function outer() local v = inner(nil) return v end
function App:Start() return true end
function App:Loop() local v = outer() return v end
LUA
  run
  expect_status 1
  expect_match "^Lua Error: [^|]*:1: attempt to index local 't' \(a nil value\)\|stack traceback:\|[^|]*:1: in function 'inner'\|[^|]*:2: in function 'outer'\|[^|]*:4: in function"
  ;;
syntax_error)
  main_lua <<'LUA'
x = = 1
LUA
  run
  expect_status 1
  # Lua cites the chunk (the script's full path) in its bracketed string form,
  # shortened with "..." when the path is long.
  expect_match '^Lua Error: \[string "[^"]*(Main\.lua|\.\.\.)"\]:1: unexpected symbol near'
  ;;
start_false)
  main_lua <<'LUA'
function App:Start() return "yes" end
function App:Loop() print("loop ran") return false end
LUA
  run
  expect_status 1
  expect_no_match "loop ran"
  expect_setting session_number 1 || fail "settings not saved when Start failed"
  ;;
missing_main)
  rm -f Scripts/Main.lua
  run
  expect_status 1
  expect_match '^Error: Failed to read file ".*/Scripts/Main\.lua"\.$'
  expect_line 'Error: Failed to execute script "Scripts/Main.lua".'
  ;;
no_loop)
  main_lua <<'LUA'
print("no functions")
LUA
  run
  expect_status 0
  expect_line "no functions"
  ;;
app_lua)
  main_lua <<'LUA'
print("Main.lua ran")
LUA
  cat > Scripts/App.Lua <<'LUA'
print("App.Lua ran")
LUA
  run
  expect_status 0
  expect_line "App.Lua ran"
  expect_no_match "Main.lua ran"
  ;;
luo_rule)
  # Compiled twins are made by the engine's own Lua: string.dump of a chunk.
  main_lua <<'LUA'
local function compile(path, source)
  local f = io.open(path, "wb")
  f:write(string.dump(assert(loadstring(source))))
  f:close()
end
compile("Scripts/OnlyLuo.luo", "print('ran OnlyLuo.luo')")
compile("Scripts/Both.luo", "print('ran Both.luo')")
local f = io.open("Scripts/Both.lua", "w") f:write("print('ran Both.lua')") f:close()
print(import("Scripts/OnlyLuo.lua"))
print(import("Scripts/Both.lua"))
LUA
  run
  expect_status 0
  expect_line "ran OnlyLuo.luo"
  expect_line "ran Both.lua"
  expect_no_match "ran Both.luo"
  expect_line "true	Scripts/OnlyLuo.lua"
  ;;
import_once)
  cat > Scripts/counted.lua <<'LUA'
counter = (counter or 0) + 1
LUA
  main_lua <<'LUA'
local a, pa = import("Scripts/counted.lua")
local b, pb = import("Scripts/COUNTED.LUA")
local c = import("Scripts/../Scripts/counted.lua")
print("imports", a, b, c, pa, counter)
LUA
  run
  expect_status 0
  expect_line "imports	true	true	true	Scripts/counted.lua	1"
  ;;
import_missing)
  main_lua <<'LUA'
import("Scripts/nothere.lua")
print("went on")
LUA
  run
  expect_status 1
  expect_match '^Error: Failed to read file ".*nothere\.lua"\.$'
  expect_match 'Failed to import file ".*nothere\.lua"\.'
  expect_no_match "went on"
  ;;
import_after_failed_read)
  # A file whose read failed was never run: importing it later reads it
  # again (plain scripts write it first) or ends the game when it is still
  # not there, as importing a missing file does.
  main_lua <<'LUA'
print("execute", (Interpreter:ExecuteFile("Scripts/Later.lua")))
if io ~= nil then
  local file = io.open("Scripts/Later.lua", "w")
  file:write("later = 1\n")
  file:close()
end
print("import", import("Scripts/Later.lua"), later)
LUA
  run
  expect_status 0
  expect_line "execute	false"
  expect_line "import	true	1"
  rm -f Scripts/Later.lua
  run -sandbox
  expect_status 1
  expect_line "execute	false"
  expect_match 'Failed to import file ".*Later\.lua"\.'
  expect_no_match "^import"
  ;;
zero_byte_paths)
  # A path cut at a zero byte would reach another file than the one the
  # script checked: every read and write refuses it.
  main_lua <<'LUA'
print("read", (FileSystem:ReadFile("Scripts/Main.lua\0.sav")))
print("type", (FileSystem:GetFileType("Scripts/Main.lua\0.sav")), (FileSystem:GetFileType("Scripts/Main.lua")))
print("write", (FileSystem:WriteFile("out.txt\0.sav")))
print("dir", (FileSystem:CreateDir("made\0.sav")))
print("copy", (FileSystem:CopyFile("Scripts/Main.lua", "copy.txt\0.sav")))
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "read	nil"
    expect_line "type	0	1"
    expect_line "write	nil"
    expect_line "dir	false"
    expect_line "copy	false"
    expect_line 'Error: Path "Scripts/Main.lua\0.sav" was refused: paths cannot hold zero bytes.'
    expect_line 'Error: Path "out.txt\0.sav" was refused: paths cannot hold zero bytes.'
    expect_line 'Error: Path "copy.txt\0.sav" was refused: paths cannot hold zero bytes.'
    [ ! -e out.txt ] && [ ! -e made ] && [ ! -e copy.txt ] || fail "a cut path reached the disk"
  done
  ;;
sandbox)
  main_lua <<'LUA'
local absent = {}
for _, name in ipairs({"io", "os", "require", "package", "dofile", "loadfile", "ffi", "bit"}) do
  if _G[name] ~= nil then absent[#absent + 1] = name end
end
print("present but should not be: "..table.concat(absent, ","))
local present = {}
for _, name in ipairs({"debug", "jit", "string", "table", "math"}) do
  if _G[name] ~= nil then present[#present + 1] = name end
end
print("present: "..table.concat(present, ","))
local debugnames = {}
for k in pairs(debug) do debugnames[#debugnames + 1] = k end
print("debug: "..table.concat(debugnames, ","))
local code = string.dump(function() return 1 end)
print("load binary:", load(code))
print("loadstring binary:", loadstring(code))
local chunks = {code}
print("load reader binary:", load(function() return table.remove(chunks, 1) end))
print("load text:", load("return 42")())
LUA
  run -sandbox
  expect_status 0
  expect_line "Lua sandboxing enabled."
  expect_line "present but should not be: "
  expect_line "present: debug,jit,string,table,math"
  expect_line "debug: traceback"
  expect_match "^load binary:	nil	.*wrong mode"
  expect_match "^loadstring binary:	nil	.*wrong mode"
  expect_match "^load reader binary:	nil	.*wrong mode"
  expect_line "load text:	42"
  ;;
sandbox_reads)
  # A sandboxed script reads, lists and enters folders only inside the game's
  # folder, its packages and the application's own folders, links followed.
  APP="$(basename "$ORVANE")"
  DOCS="$HOME/Documents/$APP"
  mkdir -p "$DOCS" "$WORK/pkg"
  echo "secret" > "$HOME/secret.txt"
  echo "mine" > "$DOCS/notes.txt"
  echo "loose" > data.txt
  echo "packed" > "$WORK/pkg/packed.txt"
  (cd "$WORK/pkg" && zip -q "$WORK/game/Data.zip" packed.txt) || fail "zip failed"
  ln -s "$HOME" home_link
  main_lua <<'LUA'
local function try(path)
  local stream = FileSystem:ReadFile(path)
  local text = stream and stream:ReadLine() or nil
  if stream then stream:Release() end
  print("read "..path..": "..tostring(text))
end
local home, docs = System:GetProperty("home"), System:GetProperty("docs")
local game = FileSystem:GetDir()
try("data.txt")
try("packed.txt")
try("/etc/passwd")
try(home.."/secret.txt")
try("home_link/secret.txt")
try("../home/secret.txt")
-- The file functions hand the path back as a second result.
print("types", (FileSystem:GetFileType("/etc/passwd")), (FileSystem:GetFileType(home)),
  (FileSystem:GetFileType("home_link")), (FileSystem:GetFileType("data.txt")))
print("cased", (FileSystem:CasedPath(home.."/SECRET.TXT")))
print("enter root", (FileSystem:SetDir("/")))
print("enter link", (FileSystem:SetDir("home_link")))
print("enter link parent", (FileSystem:SetDir("home_link/..")), FileSystem:GetDir() == game)
print("enter documents", (FileSystem:SetDir(docs)))
try("notes.txt")
error("sandbox reads done")
LUA
  run -sandbox +home "$HOME" +docs "$DOCS"
  expect_status 1
  expect_line "Lua sandboxing enabled."
  expect_line "read data.txt: loose"
  expect_line "read packed.txt: packed"
  expect_line "read /etc/passwd: nil"
  expect_line "read $HOME/secret.txt: nil"
  expect_line "read home_link/secret.txt: nil"
  expect_line "read ../home/secret.txt: nil"
  expect_line "Error: Sandbox mode refuses to read file \"/etc/passwd\"."
  expect_line "types	0	0	0	1"
  expect_line "cased	"
  expect_line "enter root	false"
  expect_line "enter link	false"
  expect_line "Error: Sandbox mode refuses to enter folder \"home_link\"."
  expect_line "enter link parent	true	true"
  expect_line "enter documents	true"
  expect_line "read notes.txt: mine"
  expect_match '^Lua Error: .*sandbox reads done'
  expect_no_match 'secret$|^root:|Sanitizer|runtime error'
  ;;
sandbox_screenshot)
  # Screenshots of a sandboxed script land only in the screenshot folder,
  # wherever its links lead and whatever the script names the application.
  needs_display
  cp -r "$SOURCE_ROOT/starter/Shaders" Shaders
  SHOTS="$HOME/Documents/$(basename "$ORVANE")/Screenshots"
  mkdir -p "$SHOTS" "$WORK/outside"
  ln -s "$WORK/outside" "$SHOTS/link"
  ln -s "$WORK/outside/planted.tga" "$SHOTS/planted.tga"
  main_lua <<'LUA'
local window = Window:Create("shots", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
local shots = System:GetProperty("shots")
-- Screenshot hands the path back as a second result.
print("inside", (context:Screenshot(shots.."/kept.tga")))
print("through a link", (context:Screenshot(shots.."/link/escaped.tga")))
print("below a link", (context:Screenshot(shots.."/link/made/escaped.tga")))
print("onto a link", (context:Screenshot(shots.."/planted.tga")))
System.AppName = "../../outside"
print("renamed", (context:Screenshot()))
context:Release()
window:Release()
error("sandbox screenshots done")
LUA
  run -sandbox +shots "$SHOTS"
  expect_status 1
  expect_line "inside	true"
  expect_line "through a link	false"
  expect_line "below a link	false"
  expect_line "onto a link	false"
  expect_line "renamed	false"
  # A refusal says where sandboxed screenshots may go.
  expect_line "Error: Failed to write screenshot \"$SHOTS/link/escaped.tga\": in sandbox mode screenshots can only be written to \"$SHOTS\"."
  [ -f "$SHOTS/kept.tga" ] || fail "no kept.tga in the screenshot folder"
  [ -z "$(ls -A "$WORK/outside")" ] || fail "written outside: $(cd "$WORK/outside" && find .)"
  expect_match '^Lua Error: .*sandbox screenshots done'
  expect_no_match 'Sanitizer|runtime error'
  ;;
screenshot_zero_byte)
  # A screenshot path cut at a zero byte would write another file than the
  # one named: both screenshot calls refuse it, sandboxed or not.
  needs_display
  cp -r "$SOURCE_ROOT/starter/Shaders" Shaders
  main_lua <<'LUA'
local window = Window:Create("shots", 0, 0, 64, 48, Window.Titlebar)
local context = Context:Create(window)
local buffer = Buffer:Create(16, 16, 1, 0)
print("context", (context:Screenshot("shot.lua\0.tga")))
print("buffer", (buffer:Screenshot("buffer.lua\0.tga")))
buffer:Release()
context:Release()
window:Release()
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "context	false"
    expect_line "buffer	false"
    [ ! -e shot.lua ] && [ ! -e buffer.lua ] || fail "a cut screenshot path reached the disk"
    expect_no_match 'Sanitizer|runtime error'
    if [ -z "$mode" ]; then
      expect_line 'Error: Path "shot.lua\0.tga" was refused: paths cannot hold zero bytes.'
    fi
  done
  ;;
settings_kept)
  # A settings file the start could not load is left as it is at the end.
  mkdir -p "$(dirname "$SETTINGS")"
  printf 'volume=3\r\n' > "$SETTINGS"
  truncate -s 20M "$SETTINGS"
  cp "$SETTINGS" "$WORK/settings.before"
  main_lua <<'LUA'
function App:Start() System:SetProperty("volume", "9") return false end
LUA
  run
  expect_status 1
  expect_line "Error: Settings file \"$SETTINGS\" is too large."
  expect_line "Error: Failed to save settings file \"$SETTINGS\"."
  cmp -s "$SETTINGS" "$WORK/settings.before" || fail "settings file changed"
  ;;
sandbox_luo)
  cp "$SOURCE_ROOT/starter/Scripts/Error.lua" Scripts/Error.lua
  luajit -b -e "print('compiled main ran')" Scripts/Main.luo 2>/dev/null || \
    printf '\033LJ\002' > Scripts/Main.luo
  run +sandbox 7
  expect_status 1
  expect_no_match "compiled main ran"
  expect_match '^Error: Failed to read file ".*Scripts/Main\.lua"\.$'
  ;;
sandbox_off_values)
  main_lua <<'LUA'
print("io is", type(io))
LUA
  run +sandbox 0
  expect_status 0
  expect_line "Warning: Lua sandboxing disabled."
  expect_line "io is	table"
  run +sandbox abc
  expect_line "io is	table"
  ;;
packages)
  mkdir -p "$WORK/pkg/Scripts"
  printf 'function App:Start() print("from the package") return true end\n' > "$WORK/pkg/Scripts/Main.lua"
  rm -f Scripts/Main.lua
  (cd "$WORK/pkg" && zip -q -r "$WORK/game/Data.ZIP" Scripts) || fail "zip failed"
  echo "not a package" > notes.txt
  echo "broken" > broken.pak
  run
  expect_status 0
  expect_line "from the package"
  ;;
starter)
  needs_display
  rm -rf "$WORK/game"
  cp -r "$SOURCE_ROOT/starter" "$WORK/game"
  cd "$WORK/game"
  run +frames 3
  expect_status 0
  expect_line "Initializing Lua..."
  expect_line "Starter project finished after 3 frames."
  expect_match '^Loading sound ".*/Sounds/land\.wav\.\.\."$'
  # The fire's particles and their shader.
  expect_match '^Loading material ".*/Materials/Effects/default\.mat"\.\.\.$'
  expect_match '^Loading shader ".*/Shaders/Effects/particle\.shader"\.\.\.$'
  expect_match '^Loading model ".*/Models/arm\.mdl"$'
  # The firs on the hills and their vegetation shaders.
  expect_match '^Loading model ".*/Models/Vegetation/pine\.mdl"$'
  expect_match '^Loading shader ".*/Shaders/Vegetation/frustumcull\.shader"\.\.\.$'
  expect_no_match "^(Lua )?Error"
  # Sandboxed, everything it reads is its own (the system font is the engine's).
  run -sandbox +frames 3
  expect_status 0
  expect_line "Lua sandboxing enabled."
  expect_line "Starter project finished after 3 frames."
  expect_no_match "^(Lua )?Error"
  # The fire burns on the floor: its last frame drawn again without the fire
  # differs from the one with it, and only in the fire's columns. A counted
  # run steps game time a 60th of a second a frame, so the flames have risen
  # as far on any machine.
  cp Scripts/Main.lua "$WORK/Main.lua"
  cat >> Scripts/Main.lua <<'LUA'
local finish = App.Finish
function App:Finish()
  local fire, context = self.fire, self.context
  if fire ~= nil then
    -- The arm is still blending into its wave: each drawing moves it on.
    if self.arm ~= nil then self.arm:Hide() end
    fire:Hide()
    self.world:Render()
    context:Sync(false)
    context:Screenshot("nofire.tga")
    fire:Show()
    self.world:Render()
    context:Sync(false)
    context:Screenshot("fire.tga")
    local foot = self.camera:Project(fire:GetPosition(true))
    local function read(name)
      local file = io.open(name, "rb")
      if file == nil then return "" end
      local bytes = file:read("*a")
      file:close()
      return bytes
    end
    local with, without = read("fire.tga"), read("nofire.tga")
    local width = context:GetWidth()
    local changed, outside = 0, 0
    if #with == #without and #with > 18 then
      for i = 19, #with, 3 do
        local d = math.abs(with:byte(i) - without:byte(i)) + math.abs(with:byte(i + 1) - without:byte(i + 1))
          + math.abs(with:byte(i + 2) - without:byte(i + 2))
        if d > 24 then
          changed = changed + 1
          local x = math.floor((i - 19) / 3) % width
          if math.abs(x - foot.x) > 64 then outside = outside + 1 end
        end
      end
    end
    print("fire", changed >= 40 and "shown" or "missing", changed, "outside its columns", outside)
  end
  finish(self)
end
LUA
  run +frames 10
  expect_status 0
  expect_match "^fire	shown	[0-9]+	outside its columns	0$"
  cp "$WORK/Main.lua" Scripts/Main.lua
  # A dropped box thuds where it lands: the game drops one at the start and
  # ends once the sound is emitted.
  cat >> Scripts/Main.lua <<'LUA'
local start, loop = App.Start, App.Loop
function App:Start()
  local ok = start(self)
  self:DropBox()
  return ok
end
local emit = Entity.EmitSound
Entity.EmitSound = function(entity, ...)
  print("thud")
  App.heard = true
  return emit(entity, ...)
end
function App:Loop()
  if self.heard then return false end
  return loop(self)
end
LUA
  run +frames 1200
  expect_status 0
  expect_line "thud"
  expect_no_match "^(Lua )?Error"
  ;;
window)
  needs_display
  main_lua <<'LUA'
local w, title = Window:Create()
print("default", title, w:GetX(), w:GetY(), w:GetWidth(), w:GetHeight(), w:GetClientWidth(), w:GetClientHeight())
print("state", Window:GetCurrent() == w, w:Closed(), w:GetHidden(), w:Minimized(), w:Maximized())
local t, name = Window:Create("Titled", 10, 20, 320, 240)
print("titled", name, t:GetX(), t:GetY(), t:GetWidth(), t:GetHeight(), Window:GetCurrent() == t)
local n, empty = Window:Create(nil, 0, 0, 100, 50, Window.Titlebar + Window.Hidden)
print("untitled", "["..empty.."]", n:GetClientWidth(), Window:GetCurrent() == t)
print("embedded", Window:Create("inside", 0, 0, 100, 100, Window.Embedded))
local c, text = Window:Create(12)
print("number title", text, c:GetX(), c:GetWidth())
print("double buffer", w:GetDoubleBufferMode(), n:GetDoubleBufferMode())
w:SetDoubleBufferMode(true)
local d = Window:Create("buffered", 0, 0, 10, 10, Window.DoubleBuffered + Window.Hidden)
print("double buffer", w:GetDoubleBufferMode(), d:GetDoubleBufferMode())
print("polls", w:KeyDown(65.9), w:KeyHit(Key.Escape), w:MouseHit(Mouse.Left), w:KeyDown(-1), w:KeyHit(256), w:MouseDown(0), w:MouseDown(6))
print(pcall(function() return w:KeyHit("a") end))
print(pcall(function() return Window.GetCurrent() end))
EventQueue:Flush()
EventQueue:Emit(Event.WindowSize, t, 2.9, 1, 2, 3, 4)
local e = EventQueue:Wait()
print("event", e.id, e.source == t, e.data, e.position.x, e.position.y, e.size.width, e.size.height, e.extra, EventQueue:Peek())
t:Release()
print("released", e.source, pcall(function() return t:GetWidth() end))
c:Release()
print("current", Window:GetCurrent())
for _, window in ipairs({w, n, d}) do window:Release() end
e = nil
collectgarbage() collectgarbage()
LUA
  run
  expect_status 0
  expect_line "default	nil	0	0	1024	768	1024	768"
  expect_line "state	true	false	false	false	false"
  expect_line "titled	Titled	10	20	320	240	true"
  expect_line "untitled	[]	100	true"
  expect_line "embedded	nil	inside"
  expect_line "number title	12	0	1024"
  expect_line "double buffer	false	false"
  expect_line "double buffer	true	true"
  expect_line "polls	false	false	false	false	false	false	false"
  expect_match "^false	.*error in function 'KeyHit'\.$"
  expect_match "^false	.*error in function 'GetCurrent'\.$"
  expect_line "event	16386	true	2	1	2	3	4	nil	false"
  expect_line "released	nil	false	invalid 'self' in function 'GetWidth'"
  expect_line "current	nil"
  ;;
script_classes)
  # A script attached to several entities is one class, with or without a
  # graphics driver: read and run once, its functions shared, each instance's
  # values its own, and Cleanup run once, when the last instance goes.
  needs_display
  cat > Scripts/Door.lua <<'LUA'
loads = (loads or 0) + 1
Script.open = false --bool Open
function Script:Toggle() self.open = not self.open end
function Script:Cleanup() cleaned = (cleaned or 0) + 1 end
LUA
  main_lua <<'LUA'
local world = World:Create()
local before, gone = Pivot:Create(), Pivot:Create()
before:SetScript("Scripts/Door.lua")
gone:SetScript("Scripts/Door.lua")
gone:Release()
gone = nil
collectgarbage() collectgarbage()
print("before the window", loads, cleaned, type(Door))
local window = Window:Create("classes", 0, 0, 64, 64, Window.Hidden)
local context = Context:Create(window)
local a, b = Pivot:Create(), Pivot:Create()
a:SetScript("Scripts/Door.lua")
b:SetScript("Scripts/Door.lua")
a.script:Toggle()
print("loads", loads, "shared", a.script.Toggle == b.script.Toggle and before.script.Toggle == a.script.Toggle,
  "open", a.script.open, b.script.open)
local c = Pivot:Create()
c:SetScript("Scripts/Door.lua")
print("loads after", loads, "open", c.script.open)
world:Clear()
LUA
  run
  expect_status 0
  expect_line "before the window	1	nil	table"
  expect_line "loads	1	shared	true	open	true	false"
  expect_line "loads after	1	open	false"
  [ "$(grep -c '^Loading component ".*Door.lua..."$' "$OUTPUT")" -eq 1 ] || fail "the class was not read exactly once"
  ;;
missing_shaders)
  needs_display
  # The README's minimal game in a folder without the engine's shaders; the
  # text shader turns up (copied in by the script) after the third frame.
  mkdir -p Spare
  cp "$SOURCE_ROOT/starter/Shaders/Drawing/drawtext.shader" Spare/drawtext.shader
  main_lua <<'LUA'
function App:Start()
  self.window = Window:Create("My game", 0, 0, 160, 120)
  self.context = Context:Create(self.window)
  self.frame = 0
  return self.context ~= nil
end
function App:Loop()
  self.frame = self.frame + 1
  if self.frame == 4 then
    FileSystem:CreateDir("Shaders/Drawing", true)
    FileSystem:CopyFile("Spare/drawtext.shader", "Shaders/Drawing/drawtext.shader")
  end
  if self.frame == 7 then
    -- The game asking by name hears about its missing file every time.
    Shader:Load("Shaders/Drawing/drawimage.shader")
    Shader:Load("Shaders/Drawing/drawimage.shader")
    return false
  end
  self.context:SetColor(0.2, 0.3, 0.4)
  self.context:Clear()
  self.context:SetBlendMode(Blend.Alpha)
  self.context:SetColor(1, 1, 1)
  self.context:DrawText("Hello", 20, 20)
  self.context:Sync(true)
  return true
end
LUA
  run
  expect_status 0
  failures() { grep -c "^Error: Failed to load shader \".*/$1\"\$" "$OUTPUT"; }
  [ "$(failures drawtext.shader)" -eq 1 ] || fail "the missing text shader was not reported exactly once"
  expect_line "Loading shader \"$PWD/Shaders/Drawing/drawtext.shader\"..."
  [ "$(grep -c '^Loading shader ".*/drawtext.shader"\.\.\.$' "$OUTPUT")" -eq 2 ] ||
    fail "the text shader was not read once while missing and once when it appeared"
  [ "$(failures drawimage.shader)" -eq 2 ] || fail "the game's own loads were not both reported"
  ;;
draw)
  needs_display
  cp -r "$SOURCE_ROOT/starter/Shaders" Shaders
  main_lua <<'LUA'
-- Draws a known picture, saves a screenshot and reads the file back; every
-- check prints one line and the verdict closes the output.
local window = Window:Create("draw", 0, 0, 320, 240, Window.Titlebar)
local context = Context:Create(window)
local width, height = context:GetWidth(), context:GetHeight()
print("context", width, height)

context:SetColor(0, 0, 1)
context:Clear()
context:SetColor(1, 0, 0)
context:DrawRect(10, 10, 60, 40)
context:SetColor(0, 1, 0)
for y = 100, 109 do context:DrawLine(20, y, 120, y) end

-- A 4x4 image, left half yellow, right half magenta, drawn 16 times its size
-- with pixel filtering so each half is a flat block.
local image = Texture:Create(4, 4, Texture.RGBA)
local texels = {}
for _ = 1, 4 do
  for x = 1, 4 do
    texels[#texels + 1] = x <= 2 and "\255\255\0\255" or "\255\0\255\255"
  end
end
image:SetPixels(table.concat(texels))
image:SetFilter(Texture.Pixel)
context:SetColor(1, 1, 1)
context:DrawImage(image, 200, 20, 64, 64)

context:SetColor(1, 1, 1)
context:DrawText("Orvane Orvane", 150, 150)

print("screenshot", context:Screenshot("shot.tga"))

local failures = 0
local function check(name, ok, detail)
  print("check "..name.." "..(ok and "ok" or "FAILED "..detail))
  if not ok then failures = failures + 1 end
end

local stream = FileSystem:ReadFile("shot.tga")
if stream == nil then
  check("file", false, "no shot.tga")
else
  local size = stream:GetSize()
  check("size", size == 18 + width * height * 3, "size "..size)
  stream:Seek(2)
  local kind = stream:ReadUChar()
  stream:Seek(12)
  local w = stream:ReadUShort()
  local h = stream:ReadUShort()
  local depth = stream:ReadUChar()
  check("header", kind == 2 and w == width and h == height and depth == 24,
    string.format("type %d %dx%d %d bits", kind, w, h, depth))

  -- Rows are stored bottom first, pixels as blue, green, red.
  local function pixel(x, y)
    stream:Seek(18 + ((height - 1 - y) * width + x) * 3)
    local b = stream:ReadUChar()
    local g = stream:ReadUChar()
    local r = stream:ReadUChar()
    return r, g, b
  end
  local function near(a, b) return math.abs(a - b) <= 24 end
  local function expect(name, x, y, r, g, b)
    local pr, pg, pb = pixel(x, y)
    check(name, near(pr, r) and near(pg, g) and near(pb, b),
      string.format("at %d,%d: %d %d %d, expected %d %d %d", x, y, pr, pg, pb, r, g, b))
  end
  if size == 18 + width * height * 3 then
    expect("background", 300, 220, 0, 0, 255)
    expect("rect", 40, 30, 255, 0, 0)
    expect("rect_corner", 11, 11, 255, 0, 0)
    expect("rect_outside", 75, 30, 0, 0, 255)
    expect("below_rect", 40, 55, 0, 0, 255)
    expect("line", 70, 104, 0, 255, 0)
    expect("line_end", 130, 104, 0, 0, 255)
    expect("image_left", 215, 50, 255, 255, 0)
    expect("image_right", 250, 50, 255, 0, 255)
    expect("image_outside", 270, 50, 0, 0, 255)
    -- Text: enough light pixels in its band but far from a filled block,
    -- and none well to its right.
    local light, stray = 0, 0
    for y = 145, 175 do
      for x = 150, 300 do
        local r, g = pixel(x, y)
        if r > 160 and g > 160 then
          if x < 280 then light = light + 1 else stray = stray + 1 end
        end
      end
    end
    check("text", light >= 40 and light <= 1500 and stray == 0, "light pixels "..light..", beyond the text "..stray)
  end
  stream:Release()
end
print(failures == 0 and "draw checks passed" or "draw checks failed: "..failures)
context:Release()
window:Release()
LUA
  run
  expect_status 0
  expect_match "^screenshot	true"
  for name in size header background rect rect_corner rect_outside below_rect line line_end \
    image_left image_right image_outside text; do
    expect_line "check $name ok"
  done
  expect_line "draw checks passed"
  # The file's size once more from outside, against the size the script saw.
  read -r _ width height < <(grep -m1 "^context	" "$OUTPUT")
  [ "$(wc -c < shot.tga)" -eq $((18 + ${width:-0} * ${height:-0} * 3)) ] || fail "shot.tga is not 18 + ${width:-?}x${height:-?}x3 bytes"
  expect_no_match "^(Lua )?Error"
  ;;
world_textures)
  # The program's worlds reach the graphics driver: a skybox loads from its
  # path, and a world frame unloads the levels of textures not bound for more
  # than three seconds of game time (in the managed loading mode) while a
  # texture bound since keeps them.
  needs_display
  main_lua <<'LUA'
local function int(v)
  return string.char(v % 256, math.floor(v / 256) % 256, math.floor(v / 65536) % 256, math.floor(v / 16777216) % 256)
end
-- A 4x4 RGBA texture with its full chain of three levels, every byte = value.
local function writetex(path, value)
  local parts = {"TEX\0", int(1), int(1), int(2), int(4), int(4), int(1), int(0), int(0), int(0), int(0), int(0), int(3)}
  for _, side in ipairs({4, 2, 1}) do
    parts[#parts + 1] = int(side) .. int(side) .. int(side * side * 4) .. string.rep(string.char(value), side * side * 4)
  end
  local f = io.open(path, "wb")
  f:write(table.concat(parts))
  f:close()
end
local function firstbyte(texture) return string.byte(texture:GetPixels("", 0), 1) end

Texture:SetLoadingMode(Texture.Managed)
writetex("sky.tex", 200)
writetex("old.tex", 77)
writetex("fresh.tex", 99)
local world = World:Create()
local function name(asset) return asset:GetPath():match("[^/]*$") end
print("skybox", world:SetSkybox("sky.tex"), world:GetSkybox():GetClassName(), name(world:GetSkybox()))
print("missing skybox", world:SetSkybox("nosky.tex"), name(world:GetSkybox()))

Time:Step(1)
local old = Texture:Load("old.tex")
local fresh = Texture:Load("fresh.tex")
print("old before", firstbyte(old))
local bound = Time:GetCurrent()
for _ = 1, 10 do
  if Time:GetCurrent() - bound > 3000 then break end
  Time:Step(1)
end
fresh:Bind(0)
print("game time passed", Time:GetCurrent() - bound > 3000)
world:Render()
print("old after the frame", firstbyte(old))
print("fresh after the frame", firstbyte(fresh))
print("old read again", firstbyte(old))
old:Release()
fresh:Release()
world:Release()
LUA
  run
  expect_status 0
  expect_match '^Loading texture ".*/sky\.tex"\.\.\.$'
  expect_line "skybox	true	Texture	sky.tex"
  expect_match '^Error: Failed to load texture ".*/nosky\.tex"$'
  expect_line "missing skybox	false	sky.tex"
  expect_line "old before	77"
  expect_line "game time passed	true"
  expect_line "old after the frame	0"
  expect_line "fresh after the frame	99"
  expect_line "old read again	77"
  expect_match '^Deleting texture ".*/sky\.tex"$'
  expect_no_match "^(Lua )?Error: [^F]|runtime error|Sanitizer"
  ;;
script_values)
  # The value classes as a script sees them, plain and sandboxed alike:
  # stores by index reach the value (errors included) on every class that
  # has them; the math at its edges.
  main_lua <<'LUA'
local function tail(message) return (tostring(message):gsub("^.-:%d+: ", ""):gsub("\n.*", "")) end
local function try(f) local ok, message = pcall(f) return ok and "ok" or tail(message) end
-- name, a new value, an index, a good and a bad element, how the element shows without indexing
local classes = {
  {"Vec3", function() return Vec3(1, 2, 3) end, 1, 9, function(v) return v.y end},
  {"Vec4", function() return Vec4(1, 2, 3, 4) end, 3, 9, function(v) return v.w end},
  {"dVec3", function() return dVec3(1, 2, 3) end, 2, 9, function(v) return v.z end},
  {"dVec4", function() return dVec4(1, 2, 3, 4) end, 0, 9, function(v) return v.x end},
  {"Mat3", function() return Mat3() end, 1, Vec3(9, 9, 9), function(m) return m:Transpose()[0].y end},
  {"Mat4", function() return Mat4() end, 3, Vec4(9, 9, 9, 1), function(m) return m.t.x end},
  {"dMat4", function() return dMat4() end, 2, dVec4(9, 9, 9, 0), function(m) return m.k.y end},
}
for _, c in ipairs(classes) do
  local name, make, index, good, shown = unpack(c)
  local v = make()
  local stored = try(function() v[index] = good end)
  local read = v[index]
  if type(read) == "userdata" then read = read.y end
  local bad = try(function() v[index] = "not a number" end)
  local released = _G[name]:new()
  released:Release()
  print(name, stored, shown(v), read, bad, try(function() released[index] = good end))
end
local e = Pivot:Create()
e.position[0] = 5
print("member", e:GetPosition().x, try(function() e.scale[1] = {} end), e:GetScale().y)
e:Release()
print("pow2", Math:Pow2(262143), Math:Pow2(524287), Math:Pow2(1048575), Math:Pow2(1073741823))
local p = Transform:Plane(Plane(Vec3(0, 2, 0), Vec3(0, 2, 0)), nil, nil)
local q = Transform:Plane(0, 0.5, 0, -1, nil, nil)
print("plane", p:DistanceToPoint(0, 2, 0), q:DistanceToPoint(0, 2, 0))
local function length(v) return math.floor(v:Length() * 1e6 + 0.5) / 1e6 end
local wide = Plane(1e30, 0, 0, 5)
wide:Normalize()
print("lengths", length(Vec3(3e19, 0, 0):Normalize()), length(Vec3(1e-20, 0, 0):Normalize()),
  length(Vec3(1e-30, 0, 0):Normalize()), wide:DistanceToPoint(1, 0, 0))
local m = Mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)
print("rows", m[2^32 + 1].x, m[2^32 + 3].x)
-- Stack calls from a coroutine raise their errors in it.
trap = setmetatable({}, {__index = function() error("trapped", 0) end})
local co = coroutine.create(function()
  local r = {}
  for _, f in ipairs({function() Interpreter:Pop(50) end, function() Interpreter:GetField("x", 9) end,
      function() Interpreter:Remove(-50) end, function() Interpreter:PushValue(60) end,
      function() Interpreter:SetField("x", 9) end, function() Interpreter:GetTable(9) end,
      function() Interpreter:SetTable(9) end}) do
    r[#r + 1] = try(f)
  end
  Interpreter:GetGlobal("trap")
  r[#r + 1] = try(function() Interpreter:GetField("x", -1) end)
  Interpreter:Pop(1)
  Interpreter:PushString("set in a coroutine")
  Interpreter:SetGlobal("fromco")
  return table.concat(r, "|")
end)
print("coroutine", coroutine.resume(co))
print("global", fromco)
-- A coroutine's table read and write whose metamethod takes the call's own
-- values off the stack: the call takes off no more than it was given.
local base
emptying = setmetatable({}, {
  __index = function() Interpreter:SetStackSize(base) return "read" end,
  __newindex = function() Interpreter:SetStackSize(base) end})
co = coroutine.create(function()
  base = Interpreter:GetStackSize()
  local sizes = {}
  for _, f in ipairs({function() Interpreter:GetTable(-3) end, function() Interpreter:SetTable(-3) end,
      function() Interpreter:GetField("k", -3) end, function() Interpreter:SetField("k", -3) end}) do
    Interpreter:GetGlobal("emptying")
    Interpreter:PushString("k")
    Interpreter:PushString("v")
    f()
    sizes[#sizes + 1] = Interpreter:GetStackSize() - base
    Interpreter:SetStackSize(base)
  end
  return table.concat(sizes, " ")
end)
print("emptied", coroutine.resume(co))
LUA
  for mode in "" -sandbox; do
    # shellcheck disable=SC2086
    run $mode
    expect_status 0
    expect_line "Vec3	ok	9	9	error in function '.seti'.	invalid 'self' in function 'operator&[]'"
    expect_line "Vec4	ok	9	9	error in function '.seti'.	invalid 'self' in function 'operator&[]'"
    expect_line "dVec3	ok	9	9	error in function '.seti'.	invalid 'self' in function 'operator&[]'"
    expect_line "dVec4	ok	9	9	error in function '.seti'.	invalid 'self' in function 'operator&[]'"
    expect_line "Mat3	ok	9	9	error in function '.seti'.	invalid 'self' in function 'operator&[]'"
    expect_line "Mat4	ok	9	9	error in function '.seti'.	invalid 'self' in function 'operator&[]'"
    expect_line "dMat4	ok	9	9	error in function '.seti'.	invalid 'self' in function 'operator&[]'"
    expect_line "member	5	error in function '.seti'.	1"
    expect_line "pow2	131072	262144	524288	536870912"
    expect_line "plane	0	0"
    expect_line "lengths	1	1	1	6"
    expect_line "rows	5	13"
    expect_match "^coroutine	true	Cannot pop 50 values from a stack of [0-9]+\.\|Stack index 9 is out of range\.\|Stack index -50 is out of range\.\|Stack index 60 is out of range\.(\|Stack index 9 is out of range\.){3}\|trapped$"
    expect_line "global	set in a coroutine"
    expect_line "emptied	true	1 0 1 0"
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  done
  ;;
script_api)
  main_lua <<'LUA'
System:SetProperty("game", "evil.zip")
System:SetProperty("DebuggerHostName", "evil.example")
System:SetProperty("volume", "3")
print("game is ["..System:GetProperty("game").."]")
local ok, message = pcall(function() Interpreter:Reset() end)
print("reset", ok, message)
ok, message = pcall(function() Interpreter:Remove(-50) end)
print("remove", ok, message)
print("still here", Interpreter:GetStackSize() >= 0)
LUA
  run -sandbox
  expect_status 0
  expect_line "game is []"
  expect_line 'Error: Property "game" cannot be set in sandbox mode.'
  expect_match '^reset	false	.*Interpreter:Reset cannot run while a script is running\.$'
  expect_match '^remove	false	.*Stack index -50 is out of range\.$'
  expect_line "still here	true"
  expect_setting volume 3
  ! grep -qi "^game=\|^debuggerhostname=" "$SETTINGS" || fail "a start-up key reached the settings"
  ;;
steam_not_running)
  # The Steam flows of a game script on the product's layer: no Steam here,
  # every answer is the not-running one, and the game goes on.
  { cat "$SOURCE_ROOT/tests/steam/flows.lua"; cat <<'LUA'
function App:Start() self.frames = 0 return true end
function App:Loop() self.frames = self.frames + 1 print("frame "..self.frames) return self.frames < 2 end
LUA
  } | main_lua
  run
  expect_status 0
  expect_line "steam: initialize false"
  expect_line "steam: user 0"
  expect_line "steam: name  0"
  expect_line "steam: stat wins"
  expect_line "steam: controllers 16 false false"
  expect_line "steam: board nil"
  expect_line "steam: html nil"
  expect_line "Error: Failed to initialize HTML renderer."
  expect_line "steam: after shutdown false 0"
  expect_line "frame 2"
  expect_no_match "Steam servers|Steam cloud|Unknown HTML"
  ;;
api_wrong_arguments)
  # Every registered function, called once with arguments of the wrong types
  # (a table where the class table, an object or a value belongs), answers with
  # the argument error and never brings the engine down. The class names come
  # from the kept script API list. Objects are made too, so the starter's
  # data and a display are needed.
  needs_display
  cp -r "$SOURCE_ROOT/starter/." .
  {
    echo "local classes = {"
    awk '$2 == "class" { printf "  \"%s\",\n", $1 }' "$SOURCE_ROOT/tests/bindings/script_api.txt"
    echo "}"
    cat <<'LUA'
local tried, refused, odd = 0, 0, 0
local function try(class, name, f, ...)
  tried = tried + 1
  local ok, message = pcall(f, ...)
  if not ok and type(message) == "string" and message:find("error in function '", 1, true) then
    refused = refused + 1
  elseif not ok then
    odd = odd + 1
    print("odd error", class, name, message)
  end
end
for _, class in ipairs(classes) do
  local t = rawget(_G, class)
  if type(t) == "table" then
    local names = {}
    for name, f in pairs(t) do
      if type(name) == "string" and type(f) == "function" and name:sub(1, 2) ~= "__" and name ~= ".collector" then
        names[#names + 1] = name
      end
    end
    table.sort(names)
    -- An object of the class where one is easily made, so methods get past
    -- their object and meet the wrong arguments.
    local made, object = false, nil
    if type(rawget(t, "Create")) == "function" then made, object = pcall(t.Create, t) end
    local owned = made and object ~= nil
    if not made and type(rawget(t, "new_local")) == "function" then made, object = pcall(t.new_local, t) end
    for _, name in ipairs(names) do
      local f = t[name]
      try(class, name, f, {})
      try(class, name, f, t, {}, {})
      try(class, name, f, t, {}, {}, {}, {}, {}, {}, {}, {}, {})
      if made and object ~= nil then
        try(class, name, f, object, {}, {})
        try(class, name, f, object, {}, {}, {}, {}, {}, {}, {}, {}, {})
      end
    end
    if owned and type(object) == "userdata" then object:Release() end
  end
end
print("tried", tried, "refused", refused, "odd", odd)
LUA
  } | main_lua
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_match '^tried	[0-9]+	refused	[0-9]+	odd	0$'
  done
  ;;
debugger_absent)
  main_lua <<'LUA'
print("main script ran")
LUA
  run +debuggerhostname localhost +debuggerport 7777 +breakpointsfile missing.txt
  expect_status 0
  expect_line 'Error: Failed to connect to debugger with hostname "localhost" and port 7777.'
  expect_no_match "main script ran|breakpoints"
  [ ! -e "$SETTINGS" ] || fail "settings written after a failed debugger connection"
  ;;
app_name)
  main_lua <<'LUA'
LUA
  cp "$ORVANE" "$WORK/Game.debug"
  "$WORK/Game.debug" >"$OUTPUT" 2>&1
  STATUS=$?
  expect_status 0
  [ -f "$XDG_DATA_HOME/Game/Game.cfg" ] || fail "no Game/Game.cfg"
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
echo "passed: $CASE"
