# tests/support/prerequisite.sh: what a check script does when something it needs is not
# installed: it skips (exit 77, which ctest shows as skipped) with the message, but fails
# under CI=true, where every prerequisite is present and a skip would hide a broken set-up.
# Sourced: . tests/support/prerequisite.sh; then missing_prerequisite "what is missing".
missing_prerequisite() {
  if [ "${CI:-}" = true ]; then
    echo "$1 (CI=true: failing instead of skipping)"
    exit 1
  fi
  echo "SKIPPED: $1"
  exit 77
}
