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
