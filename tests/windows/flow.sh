#!/usr/bin/env bash
# Orrelin.exe driven whole under Wine and Xvfb, as a user drives it: the key
# typed, the photo and the secret picked in Wine's Common Item Dialog (its
# file name box takes a whole path), RUN ENCRYPTION and the vault saved; then
# a second photo dropped onto the window from an X client through Wine's
# XDND bridge, the save dialog's "Hardened vault" box ticked, the run's
# progress drawn; then the reveal through the window. The Linux program
# reveals both vaults byte for byte: the first is the standard vault it makes
# itself of the same files, the second is not (it is the hardened one) and is
# made of the dropped photo.
#   flow.sh ORRELIN_EXE LINUX_VAULT_TOOL XDND_DROP FAILURE_SCREENSHOT
# Each step says what it does; a failure says which step failed and why,
# and leaves a screenshot of the whole screen in FAILURE_SCREENSHOT. Every X
# tool runs under a timeout and every wait is bounded.
set -Eeuo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../../scripts/x-windows"
exe=$1 linux=$2 drop_tool=$3 failure_shot=$4
wine=${WINELOADER:-wine}
export LC_ALL=C.UTF-8  # Wine's dialogs in English: "Open", "Save"
work=$(mktemp -d)
xvfb=
program=
cleanup() {
  [[ -n "$program" ]] && kill "$program" 2>/dev/null || true
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

step=starting
step() {
  step=$*
  echo "flow: $step (at ${SECONDS} s)"
}
fail() {
  echo "FAILED in step '$step': $*"
  [[ -n "$xvfb" ]] && timeout -k 2 20 import -window root "$failure_shot" 2>/dev/null &&
    echo "the screen at the failure: $failure_shot"
  [[ -s "$work/out" ]] && { echo "the program's output:"; tr -d '\r' <"$work/out"; }
  echo "the test's folder holds:"
  ls -A "$work"
  exit 1
}
# Any command that fails unforeseen fails the step it is in.
trap 'fail "a command failed at line $LINENO of flow.sh"' ERR
# Every X tool under a timeout: a tool that hangs on the server fails its step.
xt() { timeout -k 2 20 xdotool "$@" || fail "xdotool $* failed or did not end within 20 s"; }
# The visible window whose name matches, once there is one; fails after $1 s
# or once the program has ended.
# A search walks the window tree, so it is polled rather than held with
# --sync: a window going away during the walk ends it with BadWindow.
wait_window() {
  local deadline=$((SECONDS + $1)) found
  while ((SECONDS < deadline)); do
    found=$(timeout -k 2 10 xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n 1) || true
    [[ -n "$found" ]] && { echo "$found"; return 0; }
    [[ -n "$program" ]] && ! kill -0 "$program" 2>/dev/null && return 1
    sleep 0.2
  done
  return 1
}
# Whether the window of that id is still shown.
shown() { timeout -k 2 10 xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# Waits $1 s at most for window $2 to go.
gone_within() {
  local deadline=$((SECONDS + $1))
  while ((SECONDS < deadline)); do shown "$2" || return 0; sleep 0.2; done
  ! shown "$2"
}
shot() { timeout -k 2 20 import -window "$1" "$2"; }
# A file the program writes under a name of its own and then renames, so
# once it is there it is whole. Waits $2 s at most.
arrives() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do [[ -e "$1" ]] && return 0; sleep 0.2; done
  [[ -e "$1" ]]
}
# The path as the Windows program names it: the root of the Linux file system is drive Z:.
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }
# Waits until the program's main thread sleeps and has used no processor time
# for 0.4 s: it has ended the frame a dialog held (which drops the input that
# came meanwhile) and waits for the next events. 30 s at most.
settle() {
  local stat=/proc/$program/task/$program/stat last= now _
  for _ in $(seq 75); do
    now=$(awk '{ print $3, $14 + $15 }' "$stat" 2>/dev/null) || fail "the program has ended"
    [[ "$now" == "$last" && "$now" == "S "* ]] && return 0
    last=$now
    sleep 0.4
  done
  fail "the program did not come to rest within 30 s"
}
# Presses keys in the program's window, once it waits for them.
keys() {
  settle
  xt windowfocus --sync "$window" key --delay 80 "$@"
}

# Picks PATH in the dialog titled TITLE that is opening ("Open" or "Save")
# by typing the whole path into its file name box and Return; with "tick",
# first ticks the dialog's one check box with a click (Tab does not reach
# Wine's custom controls) and checks that it shows its mark.
pick() {
  local title=$1 path=$2 tick=${3:-} dialog box attempt
  dialog=$(wait_window 90 "^$title\$") || fail "no dialog titled '$title' appeared"
  xt windowfocus --sync "$dialog" || fail "the dialog takes no focus"
  if [[ "$tick" == tick ]]; then
    # The dialog draws its controls a moment after it maps.
    for attempt in $(seq 20); do
      sleep 0.5
      shot "$dialog" "$work/dialog.png" || continue
      box=$(python3 "$here/pixels.py" check-box "$work/dialog.png" 2>/dev/null) && break
    done
    [[ -n "${box:-}" ]] || fail "no check box found in the '$title' dialog"
    read -r left top side <<<"$box"
    xt mousemove --window "$dialog" $((left + side / 2)) $((top + side / 2)) click 1
    for attempt in $(seq 20); do
      sleep 0.3
      shot "$dialog" "$work/dialog.png" &&
        python3 "$here/pixels.py" marked "$work/dialog.png" "$left" "$top" "$side" && break
    done
    python3 "$here/pixels.py" marked "$work/dialog.png" "$left" "$top" "$side" ||
      fail "the check box at ($left, $top) shows no mark after the click"
    echo "flow: ticked the check box at ($left, $top) of the dialog"
    # From the box, Tab goes to the file name box.
    xt key Tab
  fi
  for attempt in 1 2 3; do
    xt windowfocus --sync "$dialog" || true
    xt key Home shift+End  # the proposed name selected (Wine's edit box has no ctrl+a)
    xt type --delay 15 "$(windows_path "$path")"
    xt key Return
    gone_within 20 "$dialog" && return 0
    echo "flow: the '$title' dialog is still open after Return ($attempt)"
  done
  fail "the '$title' dialog did not take $path"
}

# Screenshots of the window, one every half second or so, until FILE arrives
# (at most $2 s); then the red ink of each, one a line, into $work/red.
watch_run() {
  local file=$1 deadline=$((SECONDS + $2)) taken=0 n
  while ((SECONDS < deadline)) && [[ ! -e "$file" ]]; do
    shot "$window" "$work/run-$taken.png" 2>/dev/null || continue
    [[ -e "$file" ]] && break  # the last one may show the run's end
    taken=$((taken + 1))
    sleep 0.4
  done
  arrives "$file" 1 || return 1
  : >"$work/red"
  for ((n = 0; n < taken; n++)); do python3 "$here/pixels.py" red "$work/run-$n.png" >>"$work/red"; done
}

key="correct horse"
photo="$work/holiday.png"
dropped="$work/lake at dawn.png"
secret="$work/secret notes.txt"
convert -size 320x240 plasma: "$photo"
# Large enough that the hide's steps after the key's stretching take seconds
# under Wine, so that the bar is seen to grow.
convert -size 3600x2400 xc:gray +noise Random "$dropped"
head -c 700 /dev/urandom >"$secret"
vault="$work/standard vault.png"
hardened="$work/hardened vault.png"
revealed="$work/revealed.bin"
mkdir -p "$work/linux"

step "Xvfb"
start_xvfb "$work" || fail "Xvfb did not start"
step "the program's window"
(cd "$work" && exec "$wine" "$exe") >"$work/out" 2>&1 &
program=$!
window=$(wait_window 120 '^Orrelin 1\.4\.3$') || fail "no window titled 'Orrelin 1.4.3'"
geometry=$(timeout -k 2 20 xdotool getwindowgeometry --shell "$window") || fail "the window has no geometry"
eval "$geometry"
for _ in $(seq 60); do
  shot "$window" "$work/first.png" || true
  mean=$(convert "$work/first.png" -format '%[fx:mean]' info: 2>/dev/null || echo 0)
  awk "BEGIN { exit !($mean > 0.05) }" && break
  sleep 1
done
awk "BEGIN { exit !($mean > 0.05) }" || fail "the window stays black"
at_rest=$(python3 "$here/pixels.py" red "$work/first.png")
# The loader became the program: its first thread is the program's main thread.
[[ "$(cat "/proc/$program/comm" 2>/dev/null)" == Orrelin.exe ]] ||
  fail "process $program is $(cat "/proc/$program/comm" 2>/dev/null), not Orrelin.exe"

step "the key, typed into the key field (which has the focus at the start)"
settle
xt windowfocus --sync "$window"
xt type --delay 40 "$key"

step "Open Photo (Tab to it from the key field, Space) and the photo picked in the Open dialog"
keys Tab Tab Tab Tab space
pick Open "$photo"
step "Open Secret (the next Tab) and the secret picked"
keys Tab space
pick Open "$secret"
step "RUN ENCRYPTION (the next Tab) and the vault saved, the box left as it is"
keys Tab space
pick Save "$vault"
arrives "$vault" 60 || fail "no vault was written at $vault"

step "the first vault, revealed by the Linux program"
printf '%s\n' "$key" | "$linux" reveal "$vault" --into "$work/linux" 2>"$work/err" ||
  fail "the Linux program cannot reveal it: $(cat "$work/err")"
cmp -s "$secret" "$work/linux/secret notes.txt" || fail "the Linux program revealed other bytes or another name"
printf '%s\n' "$key" | "$linux" hide "$photo" "$secret" "$work/linux/standard.png" ||
  fail "the Linux program cannot hide the same files"
cmp -s "$vault" "$work/linux/standard.png" ||
  fail "the window's vault is not the standard vault the Linux program makes of the same files"

step "a photo dropped onto the window's title through XDND"
answer=$(timeout -k 2 60 "$drop_tool" "$DISPLAY" "$window" $((WIDTH / 2)) 10 "$dropped" 2>&1) ||
  fail "the drop was not taken: $(echo "$answer" | tr '\n' ' ')"
echo "flow: the window answered the drop: $(echo "$answer" | tr '\n' ' ')"

step "RUN ENCRYPTION again (Space on the focused button), the box ticked, the progress drawn"
keys space
pick Save "$hardened" tick
watch_run "$hardened" 240 || fail "no vault was written at $hardened"
# The status line names the step in red over a bar that fills with red: the
# red ink changes from frame to frame, and once the bar has grown it is far
# more than at rest (a step's name in place of "SYSTEM READY" adds some 200
# pixels at most).
frames=$(sort -u "$work/red" | wc -l)
most=$(sort -n "$work/red" | tail -n 1)
echo "flow: $(wc -l <"$work/red") screenshots during the run, red ink in them: $(tr '\n' ' ' <"$work/red")(at rest $at_rest)"
((frames >= 2)) || fail "the window drew no new frame during the run"
((${most:-0} > at_rest + 500)) || fail "the run drew no progress bar"

step "the hardened vault, revealed by the Linux program"
rm -rf "$work/linux" && mkdir -p "$work/linux"
printf '%s\n' "$key" | "$linux" reveal "$hardened" --into "$work/linux" 2>"$work/err" ||
  fail "the Linux program cannot reveal it: $(cat "$work/err")"
cmp -s "$secret" "$work/linux/secret notes.txt" || fail "the Linux program revealed other bytes or another name"
[[ "$(identify -format %wx%h "$hardened")" == 3600x2400 ]] || fail "the vault is not made of the dropped photo"
printf '%s\n' "$key" | "$linux" hide "$dropped" "$secret" "$work/linux/standard.png" ||
  fail "the Linux program cannot hide the same files"
if cmp -s "$hardened" "$work/linux/standard.png"; then fail "the vault is the standard one: the box was not taken"; fi

step "DECRYPT, Open Vault and the hardened vault picked"
keys shift+Tab shift+Tab shift+Tab space   # from RUN ENCRYPTION back to DECRYPT
keys Tab space                               # Open Vault
pick Open "$hardened"
step "RUN DECRYPTION (the next Tab) and the file saved"
keys Tab space
pick Save "$revealed"
arrives "$revealed" 120 || fail "no file was revealed at $revealed"
cmp -s "$secret" "$revealed" || fail "the window revealed other bytes"

step "QUIT"
xt mousemove --window "$window" $((WIDTH - 30)) 18 click 1
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$program" 2>/dev/null; then fail "still running 20 s after the click on QUIT"; fi
status=0
wait "$program" || status=$?
program=
((status == 0)) || fail "exit status $status"
echo "flow test passed in ${SECONDS} s"
