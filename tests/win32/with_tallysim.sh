#!/usr/bin/env bash
# with_tallysim.sh TALLYSIM SIM_OPTIONS EXPECT COMMAND...
#
# Runs COMMAND (a test program under wine) against the simulated machine on
# COM7 of $WINEPREFIX. A program under wine can start a Linux program but
# sees neither its output nor its exit code, so the simulator is set up
# here, outside wine: tallysim is started on a pseudo-terminal with
# SIM_OPTIONS (a space-separated list; "none" runs COMMAND with no machine on
# COM7), the prefix's dosdevices/com7 is pointed at its pty, and once
# COMMAND has ended the simulator is stopped and its SUMMARY line must hold
# every key=value of EXPECT (space-separated; may be empty). The friendly
# name "NRV7350K Card Counter (COM7)" is in the registry already
# (scripts/build-windows writes it once per prefix).
set -euo pipefail
tallysim=$1 sim_options=$2 expect=$3
shift 3
: "${WINEPREFIX:?WINEPREFIX must name the wine prefix}"

work=$(mktemp -d)
com="$WINEPREFIX/dosdevices/com7"
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$com"
  rm -rf "$work"
}
trap cleanup EXIT
rm -f "$com"

if [ "$sim_options" != none ]; then
  mkdir -m 700 "$work/ports"
  # Made here, not by the background start, so it is there to be read at once.
  : >"$work/sim.out"
  # shellcheck disable=SC2086 # the options are a word list on purpose
  "$tallysim" --com 7 --port-dir "$work/ports" $sim_options </dev/null >"$work/sim.out" 2>&1 &
  sim_pid=$!
  device=
  for _ in $(seq 100); do
    device=$(sed -n 's/^device: //p' "$work/sim.out")
    [ -n "$device" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$device" ]; then
    echo "tallysim did not start:" >&2
    cat "$work/sim.out" >&2
    exit 1
  fi
  ln -s "$device" "$com"
fi

# The program's output goes through a file: a helper wine starts for it
# (the desktop process behind a message box) may outlive it, and must not
# hold the pipe ctest reads until the wine server ends.
status=0
"$@" </dev/null >"$work/out" 2>&1 || status=$?
cat "$work/out"

if [ -n "$sim_pid" ]; then
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  summary=$(grep '^SUMMARY ' "$work/sim.out" || true)
  echo "tallysim: ${summary:-no summary}"
  for pair in $expect; do
    if [[ " $summary " != *" $pair "* ]]; then
      echo "tallysim's summary lacks $pair" >&2
      status=1
    fi
  done
fi
exit "$status"
