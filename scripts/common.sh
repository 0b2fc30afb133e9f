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

orvane_jobs() {
  nproc 2>/dev/null || echo 2
}

# No sound device (no /dev/snd and no sound server): OpenAL Soft must use its null backend.
orvane_audio_env() {
  if [ -z "${ALSOFT_DRIVERS:-}" ] && [ ! -e /dev/snd ] && [ -z "${PULSE_SERVER:-}" ]; then
    export ALSOFT_DRIVERS=null
  fi
}
