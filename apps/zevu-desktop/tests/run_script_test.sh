#!/usr/bin/env bash
# The README's run command without a window: scripts/run with no display
# starts the backend alone, and so does scripts/run --backend with one. It
# runs in a checkout of its own (scripts/run and this build), so its stores
# land there; the backend answers /health on a free port, and SIGTERM ends
# it. (With a display it starts the desktop program: shell_e2e.sh run-script.)
#
#   run_script_test.sh <source folder> <build folder>
set -euo pipefail
src=$(realpath "$1") build=$(realpath "$2")
fail() { echo "FAIL: $*"; exit 1; }
[[ -x $build/bin/zevu ]] || fail "$build/bin/zevu is not built"

work=$(mktemp -d /tmp/zevu-run-script-XXXXXX)
pid=
cleanup() {
  if [[ -n $pid ]]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# run_case name [env settings...] -- [arguments of scripts/run...]
run_case() {
  local name=$1
  shift
  local settings=()
  while [[ $1 != -- ]]; do
    settings+=("$1")
    shift
  done
  shift
  local checkout=$work/$name port out
  mkdir -p "$checkout/scripts"
  cp "$src/scripts/run" "$checkout/scripts/run"
  ln -s "$build" "$checkout/build"
  port=$(free_port)
  out=$checkout/run.out
  env "${settings[@]}" ZEVU_RUN_NO_BUILD=1 SERVER_PORT="$port" "$checkout/scripts/run" "$@" >"$out" 2>&1 &
  pid=$!
  local deadline=$((SECONDS + 120))
  until curl -sf --max-time 5 "http://127.0.0.1:$port/health" >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$out"
      fail "$name: scripts/run ended before the backend answered"
    fi
    ((SECONDS < deadline)) || { cat "$out"; fail "$name: no /health answer on $port within 120 s"; }
    sleep 0.2
  done
  # scripts/run became the backend itself: no window was started.
  local exe
  exe=$(readlink "/proc/$pid/exe")
  [[ $exe == */bin/zevu ]] || fail "$name: scripts/run runs $exe, not the backend"
  [[ -s $checkout/data/zevu.db && -s $checkout/data/workflow.db ]] || fail "$name: no stores in the checkout's data/"
  kill -TERM "$pid"
  local rc=0
  wait "$pid" || rc=$?
  pid=
  ((rc == 0)) || { cat "$out"; fail "$name: the backend ended with status $rc after SIGTERM"; }
  echo "ok   $name: the backend alone on $port, stores in data/"
}

# No display at all.
run_case no-display -u DISPLAY -u WAYLAND_DISPLAY --
grep -qF "no display" "$work/no-display/run.out" || fail "no-display: the fallback to the backend was not said"
# A display named, and the flag.
run_case backend-flag DISPLAY=:97 WAYLAND_DISPLAY=wayland-97 -- --backend -log-level info
if grep -qF "no display" "$work/backend-flag/run.out"; then fail "backend-flag: the display was not seen"; fi
