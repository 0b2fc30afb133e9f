# Shared by the script-project tests (run.sh, scene.sh): a scratch game folder
# with the starter's error handler, entered, and the helpers that run the
# engine there and check what it printed.
# Sourced with the test's arguments: <orvane executable> <source root> <case>.
# The sourcing script sets WORK_TAG (the scratch folder's name) first; it may
# define fail_details to show more when a case fails.
set -uo pipefail

ORVANE="$1"
SOURCE_ROOT="$2"
CASE="$3"

# A display handed out by ctest (scripts/test runs one per parallel slot).
if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" ]; then
  display_id="${CTEST_RESOURCE_GROUP_0_DISPLAYS#id:}"
  export DISPLAY=":${display_id%%,*}"
fi
# Scripts make no sound on the machine's device and run without one.
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvane-$WORK_TAG-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
# A home of the test's own: the log, the settings and the documents folder
# (screenshots) never reach the user's.
export HOME="$WORK/home"
export XDG_DATA_HOME="$WORK/appdata"
unset XDG_DOCUMENTS_DIR
mkdir -p "$HOME" "$XDG_DATA_HOME" "$WORK/game/Scripts"
cd "$WORK/game"
cp "$SOURCE_ROOT/starter/Scripts/Error.lua" Scripts/Error.lua

# skip_without_display: ends the case as skipped (77) when no X display is there.
skip_without_display() { [ -n "${DISPLAY:-}" ] || { echo "skipped ($CASE): no X display"; exit 77; }; }
# copy_starter_shaders: the starter's shaders and the normal cube map every
# camera binds, for cases that render.
copy_starter_shaders() {
  cp -r "$SOURCE_ROOT/starter/Shaders" Shaders
  mkdir -p Materials/Common
  cp "$SOURCE_ROOT/starter/Materials/Common/bfn.tex" Materials/Common/bfn.tex
}

OUTPUT="$WORK/output.txt"
STATUS=0

fail() {
  echo "FAILED ($CASE): $*"
  if declare -F fail_details >/dev/null; then fail_details; fi
  echo "---- output ----"
  cat "$OUTPUT" 2>/dev/null
  exit 1
}

# run [arguments...]: runs the engine in the game folder, keeps output and status.
run() {
  "$ORVANE" "$@" >"$OUTPUT" 2>&1
  STATUS=$?
}
# run_headless [arguments...]: as run, as a server without a display runs.
run_headless() {
  env -u DISPLAY "$ORVANE" "$@" >"$OUTPUT" 2>&1
  STATUS=$?
}

expect_status() { [ "$STATUS" -eq "$1" ] || fail "exit code $STATUS, expected $1"; }
expect_line() { grep -qxF -- "$1" "$OUTPUT" || fail "no line \"$1\""; }
expect_match() { grep -qE -- "$1" "$OUTPUT" || fail "nothing matches /$1/"; }
expect_no_match() { ! grep -qE -- "$1" "$OUTPUT" || fail "unexpected /$1/"; }
main_lua() { cat > Scripts/Main.lua; }

# write_farewell_scripts <field>: Scripts/Old.lua, whose Delete lets its owner
# (self.<field>) go when the global letgo is set and then asks the owner for
# Scripts/Third.lua while its own script is being replaced; Scripts/New.lua and
# Scripts/Third.lua only note their Start. Each notes through the global note.
write_farewell_scripts() {
  cat > Scripts/Old.lua <<LUA
function Script:Start() note("start old") end
function Script:Delete()
  note("delete old")
  local owner = self.$1
  if letgo then owner:Release() end
  note("inner " .. tostring(owner:SetScript("Scripts/Third.lua")))
end
LUA
  for name in New Third; do
    printf 'function Script:Start() note("start %s") end\n' "$name" > "Scripts/$name.lua"
  done
}
