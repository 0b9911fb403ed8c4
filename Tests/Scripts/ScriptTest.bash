# Sourced by the scripts' tests after `set -uo pipefail`: $work, a temporary folder removed when the
# test ends; fail <what>, which says on standard error what failed and counts it; and
# finish <what held>, which ends the test with 1 when anything failed, else says what held.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
finish() {
  ((failures == 0)) || exit 1
  echo "$1"
}
