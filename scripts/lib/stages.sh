# Sourced by scripts/test and the scripts it runs: each stage says what it
# did in one line of the file $TALLY_STAGES names (unset: nowhere), which
# scripts/test prints as its last words. A stage that skipped work says so
# there with the reason, so a green run cannot hide what it did not test.
#
#   stage_report <stage> <ran|skipped|failed> <detail>
stage_report() {
  [ -n "${TALLY_STAGES:-}" ] || return 0
  printf '%-34s %-8s %s\n' "$1" "$2" "$3" >>"$TALLY_STAGES"
}

# Runs ctest in folder $1 with any further ctest options, its output shown;
# leaves ctest's verdict line in $ctest_verdict and the number of tests it
# reports as skipped in $ctest_skipped, and returns ctest's failure.
run_ctest() {
  local dir=$1 log rc=0
  shift
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure "$@") 2>&1 | tee "$log" || rc=$?
  ctest_verdict=$(grep -E 'tests passed, [0-9]+ tests failed' "$log" | tail -n 1 || true)
  ctest_skipped=$(grep -c '(Skipped)' "$log" || true)
  rm -f "$log"
  return "$rc"
}
