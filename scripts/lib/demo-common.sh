# What scripts/demo and scripts/screenshot share: the builds they use, the demo's Wine prefix, a
# work folder with its log, and the clean-up on every way out. Sourced, not run; the sourcing
# script sets `keep` (a folder to keep, or empty) first and then calls make_work_folder.
# Builds: build/host and build/windows (QOLU_DEMO_HOST_BUILD, QOLU_DEMO_WINDOWS_BUILD name others).

root=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")
host_build=$(realpath -m "${QOLU_DEMO_HOST_BUILD:-$root/build/host}")
windows_build=$(realpath -m "${QOLU_DEMO_WINDOWS_BUILD:-$root/build/windows}")
publish=$host_build/tools/qolu-publish
message_box_trace=$host_build/tests/e2e/qolu-message-box-trace
wine_run=$windows_build/wine-run
# The demo's own prefix: stopping its wineserver at the end cannot end a test run elsewhere.
export WINEPREFIX=$windows_build/wineprefix-demo
export WINEDEBUG=-all

started=$SECONDS
work='' log=''
# Processes started in the background (Xvfb), ended with the services.
background_pids=()

# The usage text: the comment block at the top of the script that sourced this file.
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2; exit 2; }

# Makes the work folder, in `keep` when set (new or empty) or else a fresh one under /tmp, and
# its empty log. Installs the clean-up of a failed run.
make_work_folder() {
  if [[ -n $keep ]]; then
    work=$keep
    if [[ -e $work && -n $(ls -A "$work" 2>/dev/null) ]]; then
      echo "$(basename "$0"): $work exists and is not empty" >&2
      exit 2
    fi
    mkdir -p "$work"
  else
    work=$(mktemp -d /tmp/qolu-demo.XXXXXX)
  fi
  # Windows paths of the work folder reach the launcher through cmd's command line under Wine.
  if [[ ! $work =~ ^[A-Za-z0-9._/-]+$ ]]; then
    echo "$(basename "$0"): the folder's path may hold only letters, digits and . _ - /: $work" >&2
    exit 2
  fi
  log=$work/demo.log
  : >"$log"
  trap on_exit EXIT
}

stop_services() {
  if [[ -d $work/nginx ]]; then
    bash "$root/tests/servers/nginx_feed.sh" stop "$work/nginx" >>"$log" 2>&1 || true
  fi
  if [[ -d $WINEPREFIX ]]; then
    wineserver -k >>"$log" 2>&1 || true
    wineserver -w >>"$log" 2>&1 || true
  fi
  local pid
  for pid in "${background_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  background_pids=()
}

remove_work() { [[ -n $keep ]] || rm -rf "$work"; }

on_exit() {
  local status=$?
  trap - EXIT
  if ((status != 0)); then
    stop_services
    echo "--- last lines of $log:" >&2
    tail -n 30 "$log" >&2
    if [[ -n $keep ]]; then echo "Kept $work for inspection." >&2; fi
    remove_work
  fi
  exit "$status"
}

fail() {
  echo "$(basename "$0"): FAILED: $*" >&2
  exit 1
}

# Runs a command with its output in the log; a failure ends the script with the given text.
quietly() {
  local what=$1
  shift
  echo "=== $what: $*" >>"$log"
  "$@" >>"$log" 2>&1 || fail "$what (see the log below)"
}

windows_path() { local p=$1; echo "Z:${p//\//\\}"; }

configure_once() {
  local preset=$1 dir=$2
  [[ -f $dir/CMakeCache.txt ]] || quietly "configure the $preset build" cmake --preset "$preset" -B "$dir"
}

make_wine_prefix() {
  [[ -d $WINEPREFIX ]] && return 0
  echo "   (making the demo's Wine prefix, once: $WINEPREFIX)"
  quietly "make the Wine prefix" env WINEDLLOVERRIDES='mscoree,mshtml=' wineboot -i
}

# The packages, the configured builds with the given host targets built, and the Wine prefix.
setup_and_build() {
  quietly "scripts/setup" bash "$root/scripts/setup"
  configure_once host "$host_build"
  quietly "build $*" cmake --build "$host_build" --target "$@"
  configure_once windows "$windows_build"
  make_wine_prefix
}
