#!/usr/bin/env bash
# Orrelin.exe in a real window under Wine and Xvfb: the window opens with its
# title and draws, a screenshot is saved, and a click on QUIT ends the program
# with exit status 0. Then the same with OpenGL held at 2.1 (Mesa's override, which
# Wine's OpenGL passes on), where no 3.3 core context can be made: the window
# draws the same screen on the legacy context. Last, on a display without
# OpenGL the start fails: the error is shown in a message box and written to
# standard error, and the program exits with status 1.
#   window.sh ORRELIN_EXE GL_PROBE_EXE SCREENSHOT   (the legacy one: SCREENSHOT-legacy.png)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x-windows"
exe=$1 probe=$2 screenshot=$3
wine=${WINELOADER:-wine}
work=$(mktemp -d)
xvfb=
program=
cleanup() {
  [[ -n "$program" ]] && kill "$program" 2>/dev/null || true
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb on a display of its own, with the extra arguments given.
start_display() {
  [[ -n "$xvfb" ]] && { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
  start_xvfb "$work" "$@" || { echo "FAILED: Xvfb did not start"; exit 1; }
}

# Waits for the program to end; sets $status to its exit status.
wait_for_exit() {
  for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$program" 2>/dev/null; then echo "FAILED: still running $1"; exit 1; fi
  status=0
  wait "$program" || status=$?
  program=
}

# Opens the window (with the environment given), saves its screenshot in
# $2, and ends it with QUIT.
window_run() {
  local what=$1 shot=$2
  shift 2
  env "$@" "$wine" "$exe" >"$work/out" 2>&1 &
  program=$!
  window=$(find_window 120 '^Orrelin 1\.4\.3$' || true)
  [[ -n "$window" ]] || { echo "FAILED: $what: no window titled 'Orrelin 1.4.3'"; cat "$work/out"; exit 1; }
  title=$(xdotool getwindowname "$window")
  [[ "$title" == "Orrelin 1.4.3" ]] || { echo "FAILED: $what: title '$title'"; exit 1; }
  # The first frames: until the window is no longer black (the panel fill
  # is RGB(27, 27, 27)), for 60 s at most.
  for _ in $(seq 60); do
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
    mean=$(convert "$shot" -format '%[fx:mean]' info:)
    awk "BEGIN { exit !($mean > 0.05) }" && break
  done
  awk "BEGIN { exit !($mean > 0.05) }" || { echo "FAILED: $what: the window stays black"; exit 1; }
  echo "$what: screenshot $shot (${WIDTH}x${HEIGHT}) after ${SECONDS} s"
  # QUIT is the last button of the title row, at the window's top right.
  xdotool mousemove --window "$window" $((WIDTH - 30)) 18 sleep 0.3 click 1
  wait_for_exit "after the click on QUIT ($what)"
  [[ $status == 0 ]] || { echo "FAILED: $what: exit status $status"; cat "$work/out"; exit 1; }
}

start_display
window_run "OpenGL as the system gives it" "$screenshot"

held=(MESA_GL_VERSION_OVERRIDE=2.1 MESA_GLSL_VERSION_OVERRIDE=120)
offered=$(env "${held[@]}" timeout -k 5 120 "$wine" "$probe" 2>/dev/null | tr -d '\r' || true)
[[ "$offered" == "core 3.3: no; legacy: 2.1 "* ]] || { echo "FAILED: OpenGL held at 2.1 offers '$offered'"; exit 1; }
legacy=${screenshot%.png}-legacy.png
window_run "OpenGL held at 2.1" "$legacy" "${held[@]}"
# Equal up to antialiasing: at most 1 pixel in 1000 apart by more than an eighth of the scale.
apart=$(compare -metric AE -fuzz 12.5% "$screenshot" "$legacy" null: 2>&1 || true)
limit=$((WIDTH * HEIGHT / 1000))
[[ "$apart" =~ ^[0-9]+$ ]] && ((apart <= limit)) ||
  { echo "FAILED: the legacy context draws another screen: $apart pixels apart (at most $limit)"; exit 1; }
echo "OpenGL held at 2.1: $apart pixels apart from the first screenshot"

start_display -extension GLX
"$wine" "$exe" >"$work/out" 2>"$work/err" &
program=$!
box=$(find_window 120 '^Orrelin$' || true)
[[ -n "$box" ]] || { echo "FAILED: no message box after a failed start"; cat "$work/err"; exit 1; }
xdotool windowfocus --sync "$box" key Return
wait_for_exit "after the message box was closed"
[[ $status == 1 ]] || { echo "FAILED: a failed start exits with status $status"; exit 1; }
error=$(tr -d '\r' <"$work/err")
[[ "$error" == "Error: "?* && "$error" != *$'\n'* ]] || { echo "FAILED: standard error '$error'"; exit 1; }
echo "failed start: message box, exit status 1, '$error'"
echo "window test passed"
