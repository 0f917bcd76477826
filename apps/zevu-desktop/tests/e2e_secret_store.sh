# Scenario "secret-store" of shell_e2e.sh, sourced inside Xvfb and the test's
# network namespace (fail, wait_for, group_members come from there): the AI
# provider keys in the desktop's secret store. A session bus of the test's
# own carries gnome-keyring's Secret Service, its login keyring unlocked
# with a password of the test.
#   A: the page keeps, reads and forgets keys through the shell's commands;
#      the keyring (read with secret-tool) holds the kept key and none of
#      the forgotten ones, and no file of the shell's data holds it.
#   B: no Secret Service on the bus: the command fails with the store's
#      words, and the shell goes on.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
trap 'echo "FAIL: e2e_secret_store.sh line $LINENO: $BASH_COMMAND"' ERR
for tool in dbus-daemon gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done
rows=()
row() { rows+=("$2  $1"); }
check_row() {
  local line
  line=$(grep -aF "E2E $1: " "$out" | tail -1 || true)
  [[ -n $line ]] || fail "no row \"$1\" from the page"
  [[ $line == *"E2E $1: ok"* ]] || fail "row \"$1\": ${line#*E2E }"
  row "$1" ok
}
key=sk-e2e-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
page_script() {  # run letter
  cat "$here/e2e/common.js" "$here/e2e/secret_store.js" | sed -e "s#__KEY__#$key#g" -e "s#__RUN__#$1#g" >"$work/page.js"
  export ZEVU_DESKTOP_E2E_SCRIPT=$work/page.js
}
run_shell() {  # run letter: starts the shell, waits for the page's rows, closes it
  page_script "$1"
  rm -f "$work/release-backend"
  : >"$out"
  "$shell" >"$out" 2>&1 &
  shell_pid=$!
  wait_for "Страница загружена: zevu://localhost/loading.html" 60
  touch "$work/release-backend"
  wait_for "E2E secret store done" 90
  kill -TERM "$shell_pid"
  local rc=0
  wait "$shell_pid" || rc=$?
  ((rc == 0)) || fail "the shell ended with status $rc"
}

# --- the session bus and the keyring --------------------------------------------
bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 --address="unix:path=$work/bus")
bus_pid=$(sed -n 2p <<<"$bus")
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
keyring_pids=()
cleanup_bus() {
  for p in "${keyring_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  kill "$bus_pid" 2>/dev/null || true
}
trap cleanup_bus EXIT
eval "$(printf 'e2e-keyring-password' | gnome-keyring-daemon --unlock --components=secrets)"
[[ -n ${GNOME_KEYRING_CONTROL:-} ]] || fail "gnome-keyring-daemon gave no control socket"
for p in $(pgrep -x gnome-keyring-d 2>/dev/null || true); do
  [[ $(tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -c "^DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS$") == 1 ]] && keyring_pids+=("$p")
done

# --- run A -------------------------------------------------------------------------
run_shell A
for r in "keep a key" "read it back" "another provider has none" "a key command without its provider" \
  "a key command without its key" "forget a key" "an empty key forgets it too"; do
  check_row "$r"
done
[[ $(secret-tool lookup provider p1) == "$key" ]] || fail "the keyring does not hold the kept key"
row "the keyring holds the kept key" ok
[[ -z $(secret-tool lookup provider p3) && -z $(secret-tool lookup provider p4) ]] || fail "the keyring holds a forgotten key"
row "the keyring holds no forgotten key" ok
if grep -rlaF "$key" "$HOME" 2>/dev/null | grep -q .; then fail "a file holds the key as plain text: $(grep -rlaF "$key" "$HOME" | head -3)"; fi
row "no file holds the key as plain text" ok

# --- run B: no Secret Service -------------------------------------------------
cleanup_bus
trap - EXIT
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
run_shell B
check_row "no secret service: the store says so"
row "the shell goes on without a Secret Service" ok

echo "--- the secret store under Xvfb"
printf '%s\n' "${rows[@]}"
exit 0
