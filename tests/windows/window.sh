#!/usr/bin/env bash
# Orrelin.exe in a real window under Wine and Xvfb: the window opens with its
# title, a screenshot is saved, and a click on QUIT ends the program with
# exit status 0.
#   window.sh ORRELIN_EXE SCREENSHOT
set -euo pipefail
exe=$1 screenshot=$2
wine=${WINELOADER:-wine}
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
program=
cleanup() {
  [[ -n "$program" ]] && kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$wine" "$exe" >"$work/out" 2>&1 &
program=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Orrelin 1\.4\.3$' | head -n 1)
[[ -n "$window" ]] || { echo "FAILED: no window titled 'Orrelin 1.4.3'"; exit 1; }
title=$(xdotool getwindowname "$window")
[[ "$title" == "Orrelin 1.4.3" ]] || { echo "FAILED: title '$title'"; exit 1; }
sleep 3  # the first frames
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$screenshot"
echo "screenshot: $screenshot (${WIDTH}x${HEIGHT})"

# QUIT is the last button of the title row, at the window's top right.
xdotool mousemove --window "$window" $((WIDTH - 30)) 18 sleep 0.3 click 1
status=0
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$program" 2>/dev/null; then echo "FAILED: still running after the click on QUIT"; exit 1; fi
wait "$program" || status=$?
program=
[[ $status == 0 ]] || { echo "FAILED: exit status $status"; cat "$work/out"; exit 1; }
echo "window test passed"
