# Scenario "services" of shell_e2e.sh, sourced inside Xvfb and the test's
# network namespace (fail, wait_for, group_members come from there). A window
# manager (openbox) gives the windows real close requests (wmctrl -c); the
# opener is a stand-in xdg-open that records what it was asked to open; a
# loopback Node server (http_peer.mjs) serves slow chunked bodies, a page of
# another origin and the update files, signed at test time by minisign.
#
# Three runs of the shell:
#   A: refused calls (third window, remote origin, ftp://, file reads), save
#      then write to that path only, a streamed fetch aborted mid-body, a
#      language model's streamed answer read piece by piece and one aborted, the
#      logs shortcut (press opens, release does nothing, opener failure),
#      close with the unsaved flag on: "Отмена", a second close opens a second
#      dialog, confirming stops the backend.
#   B: check, a tampered package refused, download with progress, install and
#      relaunch.
#   C: close with the flag off: no dialog, the backend stops.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
trap 'echo "FAIL: e2e_services.sh line $LINENO: $BASH_COMMAND"' ERR
for tool in node minisign wmctrl openbox xdotool base64; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done
rows=()
row() {  # name, result
  rows+=("$2  $1")
}
check_row() {  # name in the page script's output
  local line
  line=$(grep -aF "E2E $1: " "$out" | tail -1 || true)
  [[ -n $line ]] || fail "no row \"$1\" from the page"
  [[ $line == *"E2E $1: ok"* ]] || fail "row \"$1\": ${line#*E2E }"
  row "$1" ok
}
window_named() {  # exact title -> ids of the managed windows, one a line
  wmctrl -l 2>/dev/null | awk -v t="$1" '{ id = $1; $1 = $2 = $3 = ""; sub(/^ +/, ""); if ($0 == t) print id }' || true
}
wait_windows() {  # title count seconds
  local deadline=$((SECONDS + $3))
  until (($(window_named "$1" | wc -l) == $2)); do
    ((SECONDS < deadline)) || fail "not $2 windows \"$1\" within $3 s; windows: $(wmctrl -l | tr '\n' ';')" >&2
    sleep 0.1
  done
}
wait_gone() {  # pid seconds
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "process $1 still running after $2 s"
    sleep 0.1
  done
}
backend_gone() {  # pid of the backend
  local deadline=$((SECONDS + 10))
  while [[ -n $(group_members "$1") ]]; do
    ((SECONDS < deadline)) || fail "backend group $1 still alive"
    sleep 0.1
  done
}
count_lines() { [[ -f $1 ]] && wc -l <"$1" || echo 0; }

# --- the peers ------------------------------------------------------------------
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
deadline=$((SECONDS + 20))
until wmctrl -m >/dev/null 2>&1; do
  ((SECONDS < deadline)) || fail "openbox did not start: $(cat "$work/openbox.log")"
  sleep 0.1
done

mkdir -p "$work/bin" "$work/updates" "$work/app"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
echo "\$@" >>"$work/opened"
exit \$(cat "$work/opener-status" 2>/dev/null || echo 0)
EOF
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

minisign -G -W -p "$work/updates/key.pub" -s "$work/updates/key.sec" >/dev/null || fail "minisign -G"
cat >"$work/updates/package.good" <<EOF
#!/bin/sh
# The "new release": records that it was started, and with what.
echo "relaunched \$*" >"$work/relaunched"
EOF
chmod +x "$work/updates/package.good"
minisign -S -s "$work/updates/key.sec" -m "$work/updates/package.good" -x "$work/updates/package.minisig" \
  -t "zevu e2e" >/dev/null || fail "minisign -S"
{ cat "$work/updates/package.good"; echo "# tampered"; } >"$work/updates/package.bin"
size=$(stat -c %s "$work/updates/package.good")

mkfifo "$work/peer-in"
node "$here/http_peer.mjs" --dir "$work/updates" <"$work/peer-in" >"$work/peer.out" 2>&1 &
peer_pid=$!
exec 8>"$work/peer-in"
deadline=$((SECONDS + 15))
until grep -q '^listening ' "$work/peer.out" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "the Node peer did not start: $(cat "$work/peer.out")"
  sleep 0.1
done
port=$(sed -n 's/^listening //p' "$work/peer.out")
peer=http://127.0.0.1:$port
cleanup_peers() { exec 8>&-; kill "$peer_pid" "$wm_pid" 2>/dev/null || true; }
trap cleanup_peers EXIT

cat >"$work/updates/latest.json" <<EOF
{"version": "5.2634.0", "notes": "Исправления", "pub_date": "2026-12-01T00:00:00Z",
 "platforms": {"linux-x86_64": {"url": "$peer/files/package.bin",
   "signature": "$(base64 -w0 "$work/updates/package.minisig")"}}}
EOF
export ZEVU_DESKTOP_UPDATER_ENDPOINT=$peer/files/latest.json
export ZEVU_DESKTOP_UPDATER_PUBKEY=$(base64 -w0 "$work/updates/key.pub")

page_script() {  # file -> the test's page script with the values put in
  cat "$here/e2e/common.js" "$here/e2e/$1" |
    sed -e "s#__WORK__#$work#g" -e "s#__PEER__#$peer#g" -e "s#__SIZE__#$size#g" >"$work/page.js"
  export ZEVU_DESKTOP_E2E_SCRIPT=$work/page.js
}
start_shell() {  # the shell runs as a packed image at $work/app/ZeVu.AppImage
  cp "$shell" "$work/app/ZeVu.AppImage"
  export APPIMAGE=$work/app/ZeVu.AppImage
  rm -f "$work/release-backend"
  : >"$out"
  "$APPIMAGE" >"$out" 2>&1 &
  shell_pid=$!
}
main_window() {  # prints its id
  wait_windows ZeVu 1 60
  window_named ZeVu | head -1
}

# --- run A ----------------------------------------------------------------------
page_script services.js
export ZEVU_DESKTOP_E2E_WINDOW=probe
start_shell
wait_for "E2E remote 3: " 60
check_row "loading check"
for i in 1 2 3; do check_row "remote $i"; done
grep -qF "Команда plugin:http|fetch отклонена: plugin:http|fetch not allowed on window loading from origin $peer" "$out" ||
  fail "no refusal logged for the remote origin"
touch "$work/release-backend"
backend_pid=""
wait_for "Главное окно приложения открыто." 60
backend_pid=$(grep -oP 'Сервис запущен с PID: \K[0-9]+' "$out" | head -1)

wait_for "E2E save: asking" 60
wait_windows "Сохранить файл" 1 20
save=$(window_named "Сохранить файл")
sleep 0.5  # let the dialog draw for the screenshot
import -window root "$art/save-dialog.png"
xdotool windowactivate --sync "$save" key --clearmodifiers Return
wait_for "E2E main ready" 60
for r in "third window" "ftp scheme" "fs read" "fs read_dir" "fs mkdir" "write unchosen" "save dialog" \
  "write chosen" "write again" "write elsewhere" "fetch aborted mid-body" "model answer streamed" "model answer aborted" \
  "open logs folder" "unsaved flag"; do
  check_row "$r"
done
[[ $(cat "$work/saved.json") == '{"saved":"да"}' ]] || fail "saved.json holds $(cat "$work/saved.json")"
[[ ! -e $work/other.json && ! -e $work/made ]] || fail "a refused write or mkdir left a file"
row "saved file holds the page's text" ok

# The logs shortcut, from anywhere: a press opens, a release does nothing.
logs_dir=$XDG_DATA_HOME/ZeVu/logs
opened_before=$(count_lines "$work/opened")
xdotool keydown ctrl+shift+l
deadline=$((SECONDS + 10))
until (($(count_lines "$work/opened") == opened_before + 1)); do
  ((SECONDS < deadline)) || fail "the shortcut press did not open the logs folder"
  sleep 0.1
done
xdotool keyup ctrl+shift+l
[[ $(tail -1 "$work/opened") == "$logs_dir" ]] || fail "the opener was asked for $(tail -1 "$work/opened")"
wait_for "Папка логов открыта: $logs_dir" 10
# A second press: exactly one more open, so the release in between opened nothing.
xdotool key ctrl+shift+l
deadline=$((SECONDS + 10))
until (($(grep -c "Папка логов открыта" "$out") == 2)); do
  ((SECONDS < deadline)) || fail "the second press was not handled"
  sleep 0.1
done
(($(count_lines "$work/opened") == opened_before + 2)) || fail "opened $(count_lines "$work/opened") times, not $((opened_before + 2))"
(($(grep -c "Горячая клавиша нажата" "$out") == 2)) || fail "the shortcut fired on a release"
row "shortcut: press opens the logs folder" ok
row "shortcut: release does nothing" ok
echo 4 >"$work/opener-status"
xdotool key ctrl+shift+l
wait_for "Ошибка при открытии папки с логами: xdg-open завершился с кодом 4" 10
row "shortcut: the opener's failure is logged" ok
rm -f "$work/opener-status"

# Close with the flag on: the window stays and asks; a second close asks again.
main=$(main_window) || exit 1
wmctrl -i -c "$main"
wait_windows "Несохраненные изменения" 1 10
sleep 0.5
import -window root "$art/close-dialog.png"
[[ -n $(window_named ZeVu) ]] || fail "the main window closed despite unsaved edits"
row "close with unsaved edits asks" ok
wmctrl -i -c "$main"
wait_windows "Несохраненные изменения" 2 10
row "a second close opens a second dialog" ok
first=$(window_named "Несохраненные изменения" | head -1)
xdotool windowactivate --sync "$first" key --clearmodifiers Return  # the default answer: "Отмена"
wait_windows "Несохраненные изменения" 1 10
[[ -n $(window_named ZeVu) ]] || fail "\"Отмена\" closed the main window"
kill -0 "$shell_pid" || fail "the shell ended after \"Отмена\""
row "\"Отмена\" keeps the window" ok
second=$(window_named "Несохраненные изменения")
# "Закрыть без сохранения" is the button after "Отмена".
xdotool windowactivate --sync "$second" key --clearmodifiers Tab space
wait_windows ZeVu 0 10
# The test's third window is the last one now; closing it ends the shell.
wmctrl -i -c "$(window_named probe)"
wait_gone "$shell_pid" 20
rc=0
wait "$shell_pid" || rc=$?
((rc == 0)) || fail "the shell ended with status $rc after the confirmed close"
grep -qF "Завершение процесса сервиса (PID: $backend_pid)" "$out" || fail "no exit handling after the confirmed close"
backend_gone "$backend_pid"
row "\"Закрыть без сохранения\" ends the shell and its backend" ok

# --- run B ----------------------------------------------------------------------
unset ZEVU_DESKTOP_E2E_WINDOW
page_script update.js
start_shell
touch "$work/release-backend"
wait_for "Главное окно приложения открыто." 60
backend_pid=$(grep -oP 'Сервис запущен с PID: \K[0-9]+' "$out" | head -1)
wait_for "E2E download with progress: " 60
check_row "update offered"
check_row "tampered package refused"
check_row "download with progress"
wait_for "E2E relaunching" 30
check_row "install"
wait_gone "$shell_pid" 30
rc=0
wait "$shell_pid" || rc=$?
((rc == 0)) || fail "the relaunched program ended with status $rc"
cmp -s "$work/app/ZeVu.AppImage" "$work/updates/package.good" || fail "the program was not replaced by the package"
[[ -s $work/relaunched ]] || fail "the new release was not started"
backend_gone "$backend_pid"
row "install and relaunch start the new release" ok

# --- run C ----------------------------------------------------------------------
# The window manager now holds Control+Shift+L itself: the shell logs that it
# cannot have the shortcut and starts all the same.
kill "$wm_pid"
wait "$wm_pid" 2>/dev/null || true
cat >"$work/openbox-rc.xml" <<'RC'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard><keybind key="C-S-l"><action name="Execute"><command>true</command></action></keybind></keyboard>
</openbox_config>
RC
openbox --sm-disable --config-file "$work/openbox-rc.xml" >>"$work/openbox.log" 2>&1 &
wm_pid=$!
deadline=$((SECONDS + 20))
until wmctrl -m >/dev/null 2>&1; do
  ((SECONDS < deadline)) || fail "openbox did not start again: $(cat "$work/openbox.log")"
  sleep 0.1
done
unset ZEVU_DESKTOP_E2E_SCRIPT
start_shell
wait_for "Не удалось зарегистрировать горячую клавишу CommandOrControl+Shift+L: " 30
row "a shortcut held by another program is logged, the shell goes on" ok
touch "$work/release-backend"
wait_for "Главное окно приложения открыто." 60
wait_for "Страница загружена: zevu://localhost/index.html" 60
backend_pid=$(grep -oP 'Сервис запущен с PID: \K[0-9]+' "$out" | head -1)
if [[ $embedded != */fixture ]]; then
  # The interface checks by itself 5 s after start and shows its update card.
  wait_for "Доступно обновление 5.2634.0" 30
  # Drawn once the text colour of its version pill is on screen (the deep
  # accent of the light theme, the accent itself in the dark one; the side
  # menu's accent lies left of this strip).
  deadline=$((SECONDS + 15))
  until (($(import -window root -crop 700x90+300+0 txt:- 2>/dev/null | grep -cE "srgb\((154,52,18|243,112,34)\)") > 0)); do
    ((SECONDS < deadline)) || fail "the update card was not drawn"
    sleep 0.2
  done
  sleep 0.3  # the slide-in ends
  import -window root "$art/update-card-in-shell.png"
  row "the interface's own check shows the update card" ok
fi
main=$(main_window) || exit 1
wmctrl -i -c "$main"
wait_gone "$shell_pid" 20
rc=0
wait "$shell_pid" || rc=$?
((rc == 0)) || fail "the shell ended with status $rc"
[[ -z $(window_named "Несохраненные изменения") ]] || fail "a dialog was shown with the flag off"
backend_gone "$backend_pid"
row "close with the flag off: no dialog, backend stopped" ok

echo "--- desktop services under Xvfb"
printf '%s\n' "${rows[@]}"
echo "screenshots: $art/save-dialog.png $art/close-dialog.png $art/update-card-in-shell.png"
exit 0
