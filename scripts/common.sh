# Shared by scripts/run, scripts/test and scripts/bench: the project root, the
# dependency install, and a configured build directory.
ORVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/orvane-ccache}"
# Paths inside the checkout are hashed relative to it, so a clone in another
# folder (CI, a second work tree) hits the same cache entries.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ORVANE_ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

orvane_install_deps() {
  "$ORVANE_ROOT/scripts/install-deps.sh"
}

# orvane_configure <build dir> [cmake args...]
orvane_configure() {
  local dir="$1"; shift
  cmake -S "$ORVANE_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

# ORVANE_JOBS caps the parallel compiles and test slots (several work trees
# building side by side on one machine).
orvane_jobs() {
  if [ -n "${ORVANE_JOBS:-}" ]; then echo "$ORVANE_JOBS"; return; fi
  nproc 2>/dev/null || echo 2
}

# No sound device (no /dev/snd and no sound server): OpenAL Soft must use its null backend.
orvane_audio_env() {
  if [ -z "${ALSOFT_DRIVERS:-}" ] && [ ! -e /dev/snd ] && [ -z "${PULSE_SERVER:-}" ]; then
    export ALSOFT_DRIVERS=null
  fi
}

# orvane_start_displays <count> <resources file>: starts <count> Xvfb
# servers on free display numbers, stopped when the calling shell exits, and
# writes the ctest resources file that lists them as "displays".
orvane_start_displays() {
  local count="$1" resources="$2" i number pid entries="" waited
  ORVANE_DISPLAY_PIDS=()
  ORVANE_DISPLAY_DIR="$(mktemp -d "${TMPDIR:-/tmp}/orvane-displays-XXXXXX")"
  trap 'kill "${ORVANE_DISPLAY_PIDS[@]}" 2>/dev/null; rm -rf "$ORVANE_DISPLAY_DIR"' EXIT
  for ((i = 0; i < count; i++)); do
    # Xvfb picks a free number itself and writes it once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$ORVANE_DISPLAY_DIR/$i" \
      >"$ORVANE_DISPLAY_DIR/$i.log" 2>&1 &
    pid=$!
    ORVANE_DISPLAY_PIDS+=("$pid")
    for ((waited = 0; waited < 100; waited++)); do
      [ -s "$ORVANE_DISPLAY_DIR/$i" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    number="$(head -n1 "$ORVANE_DISPLAY_DIR/$i" 2>/dev/null)"
    if [ -z "$number" ]; then
      echo "Error: Xvfb did not start:" >&2
      cat "$ORVANE_DISPLAY_DIR/$i.log" >&2
      return 1
    fi
    entries+="${entries:+,}{\"id\":\"$number\",\"slots\":1}"
  done
  printf '{"version":{"major":1,"minor":0},"local":[{"displays":[%s]}]}\n' "$entries" >"$resources"
  # Anything run outside ctest's hand-out uses the first one.
  export DISPLAY=":$(head -n1 "$ORVANE_DISPLAY_DIR/0")"
}
