#!/usr/bin/env bash
# The whole shell under Xvfb, in a network namespace of its own so that port
# 21820 is the test's, with a /tmp of its own for the X display: the splash
# shows, the backend starts (the build's
# bin/zevu when it exists, else the stand-in), the main window loads the
# embedded page, and after the shell is closed no backend process is left.
# Screenshots of both windows land in the artefacts folder.
#
#   shell_e2e.sh <zevu-desktop> <stand-in backend> <artefacts folder> <embedded folder> [scenario]
#
# Scenario "quit-during-wait": the stand-in backend never answers, and the
# shell is closed while it waits: the backend's group is stopped, no failure
# dialog is shown and the shell ends normally.
# Scenario "health-timeout": the stand-in never answers and the wait is made
# short: the failure dialog shows (screenshot), OK ends the shell with status
# 1, and the backend does not outlive it.
# Scenario "services": the close confirmation, the logs shortcut, the access
# table's refusals, the save dialog, the HTTP client and the updater, in one
# table (e2e_services.sh).
# Scenario "run-script": the README's run command (scripts/run, in a
# checkout of its own whose build is this one) with the display present
# starts the desktop program with the real backend; the rest as "start".
set -euo pipefail
shell=$(realpath "$1") fake=$(realpath "$2") art=$3 embedded=${4:-} scenario=${5:-start}

if [[ ${1:-} != --inner && -z ${ZEVU_E2E_IN_NS:-} ]]; then
  for tool in unshare ip xvfb-run import; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
  done
  unshare -n -m true 2>/dev/null || { echo "SKIP: no private network and mount namespace here (needs root)"; exit 77; }
  exec unshare -n -m env ZEVU_E2E_IN_NS=1 bash "$0" "$@"
fi

if [[ ${ZEVU_E2E_PHASE:-} != inner ]]; then
  ip link set lo up
  # A /tmp of its own: the X display's lock file and socket, so runs side by
  # side never pick and share the same display.
  # The tree may itself lie under /tmp (a clone in `mktemp -d`): the
  # folders there that this test's paths need stay reachable through the
  # private /tmp.
  old_tmp=$(mktemp -d /var/tmp/zevu-shell-e2e-tmp-XXXXXX)
  mount --bind /tmp "$old_tmp"
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  for p in "$(realpath "$0")" "$shell" "$fake" "$(realpath -m "$art")" ${embedded:+"$(realpath -m "$embedded")"}; do
    [[ $p == /tmp/* ]] || continue
    top=${p#/tmp/}
    top=${top%%/*}
    [[ -d /tmp/$top ]] && continue
    mkdir "/tmp/$top"
    mount --bind "$old_tmp/$top" "/tmp/$top"
  done
  umount "$old_tmp"
  rmdir "$old_tmp"
  work=$(mktemp -d /tmp/zevu-shell-e2e-XXXXXX)
  export ZEVU_E2E_WORK=$work
  export HOME=$work/home XDG_DATA_HOME=$work/home/data
  mkdir -p "$HOME" "$art"
  bin_dir=$(cd "$(dirname "$shell")" && pwd)
  if [[ $scenario == run-script && ! -x $bin_dir/zevu ]]; then
    echo "FAIL: run-script needs the backend $bin_dir/zevu"
    exit 1
  fi
  if [[ -x $bin_dir/zevu && ($scenario == start || $scenario == run-script) ]]; then
    export ZEVU_E2E_BACKEND=real
    unset ZEVU_SERVICE_DIR
  else
    export ZEVU_E2E_BACKEND=fake
    mkdir -p "$work/svc"
    ln -s "$fake" "$work/svc/zevu"
    export ZEVU_SERVICE_DIR=$work/svc
    # The stand-in listens only once the test has seen the splash.
    export FAKE_BACKEND_LISTEN_AFTER=$work/release-backend
  fi
  rc=0
  ZEVU_E2E_PHASE=inner xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" bash "$0" "$@" || rc=$?
  if ((rc != 0)); then
    echo "--- shell output"; cat "$work/shell.out" 2>/dev/null || true
    echo "--- backend-error.log"; tail -n 40 "$XDG_DATA_HOME/ZeVu/logs/backend-error.log" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $rc
fi

# Inside Xvfb.
work=$ZEVU_E2E_WORK
out=$work/shell.out
fail() { echo "FAIL: $*"; exit 1; }
wait_for() {  # text, seconds
  local deadline=$((SECONDS + $2))
  until grep -qF -- "$1" "$out" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "no \"$1\" within $2 s"
    kill -0 "$shell_pid" 2>/dev/null || fail "the shell ended before \"$1\""
    sleep 0.1
  done
}
group_members() {  # prints one live process of the process group, if any
  local g=$1 f line rest
  for f in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$f" || continue
    rest=${line##*) }  # the fields after the command name
    set -- $rest
    if [[ $3 == "$g" && $1 != Z ]]; then echo "${f#/proc/}"; return; fi
  done
}
painted() {  # x y [colour]: the screen pixel there is the colour, or else neither
  # the bare root (black) nor an unpainted view (white)
  local px
  px=$(import -window root -crop "1x1+$1+$2" txt:- 2>/dev/null | tail -1)
  if [[ -n ${3:-} ]]; then [[ $px == *"$3"* ]]; return; fi
  [[ -n $px && $px != *"#000000"* && $px != *"#FFFFFF"* && $px != *"srgb(246,245,244)"* ]]
}
screenshot() {  # file x y [colour]: waits up to 10 s for the window to be painted
  local deadline=$((SECONDS + 10))
  until painted "$2" "$3" "${4:-}"; do
    ((SECONDS < deadline)) || { echo "note: window at $2,$3 not painted yet"; break; }
    sleep 0.1
  done
  import -window root "$1"
}

echo "backend: $ZEVU_E2E_BACKEND"
if [[ $scenario == quit-during-wait ]]; then
  FAKE_BACKEND_LISTEN_AFTER= FAKE_BACKEND_MODE=never "$shell" >"$out" 2>&1 &
  shell_pid=$!
  wait_for "Попытка 1:" 60
  backend_pid=$(grep -oP 'Сервис запущен с PID: \K[0-9]+' "$out" | head -1)
  [[ -n $(group_members "$backend_pid") ]] || fail "backend $backend_pid is not running"
  kill -TERM "$shell_pid"
  rc=0
  wait "$shell_pid" || rc=$?
  ((rc == 0)) || fail "the shell ended with status $rc"
  grep -qF "Ошибка ожидания сервиса" "$out" && fail "a failure was reported for a user's quit"
  grep -qF "Завершение процесса сервиса (PID: $backend_pid)" "$out" || fail "no exit handling logged"
  deadline=$((SECONDS + 10))
  while [[ -n $(group_members "$backend_pid") ]]; do
    ((SECONDS < deadline)) || fail "backend group $backend_pid still alive after the shell ended"
    sleep 0.1
  done
  echo "quit during the health wait: backend stopped, no dialog"
  exit 0
fi
if [[ $scenario == health-timeout ]]; then
  command -v xdotool >/dev/null || { echo "SKIP: xdotool missing"; exit 77; }
  FAKE_BACKEND_LISTEN_AFTER= FAKE_BACKEND_MODE=never ZEVU_DESKTOP_HEALTH_LIMIT_S=2 "$shell" >"$out" 2>&1 &
  shell_pid=$!
  wait_for "Ошибка ожидания сервиса: Таймаут: backend-сервис не ответил за 2с" 60
  backend_pid=$(grep -oP 'Сервис запущен с PID: \K[0-9]+' "$out" | head -1)
  # Events sent after the splash page has loaded reach it (the stand-in page
  # writes them to the console).
  loaded_line=$(grep -nF "Страница загружена: zevu://localhost/loading.html" "$out" | head -1 | cut -d: -f1 || true)
  last_try_line=$(grep -nF "Попытка " "$out" | tail -1 | cut -d: -f1 || true)
  if [[ $embedded == */fixture && -n $loaded_line && $loaded_line -lt $last_try_line ]]; then
    wait_for "progress_core false" 10
  fi
  deadline=$((SECONDS + 20))
  until dialog=$(xdotool search --name "^Ошибка запуска сервиса$" 2>/dev/null | head -1) && [[ -n $dialog ]]; do
    ((SECONDS < deadline)) || fail "no failure dialog"
    sleep 0.1
  done
  sleep 0.5  # let the dialog draw for the screenshot
  import -window root "$art/health-timeout-dialog.png"
  timeout 10 xdotool windowfocus --sync "$dialog" key Return || fail "could not press OK in the dialog"
  rc=0
  wait "$shell_pid" || rc=$?
  ((rc == 1)) || fail "the shell ended with status $rc, not 1"
  deadline=$((SECONDS + 10))
  while [[ -n $(group_members "$backend_pid") ]]; do
    ((SECONDS < deadline)) || fail "backend group $backend_pid outlived the failed start"
    sleep 0.1
  done
  echo "health time-out: dialog shown, status 1, backend stopped"
  exit 0
fi
if [[ $scenario == services ]]; then
  source "$(dirname "$0")/e2e_services.sh"
fi
shots=$art
if [[ $scenario == run-script ]]; then
  shots=$art/run-script
  mkdir -p "$shots"
  repo=$(cd "$(dirname "$(realpath "$0")")/../../.." && pwd)
  checkout=$work/checkout
  mkdir -p "$checkout/scripts"
  cp "$repo/scripts/run" "$checkout/scripts/run"
  ln -s "$(dirname "$(dirname "$shell")")" "$checkout/build"
  [[ -n ${DISPLAY:-} ]] || fail "no display under Xvfb"
  ZEVU_RUN_NO_BUILD=1 "$checkout/scripts/run" >"$out" 2>&1 &
else
  "$shell" >"$out" 2>&1 &
fi
shell_pid=$!

if [[ $ZEVU_E2E_BACKEND == fake ]]; then
  wait_for "Страница загружена: zevu://localhost/loading.html" 60
else
  # A quick real backend may replace the splash before its page has loaded.
  deadline=$((SECONDS + 150))
  until grep -qF -e "Страница загружена: zevu://localhost/loading.html" -e "Главное окно приложения открыто." "$out"; do
    ((SECONDS < deadline)) || fail "neither the splash page nor the main window within 150 s"
    sleep 0.1
  done
fi
splash_seen=0
if grep -qF "Страница загружена: zevu://localhost/loading.html" "$out" && ! grep -qF "Главное окно приложения открыто." "$out"; then
  splash_seen=1
  # The splash is centred on the 1600x1000 screen; its background is #303642.
  screenshot "$shots/splash.png" 600 400 "srgb(48,54,66)"
else
  echo "note: the main window opened before the splash page had loaded; no splash screenshot"
fi
[[ $ZEVU_E2E_BACKEND == fake ]] && touch "$work/release-backend"
wait_for "Главное окно приложения открыто." 150
wait_for "Страница загружена: zevu://localhost/index.html" 60
screenshot "$shots/main.png" 10 10
if [[ $scenario == run-script ]]; then
  # scripts/run became the desktop program, which started the backend.
  exe=$(readlink "/proc/$shell_pid/exe")
  [[ $exe == */zevu-desktop ]] || fail "scripts/run runs $exe, not the desktop program"
  if grep -qF "no display" "$out"; then fail "scripts/run did not see the display"; fi
fi

if [[ $ZEVU_E2E_BACKEND == fake ]]; then
  ((splash_seen)) || fail "the splash was not shown before the main window"
fi
grep -q "progress_core\|Backend-сервис готов к работе" "$out" || fail "no health answer logged"

# The stand-in page carries an inline handler that the page policy must refuse.
if [[ $embedded == */fixture ]]; then
  grep -q "Refused to execute" "$out" || fail "an inline handler was not refused by the page policy"
  grep -q "inline basePath script ran" "$out" || fail "the page's own inline script did not run"
fi

backend_pid=$(grep -oP 'Сервис запущен с PID: \K[0-9]+' "$out" | head -1)
[[ -n $backend_pid ]] || fail "no backend PID logged"
[[ -d /proc/$backend_pid ]] || fail "backend $backend_pid is not running"
[[ -n $(group_members "$backend_pid") ]] || fail "backend $backend_pid leads no process group"
logs=$XDG_DATA_HOME/ZeVu/logs
[[ -s $logs/backend-error.log ]] || fail "backend-error.log is empty"
if [[ $ZEVU_E2E_BACKEND == fake ]]; then
  grep -qF "fake backend args: -db-path $XDG_DATA_HOME/ZeVu/db/zevu.db -workflow-db-path $XDG_DATA_HOME/ZeVu/db/workflow.db -log-level debug" \
    "$logs/backend-error.log" || fail "backend arguments"
  grep -qF "origin=zevu://localhost" "$logs/backend-error.log" || fail "the page's requests did not reach the backend"
  grep -qxF "fake backend stdout line" "$logs/backend.log" || fail "backend.log"
fi

# Close the shell the way a session does.
kill -TERM "$shell_pid"
rc=0
wait "$shell_pid" || rc=$?
((rc == 0)) || fail "the shell ended with status $rc"
grep -qF "Завершение процесса сервиса (PID: $backend_pid)" "$out" || fail "no exit handling logged"
deadline=$((SECONDS + 10))
while [[ -n $(group_members "$backend_pid") ]]; do
  ((SECONDS < deadline)) || fail "backend group $backend_pid still alive after the shell ended"
  sleep 0.1
done
if (exec 3<>/dev/tcp/127.0.0.1/21820) 2>/dev/null; then fail "port 21820 still taken"; fi
echo "--- page console (first lines)"
grep -a "CONSOLE" "$out" | head -n 20 || true
echo "screenshots: $shots/splash.png $shots/main.png"
