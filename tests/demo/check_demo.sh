#!/bin/sh
# Runs camera-sim and checks that it ends well and that its summary table says every
# step passed: none failed, none skipped, none missing.
# Usage: check_demo.sh OUT_DIR camera-sim-command...
set -u
out=$1
shift
mkdir -p "$out" || exit 1
log=$out/camera-sim.log

"$@" --out "$out" >"$log" 2>&1
status=$?
cat "$log"

fail() {
  echo "check_demo: $1"
  exit 1
}
[ "$status" -eq 0 ] || fail "camera-sim ended with status $status"
summary=$(sed -n '/^== summary$/,$p' "$log")
[ -n "$summary" ] || fail "camera-sim printed no summary"
for step in "event loop" "DNS lookup" "ring buffer" "pan/tilt head" "on-screen title" \
            "audio tone" "arming schedule" "detection region"; do
  printf '%s\n' "$summary" | grep -q "^  $step  *passed " ||
    fail "the summary does not say that '$step' passed"
done
printf '%s\n' "$summary" | grep -Eq '^camera-sim: 8 of 8 steps passed in [0-9.]+ s$' ||
  fail "the summary's last line does not say that all 8 steps passed"
[ -s "$out/pan-profile.svg" ] || fail "no step-frequency plot in $out"
[ -s "$out/pan-profile.csv" ] || fail "no step table in $out"
# Speeds carry their units, and the rate the moves reached is the one they really ran at.
grep -Eq 'MAX_SPEED [0-9]+ \([0-9.]+ deg/s' "$log" || fail "the head's top speed has no unit"
grep -Eq '^ +the moves ran at up to 990 steps/s \(87\.0 deg/s\)$' "$log" ||
  fail "the demo does not say the moves ran at 990 steps/s (87.0 deg/s)"
echo "check_demo: every step passed"
