#!/usr/bin/env bash
# How many counts the machine's clear wipes before the program ever saw
# them, in the real window: tallydesk under Xvfb captures (polling every
# 800 ms) from tallysim counting every MS milliseconds; after each run the
# simulator's SUMMARY line says how many records it stored and how many it
# cleared without ever having sent them on a page (lost).
#
#   bench/app/protocol_window.sh [RUNS] [SECONDS] [MS] [BUILD_DIR]
#
# Defaults: 11 runs of 50 s at --auto 25 against build/. Prints one line per
# run and the totals.
set -euo pipefail
runs=${1:-11}
seconds=${2:-50}
ms=${3:-25}
build=$(cd "${4:-build}" && pwd)

work=$(mktemp -d /tmp/tallywindow.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=:$(( 150 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

click_du() {  # window, x and y in dialog units
  # The window's smallest size is its template's 475 x 352 dialog units; it
  # may open wider (for the record list), so scale by the smallest size. The
  # buttons clicked here keep their places whatever the window's size.
  local hints min_w min_h
  hints=$(xprop -id "$1" WM_NORMAL_HINTS)
  min_w=$(sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1/p' <<<"$hints")
  min_h=$(sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\2/p' <<<"$hints")
  xdotool mousemove --window "$1" $(( $2 * min_w / 475 )) $(( $3 * min_h / 352 )) click 1
}

total_stored=0
total_lost=0
for run in $(seq "$runs"); do
  dir="$work/run$run"
  mkdir -p "$dir/ports" "$dir/home"
  export TALLYLINK_PORT_DIR="$dir/ports" HOME="$dir/home" XDG_STATE_HOME="$dir/home/state"
  # A copy of the program in a folder of its own keeps each run's settings
  # and day log apart.
  cp -r "$build/app" "$dir/app"
  mkdir -p "$dir/link" && cp -P "$build"/link/libtallylink.so* "$dir/link/"
  "$build/sim/tallysim" --com 7 --auto "$ms" --seed "$run" --port-dir "$dir/ports" \
    </dev/null >"$dir/sim.log" 2>&1 &
  sim=$!
  for _ in $(seq 50); do [ -n "$(ls -A "$dir/ports")" ] && break; sleep 0.1; done
  "$dir/app/tallydesk" >"$dir/app.log" 2>&1 &
  app=$!
  main=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
  [ -n "$main" ] || { echo "run $run: no window" >&2; cat "$dir/app.log" >&2; exit 1; }
  click_du "$main" 53 147  # Connect Machine
  sleep 1
  box=$(xdotool search --onlyvisible --pid "$app" | grep -vx "$main" | head -n 1 || true)
  [ -n "$box" ] && xdotool windowfocus --sync "$box" key Return
  sleep 0.5
  click_du "$main" 132 217  # START_CAPTURE
  sleep "$seconds"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  kill -INT "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  summary=$(grep '^SUMMARY' "$dir/sim.log" || echo "SUMMARY stored=0 lost=0")
  stored=$(sed -n 's/.* stored=\([0-9]*\).*/\1/p' <<<"$summary")
  lost=$(sed -n 's/.* lost=\([0-9]*\).*/\1/p' <<<"$summary")
  echo "run $run: ${summary#SUMMARY }"
  total_stored=$(( total_stored + stored ))
  total_lost=$(( total_lost + lost ))
done
echo "total: stored=$total_stored lost=$total_lost over $runs runs of ${seconds} s at --auto $ms"
