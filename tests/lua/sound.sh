#!/usr/bin/env bash
# Sound scripts run by the real orvane executable: sounds loaded, played,
# paused, moved and stopped as a game does it, checked by what the script
# prints and how the run ends (a sanitizer or leak report fails it). The run
# has its own HOME, so OpenAL Soft reads only the configuration written here.
# Usage: sound.sh <orvane executable> <source root> <case>
WORK_TAG=sound
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

export HOME="$WORK/home"
mkdir -p "$HOME"
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"

# write_tone <file> <seconds>: a loud 16-bit mono 440 Hz tone at 22050 Hz.
write_tone() {
  local rate=22050 frames
  frames=$(awk -v s="$2" -v r="$rate" 'BEGIN { printf "%d", s * r }')
  {
    printf 'RIFF'; u32 $((36 + frames * 2)); printf 'WAVE'
    printf 'fmt '; u32 16; u16 1; u16 1; u32 $rate; u32 $((rate * 2)); u16 2; u16 16
    printf 'data'; u32 $((frames * 2))
    awk -v n="$frames" -v r="$rate" 'BEGIN {
      for (i = 0; i < n; i++) {
        v = int(20000 * sin(2 * 3.14159265 * 440 * i / r)); if (v < 0) v += 65536
        printf "%c%c", v % 256, int(v / 256)
      } }'
  } > "$1"
}
u32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
u16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }

# The loop ends the run at once; everything happens in Main.lua.
app_end() {
  cat >> Scripts/Main.lua <<'LUA'
App = {}
function App:Start() return true end
function App:Loop() return false end
LUA
}

case "$CASE" in
script_api)
  # A script loads, plays, pauses, moves and stops sounds; values OpenAL
  # would refuse never end the program.
  export LC_ALL=C
  write_tone tone.wav 1
  main_lua <<'LUA'
local function show(label, ...) print(label, ...) end
local driver = SoundDriver:GetCurrent()
show("driver", driver:GetClassName(), SoundDriver:GetCurrent() == driver)
local sound, path = Sound:Load("tone.wav")
show("load", sound:GetClassName(), path, sound:GetLength())
local again = Sound:Load("tone.wav")
show("cached", again == sound, sound:GetRefCount())
again:Release()
show("empty", Sound:Load(""))
show("constants", Sound.Mono16, Sound.Stereo16, Source.Stopped, Source.Playing, Source.Paused)

local source = Source:Create()
show("new", source:GetState(), source:GetVolume(), source:GetPitch(), source:GetTime())
source:Play()
show("no sound", source:GetState())
source:SetSound(sound)
source:SetRange(10)
source:SetPosition(Vec3(1, 2, 3))
source:Play() show("play", source:GetState())
source:Pause() show("pause", source:GetState())
source:Resume() show("resume", source:GetState())
source:SetPosition(Vec3(-4, 0, 2))
source:SetVolume(2) show("volume", source:GetVolume())
source:Stop() show("stop", source:GetState(), source:GetTime())
source:SetTime(0.5) show("time stopped", source:GetTime())
source:Cue() show("cue", source:GetState())

show("loop", pcall(function() source:SetLoopMode() end))
show("volume arg", pcall(function() source:SetVolume(true) end))
show("position nil", pcall(function() source:SetPosition(nil) end))

source:SetVolume(-1) source:SetPitch(0 / 0) source:SetRange(-5)
source:SetPosition(Vec3(1 / 0, 0, 0)) source:SetTime(-2) source:SetTime(1000)
show("clamped", source:GetVolume(), source:GetPitch())
source:SetSound(nil) source:Stop() source:Play()
show("sound removed", source:GetState())

local listener = Listener:Create()
listener:SetPosition(0, 0, 20)
show("listener", listener:GetClassName(), listener:GetClass())
sound:Play()
local world = World:Create()
world:Update()
world:Update()
local other = OpenALSoundDriver:Create()
show("other", other:GetClassName(), SoundDriver:GetCurrent() == driver)
other:Release()
listener:Release()
source:Release()
sound:Release()
world:Release()
print("finished")
LUA
  app_end
  run
  expect_status 0
  expect_line "driver	OpenALSoundDriver	true"
  expect_line "load	Sound	tone.wav	1"
  expect_line "cached	true	2"
  expect_line "empty	nil	"
  expect_line "constants	3	4	0	1	2"
  expect_line "new	0	1	1	0"
  expect_line "no sound	0"
  expect_line "play	1"
  expect_line "pause	2"
  expect_line "resume	1"
  expect_line "volume	2"
  expect_line "stop	0	0"
  expect_line "time stopped	0"
  expect_line "cue	1"
  expect_match "^loop	false	.*error in function 'SetLoopMode'\."
  expect_match "^volume arg	false	.*error in function 'SetVolume'\."
  expect_match "^position nil	false	.*error in function 'SetPosition'\."
  expect_line "clamped	0	0"
  expect_line "sound removed	0"
  expect_line "listener	Listener	7"
  expect_line "other	OpenALSoundDriver	true"
  expect_line "finished"
  expect_no_match "OpenAL:"
  # The device is closed at exit: OpenAL Soft finds nothing left open.
  expect_no_match "alc_cleanup|device not closed"
  ;;
emit_deleted)
  # Sounds an entity emits die with it: nothing is left playing.
  write_tone tone.wav 2
  main_lua <<'LUA'
local world = World:Create()
local sound = Sound:Load("tone.wav")
local entity = Pivot:Create()
entity:SetPosition(0, 0, 5)
local emitted = entity:EmitSound(sound)
local looped = entity:EmitSound(sound, 20, 0.5, 1, true)
local held = Source:Create()
held:SetSound(sound)
entity:EmitSound(held)
print("playing", emitted:GetState(), looped:GetState(), held:GetState())
entity:SetPosition(1, 0, 5)
world:Update()
entity:Release()
print("emitted", pcall(function() return emitted:GetState() end))
print("looped", pcall(function() return looped:GetState() end))
print("held", held:GetState())
world:Update()
print("held after update", held:GetState())
held:Release()
print("nil source", pcall(function() Pivot:Create():EmitSound(nil) end))
print("still running")
Pivot:Create():EmitSound(nil, 10)
LUA
  app_end
  run
  expect_line "playing	1	1	1"
  expect_line "emitted	false	invalid 'self' in function 'GetState'"
  expect_line "looped	false	invalid 'self' in function 'GetState'"
  expect_line "held	0"
  expect_line "held after update	0"
  # A lone nil is refused as a source, and the script goes on; a nil sound
  # with a range is the engine's assertion, which ends the script.
  expect_match "^nil source	false	.*error in function 'EmitSound'\\.\$"
  expect_line "     argument #2 is 'nil'; 'Source' expected."
  expect_line "still running"
  expect_line "Error: Assert failed."
  expect_status 1
  expect_no_match "OpenAL:"
  expect_no_match "alc_cleanup|device not closed"
  ;;
drivers_closed)
  # Every driver a script makes holds a device, current or not: switched
  # away from, never made current, or left behind when the current one is
  # released. All of them are closed at exit.
  write_tone tone.wav 0.5
  main_lua <<'LUA'
local first = SoundDriver:GetCurrent()
local spare = OpenALSoundDriver:Create()
local switched = OpenALSoundDriver:Create()
SoundDriver:SetCurrent(switched)
local sound = Sound:Load("tone.wav")
sound:Play()
print("switched", SoundDriver:GetCurrent() == switched)
sound:Release()
switched:Release()
local made = SoundDriver:GetCurrent()
print("made", made ~= first and made ~= spare)
LUA
  app_end
  run
  expect_status 0
  expect_line "switched	true"
  expect_line "made	true"
  expect_no_match "OpenAL:"
  expect_no_match "alc_cleanup|device not closed"
  ;;
no_device)
  # A server, or a machine without sound: no audio device opens, and the
  # game runs on silently, with no display either, plain and sandboxed.
  export ALSOFT_DRIVERS=no-such-backend
  write_tone tone.wav 0.5
  main_lua <<'LUA'
local world = World:Create()
print("driver", SoundDriver:GetCurrent())
print("sound", Sound:Load("tone.wav"))
print("source", Source:Create())
print("listener", Listener:Create())
print("made", OpenALSoundDriver:Create())
world:Update()
world:Update()
print("finished")
LUA
  app_end
  for mode in "" -sandbox; do
    run_headless $mode
    expect_status 0
    expect_line "driver	nil"
    expect_line "sound	nil	tone.wav"
    expect_line "source	nil"
    expect_line "listener	nil"
    expect_line "made	nil"
    expect_line "finished"
    expect_no_match "sound device|OpenAL:"
  done
  ;;
capture)
  # OpenAL Soft's wave writer records what the device plays: silence until
  # the script plays the tone, sound after.
  cat > "$HOME/.alsoftrc" <<EOF_CONF
[general]
channels = mono
sample-type = int16
frequency = 22050
dither = false
[wave]
file = $WORK/capture.wav
EOF_CONF
  export ALSOFT_DRIVERS=wave
  write_tone tone.wav 0.5
  main_lua <<'LUA'
-- Opens the device, which starts mixing silence into the capture.
SoundDriver:GetCurrent()
Time:Delay(200)
local sound = Sound:Load("tone.wav")
sound:Play()
Time:Delay(400)
sound:Release()
print("recorded")
LUA
  app_end
  run
  expect_status 0
  expect_line "recorded"
  [ -s "$WORK/capture.wav" ] || fail "nothing was captured"
  offset=$(grep -obUa "data" "$WORK/capture.wav" | head -1 | cut -d: -f1)
  [ -n "$offset" ] || fail "the capture has no data chunk"
  od -An -v -t d2 -w2 -j $((offset + 8)) "$WORK/capture.wav" > "$WORK/samples.txt"
  # The first 1000 samples (45 ms) were mixed while the script still waited.
  head -n 1000 "$WORK/samples.txt" | awk '$1 != 0 { exit 1 }' || fail "the capture is not silent before the tone"
  awk '$1 > 1000 || $1 < -1000 { found = 1 } END { exit !found }' "$WORK/samples.txt" || fail "the tone is not in the capture"
  ;;
*)
  fail "unknown case"
  ;;
esac
exit 0
