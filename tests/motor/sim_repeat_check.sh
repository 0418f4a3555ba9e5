#!/bin/bash
# Runs each tiltpanctl --sim sequence of the table below 20 times and fails unless every
# run prints the same bytes (and writes the same plot), and the output holds the
# positions and run times the step periods give. Usage: sim_repeat_check.sh <tiltpanctl>
# <work dir> [emulator and its arguments...]
set -eu
tool=$1
work=$2
shift 2
runs=20
x="CONFIG_X_MOTOR_MODEL=24BYJ48_64 CONFIG_X_MOTOR_CONSTRUCT_MASTER_TEETH=1 CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_X_MOTOR_PHY_START_ANGLE=-10 CONFIG_X_MOTOR_START_ANGLE=0 CONFIG_X_MOTOR_END_ANGLE=350 CONFIG_X_MOTOR_PHY_END_ANGLE=355 CONFIG_X_MOTOR_MAX_SPEED=300 CONFIG_X_MOTOR_DIRECTION=1 CONFIG_X_MOTOR_GPIO_A=10 CONFIG_X_MOTOR_GPIO_B=11 CONFIG_X_MOTOR_GPIO_C=12 CONFIG_X_MOTOR_GPIO_D=13"
y="CONFIG_Y_MOTOR_MODEL=35BYJ46_22P3 CONFIG_Y_MOTOR_CONSTRUCT_MASTER_TEETH=1 CONFIG_Y_MOTOR_CONSTRUCT_SLAVE_TEETH=1 CONFIG_Y_MOTOR_PHY_START_ANGLE=-5 CONFIG_Y_MOTOR_START_ANGLE=0 CONFIG_Y_MOTOR_END_ANGLE=90 CONFIG_Y_MOTOR_PHY_END_ANGLE=95 CONFIG_Y_MOTOR_MAX_SPEED=300 CONFIG_Y_MOTOR_DIRECTION=1 CONFIG_Y_MOTOR_GPIO_A=20 CONFIG_Y_MOTOR_GPIO_B=21 CONFIG_Y_MOTOR_GPIO_C=22 CONFIG_Y_MOTOR_GPIO_D=23"
x_only="$x CONFIG_Y_MOTOR_SUPPORT=0"

# name | parameters | options | commands (one per line) | lines the output must hold
# The stop 1500 ms in ends after the ramp's way down (the timeline suite derives 1323 from
# the step log); 100 steps at 56 steps/s take 1785.7 ms, seen at the next whole
# millisecond; a move and its way back take equal times. On a 4 ms tick the step timer
# takes one step per tick at most; stepping from process context keeps the fine timers'
# periods (the move work then sees the end at once, not at its next 1 ms poll).
cases=(
  "stop|$x_only||move rel 3000
sleep 1500
stop
sleep 500
state
runtime|steps:1323 speed:0 is_rotating:0 is_calibrating:0 direction:1
run_time_ms:1852"
  "wait|$x_only||move rel 100 --speed 50 --wait
runtime|run_time_ms:1786"
  "runtime|$x_only||move abs 1000 --wait
runtime
move abs 0 --wait
runtime|run_time_ms:1526
run_time_ms:3052"
  "two motors|$x $y|--node y-motor|move rel 500
sleep 700
state
stop
state
runtime|steps:480 speed:0 is_rotating:1 is_calibrating:0 direction:1
steps:500 speed:0 is_rotating:0 is_calibrating:0 direction:1
run_time_ms:851"
  "coarse timer|$x_only|--timer-resolution 4000000|move abs 1000 --wait
runtime
move abs 0 --wait
runtime|run_time_ms:4244
run_time_ms:8488"
  "coarse process|$x_only CONFIG_MOTOR_PROCESS_STEPPING=1|--timer-resolution 4000000|move abs 1000 --wait
runtime
move abs 0 --wait
runtime|run_time_ms:1525
run_time_ms:3051"
  "plot|$x_only|--plot|calib stay 1 --wait
move abs 2000 --wait
state
runtime|steps:2000 speed:0 is_rotating:0 is_calibrating:0 direction:-1
run_time_ms:15404"
)

mkdir -p "$work"
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name params options commands expected <<<"$(printf '%s' "$entry" | tr '\n' '\036')"
  mapfile -t argv < <(printf '%s' "$commands" | tr '\036' '\n')
  opts=()
  case "$options" in
    --plot) opts=(--plot "$work/plot.svg") ;;
    ?*) read -r -a opts <<<"$options" ;;
  esac
  first=""
  same=1
  for run in $(seq "$runs"); do
    rm -f "$work/plot.svg"
    out=$("$@" "$tool" --sim "$params" "${opts[@]}" "${argv[@]}" 2>&1 || echo "exit status $?")
    [ -f "$work/plot.svg" ] && out="$out
plot $(md5sum <"$work/plot.svg")"
    if [ -z "$first" ]; then
      first=$out
    elif [ "$out" != "$first" ]; then
      echo "$name: run $run differs from run 1:"
      diff <(printf '%s\n' "$first") <(printf '%s\n' "$out") || true
      failed=1
      same=0
      break
    fi
  done
  while IFS= read -r line; do
    if ! grep -qxF -- "$line" <<<"$first"; then
      echo "$name: the output lacks '$line':"
      printf '%s\n' "$first"
      failed=1
    fi
  done < <(printf '%s' "$expected" | tr '\036' '\n')
  [ "$same" = 1 ] && echo "$name: $runs runs, identical output"
done
exit $failed
